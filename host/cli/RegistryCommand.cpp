// register, unregister, list: the registry of plug-ins.
#include "host/cli/CommonOptions.h"
#include "host/session/RegistryCommands.h"

namespace kz3 {
namespace {

// cl.argument holds the MODULE given on the command line, and the result is the exit status.
int Register(const CommandLine& cl, Invocation& run) {
  return RunRegister(run.registryPath, cl.argument, run.out, run.err);
}

int Unregister(const CommandLine& cl, Invocation& run) {
  return RunUnregister(run.registryPath, cl.argument, run.out, run.err);
}

// Listing goes through every registry LookupOrder gives for the path, while register and
// unregister work with the one path itself.
int List(const CommandLine&, Invocation& run) {
  return RunList(LookupOrder(run.registryPath), run.out, run.err);
}

// A check returns the words of a usage error, and an empty text lets the command run.
std::string NothingToCheck(CommandLine&) {
  return {};
}

}  // namespace

// The options keep references into p.cl and fill it when the command line is parsed, so p must
// live until then.
void AddRegistryCommands(CommandParse& p, CLI::App& app) {
  CommandLine& cl = p.cl;
  p.Command(app, {"register",
                  {"kz3-host [--registry PATH] register MODULE     registers the plug-in MODULE, "
                   "so that the",
                   "                                               other commands find it"},
                  "",
                  "a MODULE",
                  NothingToCheck,
                  Register})
      .add_option("MODULE", cl.argument, "the plug-in's module file (KZ3.OCX)");
  p.Command(app, {"unregister",
                  {"kz3-host [--registry PATH] unregister MODULE   removes the registration of "
                   "the plug-in MODULE"},
                  "",
                  "a MODULE",
                  NothingToCheck,
                  Unregister})
      .add_option("MODULE", cl.argument, "the plug-in's module file (KZ3.OCX)");
  // This command takes no positional argument: nullptr stands where the others name their MODULE,
  // and no option is added to what Command returns.
  p.Command(app, {"list",
                  {"kz3-host [--registry PATH] list                the registered plug-ins: class "
                   "ID, ProgID,",
                   "                                               node program ID, module, "
                   "registry (user or machine)"},
                  "",
                  nullptr,
                  NothingToCheck,
                  List});
}

}  // namespace kz3

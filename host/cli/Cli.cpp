#include "host/cli/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

#include "common/ManPage.h"
#include "common/Result.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/Completion.h"
#include "host/cli/HelpText.h"
#include "host/cli/WorkerCommand.h"
#include "host/fleet/Worker.h"
#include "host/session/RegistryLocations.h"
#include "registry/RegistryStore.h"

namespace kz3 {
namespace {

// One parse of a command line: the line, every command declared on the app, and what was chosen.
class LineParser {
 public:
  LineParser() : parse_(cl_) {
    app_.set_help_flag();  // the manual and each command's help are our own
    app_.allow_extras();   // refused below with this host's own words
    app_.require_subcommand(0, 1);
    parse_.Flag(app_, "-h,--help", cl_.help, "the manual");
    parse_.Flag(app_, "--version", cl_.version, "the version");
    AddRegistryOption(parse_, app_);
    DeclareCommands(parse_, app_);
  }
  LineParser(const LineParser&) = delete;
  LineParser& operator=(const LineParser&) = delete;

  // Empty, or the one line that says why args is not a command line.
  std::string Parse(const std::vector<std::string>& args);

  CLI::App& App() { return app_; }
  const CommandLine& Line() const { return cl_; }
  const std::vector<CommandEntry>& Commands() const { return parse_.commands; }
  const CommandEntry* Chosen() const { return chosen_; }

 private:
  CLI::App app_{"kz3-host"};
  CommandLine cl_;
  CommandParse parse_;
  const CommandEntry* chosen_ = nullptr;
};

std::string OptionName(const std::string& arg) {
  return arg.substr(0, arg.find('='));
}

std::string LineParser::Parse(const std::vector<std::string>& args) {
  try {
    app_.parse(std::vector<std::string>(args.rbegin(), args.rend()));  // CLI11 takes them reversed
  } catch (const UsageError& e) {
    return e.what();
  } catch (const CLI::ArgumentMismatch& e) {
    // "--trace: 1 required TEXT missing" (also for "--trace="), "headless was given a disallowed
    // flag override"
    const std::string what = e.what();
    std::string name = what.substr(0, what.find_first_of(": "));
    if (name.rfind("--", 0) != 0 && name.rfind("-", 0) != 0) name = "--" + name;
    const bool empty = std::find(args.begin(), args.end(), name + "=") != args.end();
    return what.find("flag override") != std::string::npos ? name + " takes no value"
           : empty ? name + " needs a value, found an empty one"
                   : name + " needs a value";
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  if (const std::vector<std::string> extra = app_.remaining(); !extra.empty())
    return extra[0].rfind("--", 0) == 0 ? "unknown option " + OptionName(extra[0])
                                        : "unknown command \"" + extra[0] + "\"";
  for (const CommandEntry& entry : parse_.commands)
    if (entry.app->parsed()) chosen_ = &entry;
  if (chosen_) {
    cl_.command = chosen_->name;
    if (const std::vector<std::string> extra = chosen_->app->remaining(); !extra.empty())
      return extra[0].rfind("--", 0) == 0
                 ? "\"" + cl_.command + "\" takes no option " + OptionName(extra[0])
                 : "unexpected \"" + extra[0] + "\" after \"" + cl_.command + "\"";
  }
  if (cl_.help || cl_.version) return {};
  if (!chosen_) return "no command given";
  if (chosen_->argument && cl_.argument.empty())
    return "\"" + cl_.command + "\" needs " + chosen_->argument;
  return chosen_->check(cl_);
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  LineParser parser;
  parsed.error = parser.Parse(args);
  if (parsed.error.empty()) parsed.line = parser.Line();
  return parsed;
}

int RunHost(int argc, char** argv, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  LineParser parser;
  // Made from the same declarations as the help: bash completion and the manual page.
  if (!args.empty() && args[0] == kCompleteCommand) {
    PrintHostCompletions(parser.App(), {args.begin() + 1, args.end()}, out);
    return kExitOk;
  }
  if (!args.empty() && args[0] == kWorkerCommand) return RunWorker(out, err);
  if (!args.empty() && args[0] == kManPageCommand) {
    out << ManPage("kz3-host", KZ3_VERSION, "the KZ3_1E plug-in's host",
                   ManualText(parser.Commands()));
    return kExitOk;
  }
  if (const std::string error = parser.Parse(args); !error.empty()) {
    // The help of the command the line got to, which names all its options.
    std::string help = "kz3-host --help";
    for (const CommandEntry& entry : parser.Commands())
      if (entry.app->parsed()) help = "kz3-host " + std::string(entry.name) + " --help";
    err << "kz3-host: " << error << " (" << help << " tells more)\n";
    return kExitUsage;
  }
  const CommandLine& cl = parser.Line();
  if (cl.help) {
    out << (parser.Chosen() ? CommandHelp(*parser.Chosen()) : OverviewText());
    return kExitOk;
  }
  if (cl.version) {
    out << "kz3-host " KZ3_VERSION "\n";
    return kExitOk;
  }
  Invocation run{out,
                 err,
                 argc,
                 argv,
                 ResolveRegistryPath(cl.registry),
                 cl.registry ? "--registry " + *cl.registry : ""};
  return cl.run(cl, run);
}

}  // namespace kz3

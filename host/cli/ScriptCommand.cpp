// script: a script file run on the virtual clock, as a user would drive the sheet.
#include "clock/Clock.h"
#include "host/cli/ChildResult.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/NodeRuns.h"
#include "host/cli/SheetRun.h"
#include "host/script/ScriptRunner.h"

namespace kz3 {

int ScriptOne(const CommandLine& cl, Invocation& run) {
  ChildResult child(run.jobReport, run.err);  // a node job's report of what follows
  std::ostream& err = child.Err();
  ParsedScript parsed;
  if (std::string error = LoadScript(cl.argument, cl.node.url != "sim", parsed); !error.empty()) {
    err << error << "\n";
    return child.Finish(kExitUsage);
  }
  Clock::Instance().UseVirtual(true);
  HostSession session(run.registryPath, run.registryHint, cl.node);
  child.Watch(session);
  if (!session.Ok()) {
    err << session.Error() << "\n";
    return child.Finish(kExitUsage);
  }
  std::optional<DescriptorStream> traceFile;
  std::optional<Trace> trace;
  if (!OpenTrace(cl, run.registryPath, session, traceFile, trace, err))
    return child.Finish(kExitUsage);
  ParsedScriptSource source(cl.argument, std::move(parsed.commands));
  int status = 0;
  {
    ScriptRunner runner(session.Node(), session.Site(), session, trace ? &*trace : nullptr, run.out,
                        err);
    status = runner.Run(source);
    child.Ran(runner);
  }
  return child.Finish(WithTraceOutcome(status, cl, trace, err));
}

namespace {

std::string CheckScript(CommandLine& cl) {
  return CheckNode(cl);
}

}  // namespace

void AddScriptCommand(CommandParse& p, CLI::App& app) {
  CLI::App& script = p.Command(
      app,
      {"script",
       {"kz3-host [--registry PATH] script FILE [--trace FILE] [NODE OPTIONS]"},
       R"(script   runs FILE on the virtual clock (time passes only in "wait" and in a handler's Sleep; the
         node's live values stay as set). --trace FILE writes one JSON object a line for every
         call on the client site, every message box and every user action.)",
       "a script FILE",
       CheckScript,
       ScriptOne});
  script.add_option("FILE", p.cl.argument, "the script")->type_name("SCRIPT");
  AddNodeOptions(p, script);
  AddModuleOption(p, script);
  AddTraceOption(p, script);
}

}  // namespace kz3

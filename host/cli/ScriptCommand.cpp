// script: a script file run on the virtual clock, as a user would drive the sheet.
#include "host/cli/CommonOptions.h"
#include "host/cli/FleetRun.h"
#include "host/jobs/NodeWork.h"

namespace kz3 {

namespace {

// The script's path travels as the job's file, and the context made from run is a local that lasts
// for the whole run.
int Script(const CommandLine& cl, Invocation& run) {
  JobContext context = ContextOf(run);
  return ScriptOne(NodeJobOf(cl, NodeJob::Kind::kScript, cl.argument), context);
}

// The script itself is not looked at here; only the node options are checked before the command
// runs.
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
       Script});
  // FILE lands in cl.argument, the same member Script hands on to the job.
  script.add_option("FILE", p.cl.argument, "the script")->type_name("SCRIPT");
  AddNodeOptions(p, script);
  AddModuleOption(p, script);
  AddTraceOption(p, script);
}

}  // namespace kz3

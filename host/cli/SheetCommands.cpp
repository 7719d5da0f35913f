// open, dump, screenshot: the plug-in's sheet on a node, as a window, as text, as pictures.
#include <unistd.h>

#include <charconv>

#include "clock/Clock.h"
#include "host/cli/CommonOptions.h"
#include "host/jobs/RunFiles.h"
#include "host/desktop/FrontEnd.h"
#include "host/sheet/Dump.h"
#include "host/script/InputSource.h"
#include "host/script/ScriptRunner.h"
#include "ui/MessageLoop.h"

namespace kz3 {
namespace {

// The clock is switched to virtual before the session is made, so that nothing in the session
// starts on the real one. The sheet's text goes to out, errors go to err, and the exit status
// tells whether the dump can be used.
int Dump(const CommandLine& cl, Invocation& run) {
  Clock::Instance().UseVirtual(true);
  HostSession session(run.registryPath, run.registryHint, cl.node);
  if (!session.Ok()) {
    run.err << session.Error() << "\n";
    return kExitUsage;
  }
  const DumpResult dump = DumpSheet(session, run.out);
  if (!dump.error.empty()) {
    run.err << dump.error << "\n";
    return kExitUsage;
  }
  // A sheet of empty fields is no dump of the node.
  if (dump.reads > 0 && dump.failedReads == dump.reads) {
    run.err << "kz3-host: every value read of " << session.Link().Url() << " failed (" << dump.reads
            << " reads): the sheet shows nothing of the node\n";
    return kExitFailed;
  }
  return kExitOk;
}

// Runs the sheet on the real clock in one of two ways: in a window when a front end could be made,
// otherwise as a script session on standard input. Both share the session and the optional trace,
// and both pass their status through WithTraceOutcome at the end.
int Open(const CommandLine& cl, Invocation& run) {
  Clock::Instance().UseVirtual(false);
  std::unique_ptr<FrontEnd> frontEnd;
  std::string why;
  // A null result is no error here: why then holds the reason, and the sheet runs in the terminal.
  if (!cl.headless) frontEnd = MakeFrontEnd(run.argc, run.argv, why);

  HostSession session(run.registryPath, run.registryHint, cl.node);
  if (!session.Ok()) {
    run.err << session.Error() << "\n";
    return kExitUsage;
  }
  session.Node().SetLive(true);
  // Locals are destroyed in reverse order, so the trace goes before the file stream declared ahead
  // of it.
  std::optional<DescriptorStream> traceFile;
  std::optional<Trace> trace;
  if (cl.trace && !OpenTrace(*cl.trace, run.registryPath, session, cl.node.statePath, "",
                            traceFile, trace, run.err))
    return kExitUsage;

  if (frontEnd) {
    // 0 means no observer was added, which is how the removal below knows whether there is one to
    // remove.
    int observer = 0;
    if (trace) {
      trace->StartClock();
      observer =
          AddMessageObserver([&](const ShownMessage& m) { trace->Message(m.text, m.caption); });
    }
    const int status =
        RunHostWindow(*frontEnd, session, trace ? &*trace : nullptr, cl.historyFile);
    // The observer's lambda refers to the local trace, so it has to be gone before this function
    // returns.
    if (observer) RemoveMessageObserver(observer);
    return WithTraceOutcome(status, cl.trace.value_or(""), trace, run.err);
  }

  // The notice is for a person at a terminal who did not ask for --headless; with piped input the
  // fallback is silent.
  if (!cl.headless && ::isatty(STDIN_FILENO) == 1)
    run.err << "kz3-host: " << why << "; the sheet runs here in the terminal (--headless)\n";
  SetBackend(nullptr);
  RunnerOptions options;
  // A mistyped command should not end an interactive session, so the runner goes on after a
  // failure and stops when the sheet closes or the input ends.
  options.stopOnFailure = false;
  options.echoMessages = true;
  options.endWithSheet = true;
  options.printSheetOnOpen = true;
  InputSource source(STDIN_FILENO, run.out, {"open"});
  int status = 0;
  {
    // The inner block ends the runner's life before the trace's outcome is judged, so whatever the
    // runner still does on destruction comes first.
    ScriptRunner runner(session.Node(), session.Site(), session, trace ? &*trace : nullptr, run.out,
                        run.err, options);
    status = runner.Run(source);
  }
  return WithTraceOutcome(status, cl.trace.value_or(""), trace, run.err);
}

// Every tab, the About box and the host window as PNG files, on the virtual clock and the
// offscreen platform, so anyone can look at every page without a display.
int Screenshot(const CommandLine& cl, Invocation& run) {
  // As in Dump, the clock is set before the session exists.
  Clock::Instance().UseVirtual(true);
  HostSession session(run.registryPath, run.registryHint, cl.node);
  if (!session.Ok()) {
    run.err << session.Error() << "\n";
    return kExitUsage;
  }
  std::vector<std::string> files;
  std::string error;
  // files receives the pictures' paths, of which only the count is printed; on failure error holds
  // the reason.
  if (!RenderScreenshots(cl.argument, cl.scale, session, files, error)) {
    run.err << "kz3-host: " << error << "\n";
    return kExitUsage;
  }
  run.out << "wrote " << files.size() << " screenshots to " << cl.argument << "\n";
  return kExitOk;
}

// --scale N: a device pixel ratio from 1 to 8.
double ParseScale(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be a number: "1.5" passes, while "2x" stops at the x and is refused, as is
  // an empty text. The range test is written as a negation so that "nan", which from_chars
  // accepts, fails it too.
  if (error != std::errc() || stop != end || !(value >= 1 && value <= 8))
    throw UsageError("--scale needs a number from 1 to 8, found \"" + text + "\"");
  return value;
}

std::string CheckSheet(CommandLine& cl) {
  return CheckNode(cl);
}

// The options of every sheet command: the node and the plug-in.
void AddSheetOptions(CommandParse& p, CLI::App& command) {
  AddNodeOptions(p, command);
  AddModuleOption(p, command);
}

}  // namespace

// The callbacks below hold a reference to p.cl and run while the command line is parsed, so p must
// outlive the parsing. Each command's own function runs later and reads what they stored.
void AddSheetCommands(CommandParse& p, CLI::App& app) {
  CommandLine& cl = p.cl;
  CLI::App& open = p.Command(
      app,
      {"open",
       {"kz3-host [--registry PATH] open [NODE OPTIONS] [--headless] [--trace FILE] [--history "
        "FILE]"},
       R"(open     runs the Properties verb: the sheet opens on the live simulated node (real clock). With
         the desktop front end and a display it is a window. Otherwise (or with --headless) it
         runs in the terminal: every tab is printed, then script commands are read from standard
         input while the sheet's timers keep running (tab, type, click, wait, print, expect...,
         node ..., close); "close", the sheet's Exit (click 1) or the end of input closes the
         sheet. A failing command is reported and the session goes on. --history FILE: the
         window's node list shows each node's active alarms from the monitor's history (read
         only), and Node > Trend from history... charts a node's stored samples.)",
       nullptr,
       CheckSheet,
       Open});
  AddSheetOptions(p, open);
  AddTraceOption(p, open);
  p.Flag(open, "--headless", cl.headless, "run the sheet in the terminal, without a window");
  p.Value(open, "--history", "FILE",
          "the monitor's history: the node list shows each node's active alarms",
          [&cl](const std::string& v) { cl.historyFile = v; });

  CLI::App& dump = p.Command(
      app,
      {"dump",
       {"kz3-host [--registry PATH] dump [NODE OPTIONS]"},
       R"(dump     opens every tab without showing anything and prints, page by page under its caption,
         every control: ID ("-" when it has none), kind, text, and checked (radio buttons),
         enabled and visible. Texts are written as script strings.)",
       nullptr,
       CheckSheet,
       Dump});
  AddSheetOptions(p, dump);

  CLI::App& shots =
      p.Command(app, {"screenshot",
                      {"kz3-host [--registry PATH] screenshot DIR [--scale N] [NODE OPTIONS]"},
                      R"(screenshot
         renders every tab, the About box and the host window to PNG files in DIR, each window
         whole as a person sees it at the screen's scale (QT_SCALE_FACTOR), or at --scale N
         (from 1 to 8, fractions too: 2 is twice the normal size).)",
                      "a folder DIR",
                      CheckSheet,
                      Screenshot});
  shots.add_option("DIR", cl.argument, "the folder the pictures go to")->type_name("DIR");
  // ParseScale runs inside the callback, so a bad scale is refused during parsing, before a
  // session is made. Without the option cl.scale keeps its initial value.
  p.Value(shots, "--scale", "N", "the pictures' scale, 1 to 8 (default: the screen's own)",
          [&cl](const std::string& text) { cl.scale = ParseScale(text); });
  AddSheetOptions(p, shots);
}

}  // namespace kz3

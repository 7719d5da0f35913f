/*
 * Parses kz3-host's arguments and runs the chosen command. RunHost hands the words to
 * ParseCommandLine, which yields either a complete CommandLine or one error line, and then
 * dispatches on the command's name. The commands that work on a node choose the virtual or the
 * real clock, build a HostSession, stop with status 2 when it is not Ok, and then drive it by
 * script, dump, window, terminal or screenshots. Script and Open share the trace helpers:
 * OpenTrace once the session stands, WithTraceOutcome on the final status.
 */
#include "host/Cli.h"

#include <unistd.h>

#include <cstring>
#include <iostream>

#include "clock/Clock.h"
#include "files/SafeFile.h"
#include "headless/HeadlessBackend.h"
#include "host/Dump.h"
#include "host/FrontEnd.h"
#include "host/InputSource.h"
#include "host/RegistryCommands.h"
#include "host/ScriptRunner.h"
#include "host/Trace.h"
#include "registry/RegistryStore.h"
#include "ui/MessageLoop.h"

namespace kz3 {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr std::size_t kMaxScriptBytes = 16 * 1024 * 1024;

// Printed as it stands for --help. The parser does not draw on it, so a change to the commands, to
// Accepts or to TakesArgument has to be made here by hand too.
constexpr const char* kHelp =
    R"(kz3-host: registers, finds and loads the KZ3_1E plug-in and runs it on a simulated node.

  kz3-host [--registry PATH] register MODULE     DllRegisterServer of MODULE; prints the result code
  kz3-host [--registry PATH] unregister MODULE   DllUnregisterServer of MODULE
  kz3-host [--registry PATH] list                plug-ins: CLSID, ProgID, node program ID, module
  kz3-host [--registry PATH] open [NODE OPTIONS] [--headless] [--trace FILE]
  kz3-host [--registry PATH] dump [NODE OPTIONS]
  kz3-host [--registry PATH] screenshot DIR [NODE OPTIONS]
  kz3-host [--registry PATH] script FILE [--trace FILE] [NODE OPTIONS]

NODE OPTIONS
  --state FILE    the simulated node's settings and name: loaded from FILE (when it exists),
                  and every accepted write is saved there
  --module PATH   use this module instead of looking the plug-in up in the registry

The registry file is --registry PATH, else $KZ3_REGISTRY, else $XDG_DATA_HOME/kz3/registry.reg
(~/.local/share/kz3/registry.reg). open, dump, screenshot and script use the plug-in whose
Node\ProgramID is the node's program ID, 93 4B 5A 33 5F 31 45 2E.

open     runs the Properties verb: the sheet opens on the live simulated node (real clock). With
         the desktop front end and a display it is a window. Otherwise (or with --headless) it
         runs in the terminal: every tab is printed, then script commands are read from standard
         input while the sheet's timers keep running (tab, type, click, wait, print, expect...,
         node ..., close); "close" or the end of input closes the sheet. A failing command is
         reported and the session goes on.
dump     opens every tab without showing anything and prints, page by page under its caption,
         every control: ID ("-" when it has none), kind, text, and checked (radio buttons),
         enabled and visible. Texts are written as script strings.
script   runs FILE on the virtual clock (time passes only in "wait" and in a handler's Sleep; the
         node's live values stay as set). --trace FILE writes one JSON object a line for every
         call on the client site, every message box and every user action.

SCRIPTS  one command a line; # starts a comment; strings in double quotes with \", \\ and \xNN;
         IDs, indices, offsets and milliseconds decimal; bytes hexadecimal pairs (0C FF).
  node set V[O] B...          put bytes into value V from offset O (default 0)
  node name "TEXT"            the node's name (at most 50 bytes)
  node fail read V|name|* [N] [after K]
  node fail write V|* [N] [after K]
                              the next N such calls (all without N) fail with status -1; with
                              "after K" only once K more such calls have succeeded; "read *"
                              covers the name too; rules apply in the order given
  node heal                   no more injected failures
  site both|reader|writer|none  the interfaces the client site offers (default both)
  pc-time "YYYY-MM-DD HH:MM:SS" the local date and time of the virtual clock
  open | close | print        Properties verb | press "Exit" | the page in front, as dump prints it
  tab "CAPTION" | tab N       bring a tab to the front (1 = first)
  type ID "TEXT" | click ID   as a user would (refused when hidden, disabled or read-only)
  wait MS                     let time pass; due timers fire in time order
  expect text ID "TEXT" | expect checked|enabled|visible ID 0|1   a control of the page in front
  expect node V[O] B...       the node holds these bytes
  expect message "TEXT"       the next message box not yet expected shows TEXT
  expect no-message           no message box is left unexpected
  A failing command stops the script with "FILE:LINE: expected ..., found ...".

EXIT STATUS
  0 success; 1 an expectation or command of a script failed; 2 bad usage, a script that does
  not parse, or a plug-in, registry, state or trace file that cannot be used.
)";

// ParseCommandLine asks this twice: to take a second plain word as the argument, and at the end to
// insist that there was one.
bool TakesArgument(const std::string& command) {
  return command == "register" || command == "unregister" || command == "screenshot" ||
         command == "script";
}

// Which options each command accepts.
bool Accepts(const std::string& command, const std::string& option) {
  if (option == "--registry") return true;
  const bool node =
      command == "open" || command == "dump" || command == "screenshot" || command == "script";
  if (option == "--state" || option == "--module") return node;
  if (option == "--trace") return command == "script" || command == "open";
  if (option == "--headless") return command == "open";
  return false;
}

// --trace FILE, opened once the plug-in is there to be traced and before anything runs; it may
// not be one of the files the run reads or keeps.
bool OpenTrace(const CommandLine& cl, const std::string& registryPath, const HostSession& session,
               std::optional<DescriptorStream>& file, std::optional<Trace>& trace,
               std::ostream& err) {
  // Without --trace both optionals stay empty, and the callers pass the runner or window a null
  // Trace pointer.
  if (!cl.trace) return true;
  std::vector<OtherFile> others{{registryPath, "the registry"},
                                {session.ModulePath(), "the plug-in's module"}};
  if (cl.node.statePath) others.push_back({*cl.node.statePath, "the node's state file"});
  // Only for script is cl.argument a file of the run; open takes no argument, so there is nothing
  // to add for it.
  if (cl.command == "script") others.push_back({cl.argument, "the script"});
  std::string error;
  const int fd = OpenLogFile(*cl.trace, others, error);
  if (fd < 0) {
    err << error << "\n";
    return false;
  }
  file.emplace(fd);
  // The trace is built on the stream in file, so callers declare file before trace: locals are
  // destroyed in reverse order, and the stream outlasts the trace.
  trace.emplace(*file);
  return true;
}

// A trace that broke off fails the run, which may have changed the node all the same.
int WithTraceOutcome(int status, const CommandLine& cl, const std::optional<Trace>& trace,
                     std::ostream& err) {
  // A failed trace replaces whatever status the run had, success included, with 2. The message
  // gives the count of accepted writes so the user knows whether the node was touched.
  if (!trace || !trace->Failed()) return status;
  err << *cl.trace << ": cannot write the trace; the node was "
      << (trace->AcceptedWrites() > 0
              ? "changed (" + std::to_string(trace->AcceptedWrites()) + " writes accepted)"
              : std::string("not changed"))
      << "\n";
  return kExitUsage;
}

int Script(const CommandLine& cl, const std::string& registryPath, const std::string& hint,
           std::ostream& out, std::ostream& err) {
  // The script is read and parsed in full before the session is built, so a missing file or a
  // syntax error ends the command before the plug-in or node is involved.
  const FileText script = ReadRegularFile(cl.argument, kMaxScriptBytes, "a script");
  // A file that does not exist may come back with an empty error, so the message for that case is
  // made here from ENOENT.
  if (!script.exists || !script.error.empty()) {
    err << (script.error.empty()
                ? cl.argument + ": cannot read the script (" + std::strerror(ENOENT) + ")"
                : script.error)
        << "\n";
    return kExitUsage;
  }
  ParsedScript parsed = ParseScript(script.text, cl.argument);
  if (!parsed.error.empty()) {
    err << parsed.error << "\n";
    return kExitUsage;
  }
  // Set before the session is built, so that everything from its construction on sees virtual
  // time.
  Clock::Instance().UseVirtual(true);
  HostSession session(registryPath, hint, cl.node);
  if (!session.Ok()) {
    err << session.Error() << "\n";
    return kExitUsage;
  }
  std::optional<DescriptorStream> traceFile;
  std::optional<Trace> trace;
  if (!OpenTrace(cl, registryPath, session, traceFile, trace, err)) return kExitUsage;
  ParsedScriptSource source(cl.argument, std::move(parsed.commands));
  int status = 0;
  {
    // The inner scope destroys the runner before WithTraceOutcome looks at the trace, so nothing
    // the runner does on its way out is missed.
    ScriptRunner runner(session.Node(), session.Site(), session, trace ? &*trace : nullptr, out,
                        err);
    status = runner.Run(source);
  }
  return WithTraceOutcome(status, cl, trace, err);
}

int Dump(const CommandLine& cl, const std::string& registryPath, const std::string& hint,
         std::ostream& out, std::ostream& err) {
  Clock::Instance().UseVirtual(true);
  HostSession session(registryPath, hint, cl.node);
  if (!session.Ok()) {
    err << session.Error() << "\n";
    return kExitUsage;
  }
  std::vector<ShownMessage> messages;
  // This observer and the modal handler below hold references to locals of this function, so both
  // are removed after session.Run and before any return.
  const int observer = AddMessageObserver([&](const ShownMessage& m) { messages.push_back(m); });
  bool shown = false;
  HeadlessBackend::Instance().SetModalHandler([&](Window& window) {
    // Only the first property sheet is dumped. Setting shown before the message loop runs makes a
    // further window that arrives meanwhile return here at once, instead of starting a second dump
    // inside the first.
    if (shown || window.kind != ControlKind::PropertySheet) return;
    shown = true;
    SheetDriver driver(window);
    MessageLoop::Instance().RunUntilIdle();
    PrintSheet(out, driver, messages);
    // The handler closes the sheet itself, since no user is there to do it.
    driver.Close();
  });
  const HRESULT result = session.Run();
  HeadlessBackend::Instance().SetModalHandler(nullptr);
  HeadlessBackend::Instance().TakeMessages();
  RemoveMessageObserver(observer);
  // Both conditions are needed: the verb may fail, or it may succeed without the handler having
  // met a property sheet.
  if (FAILED(result) || !shown) {
    err << "the plug-in's Properties verb opened no sheet (" << HresultText(result) << ")\n";
    return kExitUsage;
  }
  return kExitOk;
}

int Open(const CommandLine& cl, const std::string& registryPath, const std::string& hint, int argc,
         char** argv, std::ostream& out, std::ostream& err) {
  Clock::Instance().UseVirtual(false);
  std::unique_ptr<FrontEnd> frontEnd;
  std::string why;
  // With --headless no front end is tried at all. Otherwise a null result leaves the reason in why
  // and the command goes on in the terminal. Being declared before the session, the front end is
  // also destroyed after it.
  if (!cl.headless) frontEnd = MakeFrontEnd(argc, argv, why);

  HostSession session(registryPath, hint, cl.node);
  if (!session.Ok()) {
    err << session.Error() << "\n";
    return kExitUsage;
  }
  // Unlike the other commands, open lets the node's values move with the real clock.
  session.Node().SetLive(true);
  std::optional<DescriptorStream> traceFile;
  std::optional<Trace> trace;
  if (!OpenTrace(cl, registryPath, session, traceFile, trace, err)) return kExitUsage;

  if (frontEnd) {
    // 0 stands for "no observer added". The callback refers to the local trace, so it is removed
    // before this block returns.
    int observer = 0;
    if (trace) {
      trace->StartClock();
      observer =
          AddMessageObserver([&](const ShownMessage& m) { trace->Message(m.text, m.caption); });
    }
    const int status = RunHostWindow(*frontEnd, session, trace ? &*trace : nullptr);
    if (observer) RemoveMessageObserver(observer);
    return WithTraceOutcome(status, cl, trace, err);
  }

  // The reason for falling back is told only to someone at a terminal who did not ask for
  // --headless; with input from a pipe or file the fallback is silent.
  if (!cl.headless && ::isatty(STDIN_FILENO) == 1)
    err << "kz3-host: " << why << "; the sheet runs here in the terminal (--headless)\n";
  SetBackend(nullptr);
  // These options turn the script runner into a session: a failing command does not end it, while
  // the end of the sheet does.
  RunnerOptions options;
  options.stopOnFailure = false;
  options.echoMessages = true;
  options.endWithSheet = true;
  options.printSheetOnOpen = true;
  // The queued "open" is handed out before anything is read from standard input, so the sheet is
  // up when the first typed command arrives.
  InputSource source(STDIN_FILENO, out, {"open"});
  int status = 0;
  {
    ScriptRunner runner(session.Node(), session.Site(), session, trace ? &*trace : nullptr, out,
                        err, options);
    status = runner.Run(source);
  }
  return WithTraceOutcome(status, cl, trace, err);
}

// Every tab, the About box and the host window as PNG files, on the virtual clock and the
// offscreen platform, so anyone can look at every page without a display.
int Screenshot(const CommandLine& cl, const std::string& registryPath, const std::string& hint,
               std::ostream& out, std::ostream& err) {
  Clock::Instance().UseVirtual(true);
  HostSession session(registryPath, hint, cl.node);
  if (!session.Ok()) {
    err << session.Error() << "\n";
    return kExitUsage;
  }
  std::vector<std::string> files;
  std::string error;
  // An error here ends with status 2 and without the count, even if some pictures were already
  // rendered.
  if (!RenderScreenshots(cl.argument, session, files, error)) {
    err << "kz3-host: " << error << "\n";
    return kExitUsage;
  }
  out << "wrote " << files.size() << " screenshots to " << cl.argument << "\n";
  return kExitOk;
}

}  // namespace

// Goes through the words once, from left to right. Each error returns at once with line left
// empty, which is how RunHost tells failure from success. Options may stand before or after the
// command's argument, and when one is repeated the last value wins.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  CommandLine cl;
  bool haveArgument = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // Parsing goes on after --help, so a later unknown word is still an error; only the checks for
    // a missing command or argument are dropped.
    if (arg == "--help" || arg == "-h") {
      cl.help = true;
      continue;
    }
    if (arg.rfind("--", 0) == 0) {
      std::optional<std::string> value;
      // Splits at the first equals sign only: "--state=a=b" gives the option --state and the value
      // "a=b".
      if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.erase(eq);
      }
      // Can only be checked once the command is known. Options ahead of it pass this test and meet
      // the one on target below.
      if (!cl.command.empty() && !Accepts(cl.command, arg)) {
        parsed.error = "\"" + cl.command + "\" takes no option " + arg;
        return parsed;
      }
      if (arg == "--headless") {
        if (value) {
          parsed.error = "--headless takes no value";
          return parsed;
        }
        cl.headless = true;
        continue;
      }
      std::optional<std::string>* target = arg == "--registry" ? &cl.registry
                                           : arg == "--trace"  ? &cl.trace
                                           : arg == "--state"  ? &cl.node.statePath
                                           : arg == "--module" ? &cl.node.modulePath
                                                               : nullptr;
      // Before the command, --registry is the one option with a value that is taken: "--registry
      // r.reg list" works, while "--trace t open" stops here.
      if (target == nullptr || (cl.command.empty() && arg != "--registry")) {
        parsed.error =
            "unknown option " + arg + (cl.command.empty() ? "" : " for \"" + cl.command + "\"");
        return parsed;
      }
      if (!value) {
        if (i + 1 >= args.size()) {
          parsed.error = arg + " needs a value";
          return parsed;
        }
        // Takes the next word whatever it looks like and steps over it, so in "--state --module"
        // the state file is named "--module".
        value = args[++i];
      }
      if (value->empty()) {
        parsed.error = arg + " needs a value, found an empty one";
        return parsed;
      }
      *target = value;
      continue;
    }
    // The first plain word is the command, the second its argument if it takes one; one more is an
    // error. A word with a single dash, other than -h, counts as plain.
    if (cl.command.empty()) {
      static const char* const kCommands[] = {"register", "unregister", "list",  "open",
                                              "dump",     "screenshot", "script"};
      bool known = false;
      for (const char* c : kCommands) known |= arg == c;
      if (!known) {
        parsed.error = "unknown command \"" + arg + "\"";
        return parsed;
      }
      cl.command = arg;
    } else if (TakesArgument(cl.command) && !haveArgument) {
      cl.argument = arg;
      haveArgument = true;
    } else {
      parsed.error = "unexpected \"" + arg + "\" after \"" + cl.command + "\"";
      return parsed;
    }
  }
  if (!cl.help) {
    if (cl.command.empty()) {
      parsed.error = "no command given";
      return parsed;
    }
    // haveArgument, not the text, decides here, so an empty word given as the argument counts as
    // present.
    if (TakesArgument(cl.command) && !haveArgument) {
      parsed.error = "\"" + cl.command + "\" needs " +
                     (cl.command == "script"       ? "a script FILE"
                      : cl.command == "screenshot" ? "a folder DIR"
                                                   : "a MODULE");
      return parsed;
    }
  }
  parsed.line = std::move(cl);
  return parsed;
}

int RunHost(int argc, char** argv, std::ostream& out, std::ostream& err) {
  // Skips the program's name, so argc must be at least 1. The words are copied, so the parsed line
  // does not depend on what a front end later does to argv.
  std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.line) {
    err << "kz3-host: " << parsed.error << " (kz3-host --help tells more)\n";
    return kExitUsage;
  }
  const CommandLine& cl = *parsed.line;
  if (cl.help) {
    out << kHelp;
    return kExitOk;
  }
  const std::string registryPath = ResolveRegistryPath(cl.registry);
  // Repeats the option as given, and stays empty when the registry path was found some other way.
  const std::string hint = cl.registry ? "--registry " + *cl.registry : "";
  if (cl.command == "register") return RunRegister(registryPath, cl.argument, out, err);
  if (cl.command == "unregister") return RunUnregister(registryPath, cl.argument, out, err);
  if (cl.command == "list") return RunList(registryPath, out, err);
  if (cl.command == "script") return Script(cl, registryPath, hint, out, err);
  if (cl.command == "dump") return Dump(cl, registryPath, hint, out, err);
  if (cl.command == "open") return Open(cl, registryPath, hint, argc, argv, out, err);
  // Screenshot is what remains once the six names above are ruled out, since the parser lets only
  // seven through. A new command needs its own line above, or it would end up here.
  return Screenshot(cl, registryPath, hint, out, err);
}

}  // namespace kz3

#include "host/cli/Cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>

#include "clock/Clock.h"
#include "common/QuotedText.h"
#include "common/SafeFile.h"
#include "headless/HeadlessBackend.h"
#include "host/desktop/DesktopLibrary.h"
#include "host/desktop/FrontEnd.h"
#include "host/fleet/Batch.h"
#include "host/fleet/NodeList.h"
#include "host/fleet/Scan.h"
#include "host/script/Dump.h"
#include "host/script/InputSource.h"
#include "host/script/ScriptRunner.h"
#include "host/session/NodeLink.h"
#include "host/session/RegistryCommands.h"
#include "host/session/RegistryLocations.h"
#include "host/session/Trace.h"
#include "host/snapshot/Snapshot.h"
#include "host/snapshot/SnapshotDiff.h"
#include "registry/RegistryStore.h"
#include "ui/MessageLoop.h"

namespace kz3 {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::size_t kMaxScriptBytes = 16 * 1024 * 1024;
constexpr int kMaxTimeoutMs = 600000;
constexpr int kMaxJobs = 64;
constexpr int kMaxNodeSeconds = 86400;
constexpr std::int64_t kMinEveryMs = 100;
constexpr std::int64_t kMaxEveryMs = 3600000;
constexpr std::int64_t kMaxTrendMs = 30LL * 86400 * 1000;

constexpr const char* kHelp =
    R"(kz3-host: registers, finds and loads the KZ3_1E plug-in and runs it on a node: the simulated
node in this process, or a node reached over Modbus TCP.

  kz3-host [--registry PATH] register MODULE     DllRegisterServer of MODULE; prints the result code
  kz3-host [--registry PATH] unregister MODULE   DllUnregisterServer of MODULE
  kz3-host [--registry PATH] list                plug-ins: CLSID, ProgID, node program ID, module,
                                                 registry (user or machine)
  kz3-host [--registry PATH] open [NODE OPTIONS] [--headless] [--trace FILE]
  kz3-host [--registry PATH] dump [NODE OPTIONS]
  kz3-host [--registry PATH] screenshot DIR [--scale N] [NODE OPTIONS]
  kz3-host [--registry PATH] script FILE [--trace FILE] [NODE OPTIONS]
  kz3-host read V [--node URL] [--timeout MS] [--state FILE]
                                                 value V's bytes, as hexadecimal pairs
  kz3-host write V BYTES... [--node URL] [--timeout MS] [--state FILE]
                                                 writes a whole setting or command value
  kz3-host snapshot save FILE [--node URL] [--timeout MS] [--state FILE]
                                                 the node's name and settings, as a state file
  kz3-host snapshot restore FILE [--node URL] [--timeout MS] [--state FILE] [--dry-run]
                                                 writes the snapshot's settings that differ
  kz3-host snapshot save --nodes FILE|RANGE-URL DIR [-j N] [--report FILE] [--node-timeout S] [--timeout MS]
                                                 one snapshot a node, into DIR
  kz3-host snapshot restore --nodes FILE|RANGE-URL DIR [-j N] [--report FILE] [--node-timeout S] [--timeout MS] [--dry-run]
                                                 each node restored from its snapshot in DIR
  kz3-host [--registry PATH] snapshot diff A B [--module PATH] [--timeout MS]
                                                 A and B (snapshot files or node URLs) as the
                                                 sheet shows them
  kz3-host [--registry PATH] scan modbus://HOST[:PORT] [--units A-B] [--timeout MS] [-j N] [--save FILE]
                                                 the units that answer, and their plug-in
  kz3-host [--registry PATH] batch SCRIPT --nodes FILE|RANGE-URL [-j N] [--report FILE] [--trace-dir DIR] [--node-timeout S] [--timeout MS] [--module PATH]
                                                 runs SCRIPT on every node of a list
  kz3-host [--registry PATH] trend [NODE OPTIONS] [--field CAPTION/LABEL]... [--every MS] [--for DURATION] [--csv FILE] [--png FILE] [--virtual] [--list-fields]
                                                 live values over time, as the sheet shows them
  kz3-host --help | --version

NODE OPTIONS
  --node URL      the node: "sim" (the default), the simulated node in this process, or
                  modbus://HOST[:PORT]/UNIT, a node over Modbus TCP (HOST a name or IPv4
                  address, PORT 1502 when left out, UNIT 1 to 247)
  --timeout MS    how long each request to a node over Modbus TCP may take (default 1000)
  --state FILE    the simulated node's settings and name: loaded from FILE (when it exists),
                  and every accepted write is saved there (only with --node sim)
  --module PATH   use this module instead of looking the plug-in up in the registry

LINK STATUS  a call over Modbus TCP that fails returns (and traces show) a non-zero status:
  0x11-0x1B  the node answered with Modbus exception 1-11 (0x10 + the code): 0x12 a value the
             node lacks or a live value written, 0x13 not the value's own length, 0x14 the node
             could not keep the write, 0x1B no such unit behind the server
  0x20 no answer within the timeout (a write may or may not have happened)
  0x21 the connection could not be made    0x22 the connection broke during the call
  0x23 an answer that does not fit         0x24 a request the link cannot send
  A broken or timed-out connection is opened again at the next call; nothing is retried.
  The simulated node's statuses: 1 bad argument, 2 no such value, 3 not writable, 4 not the
  value's length, 5 the state could not be saved; -1 a failure a script injected.

The registry file is --registry PATH, else $KZ3_REGISTRY, else $XDG_DATA_HOME/kz3/registry.reg
(~/.local/share/kz3/registry.reg). open, dump, screenshot and script use the plug-in whose
Node\ProgramID is the program ID the node reports (93 4B 5A 33 5F 31 45 2E for a KZ3_1E),
looked up in that registry first, then in the machine-wide one that a system-wide install
registers into: $KZ3_MACHINE_REGISTRY, else )" KZ3_MACHINE_REGISTRY_PATH R"(.
A node that cannot be reached is one line and exit status 2.

open     runs the Properties verb: the sheet opens on the live simulated node (real clock). With
         the desktop front end and a display it is a window. Otherwise (or with --headless) it
         runs in the terminal: every tab is printed, then script commands are read from standard
         input while the sheet's timers keep running (tab, type, click, wait, print, expect...,
         node ..., close); "close", the sheet's Exit (click 1) or the end of input closes the
         sheet. A failing command is reported and the session goes on.
dump     opens every tab without showing anything and prints, page by page under its caption,
         every control: ID ("-" when it has none), kind, text, and checked (radio buttons),
         enabled and visible. Texts are written as script strings.
screenshot
         renders every tab, the About box and the host window to PNG files in DIR, each window
         whole as a person sees it at the screen's scale (QT_SCALE_FACTOR), or at --scale N
         (from 1 to 8, fractions too: 2 is twice the normal size).
script   runs FILE on the virtual clock (time passes only in "wait" and in a handler's Sleep; the
         node's live values stay as set). --trace FILE writes one JSON object a line for every
         call on the client site, every message box and every user action.

scan     asks units A to B (default 1-247) of the server for their program ID and name, N at
         a time (default 8), and prints one line a unit that answered: URL, program ID, name,
         and the registry whose plug-in serves it (or no-plug-in); then how many answered, of
         how many asked, in how long. --save FILE writes them as a node list. Exit status 0
         when it could ask, even if no unit answered.

batch    runs SCRIPT (parsed first: one that does not parse touches no node) on every node of
         --nodes: a node list FILE (one node a line, "URL [label]", # comments, and
         modbus://HOST:PORT/A-B for units A to B) or such a range URL. Each node runs in a
         kz3-host script process of its own, N at a time (default 4), for at most S seconds
         (default 120). Each node's result: passed, failed (with the failing line and message),
         unreachable, timed-out or crashed. On a terminal a progress bar, otherwise one line a
         finished node; then a table of the nodes that did not pass. --report FILE writes one
         row a node (URL, label, name, result, line, message, ms), CSV for FILE.csv, JSON Lines
         for FILE.jsonl; --trace-dir DIR writes each node's trace there. Exit status 0 when
         every node passed, 1 otherwise, 2 on bad usage.

snapshot save writes the node's program ID, URL and the local time as comments, then its name
         and every setting (by the node's own list of kinds) in the state file format, so a
         snapshot loads as a --state FILE. A read that fails is one line naming the value and
         exit 1, and no file is written (FILE is replaced whole or not at all).
snapshot restore refuses (exit 2, nothing written) a snapshot of another program ID; writes
         every setting whose bytes differ from the node's, whole, reads each back and compares,
         and prints one line a value written. Exit 1 names every value whose write or check
         failed (the others are still written). --dry-run prints what it would write and
         writes nothing. Live values, commands and the name are never written.

snapshot save|restore --nodes runs snapshot save or restore on every node of the list, as
         batch does (progress, results, -j, --report, --node-timeout), with DIR/LABEL.snap as
         each node's FILE: its label with '/' and control bytes as '_' and no leading '.', or
         HOST_PORT_UNIT for a node without one. save makes DIR if need be. A node without a
         file in DIR fails. Exit status 0 when every node passed, 1 otherwise, 2 on bad usage.

snapshot diff runs the plug-in on a simulated node loaded with the settings of A, then of B (A
         and B each a snapshot file, "sim" or modbus://HOST[:PORT]/UNIT; live values and the
         name stay at factory) and prints every field whose text differs as
           PAGE: LABEL: "TEXT IN A" -> "TEXT IN B"
         where LABEL is the group box the field comes after, and the static text nearest before
         it inside that group ("Lux setpoint / Day"; a static text right after a field is its
         unit); a run of radio buttons is one field, the checked button's text. Then each
         differing byte that no page shows: "value V offset O: AA -> BB". Exit 0 when equal,
         1 when they differ, 2 on bad input.

trend    opens the pages holding the fields, headless, and leaves them open: their own timers
         refresh them, and every --every (default 2000 ms; plain milliseconds, or 500ms, 10s,
         5m, 1h; 100 ms to 1 h) their texts are taken as numbers. --field names a field by its
         page's caption and its label as "snapshot diff" prints them, "HVAC actual/Temperatures /
         Room temperature" (repeat it for more); --list-fields lists the live ones. Without
         --field: every live number of "HVAC actual" and "Sensor conf.", and the room lux.
         --for DURATION (90s, 10m, 1h, or plain seconds; up to 30 days) ends it, else Ctrl-C
         does; either way the files are written. --csv FILE: a row a sample, "time" (local ISO
         8601), "seconds" since the start, and a column a field, named CAPTION/LABEL (UNIT). --png
         FILE: a chart of 1200 x 800, one plot per unit (needs the desktop front end). A sample
         after a failed call to the node is empty cells: a page keeps its last text then. Rows
         go to standard output too on a terminal, or when neither file is given. --virtual runs
         on the virtual clock against the simulated node's room model (an hour in a moment);
         it needs --for. Otherwise the clock is real. Exit 0, or 2 with one line (an unknown
         field, a node that cannot be reached, a file that cannot be written).

read     prints value V (0 to 59) as uppercase hexadecimal pairs; write writes BYTES, a whole
         setting or command value, as pairs (0C FF). Neither needs the plug-in.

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
  On a node over Modbus TCP, "node set", "node name" and "pc-time" are refused (exit 2) before
  anything runs; "node fail" and "expect node" work on any node ("expect node" reads the node
  through the link).

EXIT STATUS
  0 success; 1 an expectation or command of a script failed, or the node refused a read or
  write; 2 bad usage, a script that does not parse, a node that cannot be reached, or a
  plug-in, registry, state or trace file that cannot be used.
)";

// Each command: what its argument is ("a MODULE"; nullptr when it takes none) and which
// options it takes besides --registry and --help.
struct CommandForm {
  const char* name;
  const char* argument;
  bool node;                             // --node, --timeout, --state
  bool plugin;                           // --module
  bool trace;                            // --trace
  bool headless;                         // --headless
  bool scale;                            // --scale
  std::array<const char*, 6> options{};  // further options with a value
};
constexpr CommandForm kCommandForms[] = {
    {"register", "a MODULE", false, false, false, false, false},
    {"unregister", "a MODULE", false, false, false, false, false},
    {"list", nullptr, false, false, false, false, false},
    {"open", nullptr, true, true, true, true, false},
    {"dump", nullptr, true, true, false, false, false},
    {"screenshot", "a folder DIR", true, true, false, false, true},
    {"script", "a script FILE", true, true, true, false, false},
    {"read", "a value index V", true, false, false, false, false},
    {"snapshot",
     "an action (save, restore or diff)",
     true,
     true,
     false,
     false,
     false,
     {"--nodes", "-j", "--report", "--node-timeout"}},
    {"write", "a value index V", true, false, false, false, false},
    {"scan",
     "a server URL modbus://HOST[:PORT]",
     false,
     false,
     false,
     false,
     false,
     {"--units", "--timeout", "-j", "--save"}},
    {"batch",
     "a script FILE",
     false,
     true,
     false,
     false,
     false,
     {"--nodes", "-j", "--report", "--trace-dir", "--node-timeout", "--timeout"}},
    {"trend", nullptr, true, true, false, false, false, {"--every", "--for", "--csv", "--png"}},
};

// A decimal number from min to max, or nullopt.
std::optional<int> Decimal(const std::string& text, int min, int max) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int value = std::stoi(text);
  if (value < min || value > max) return std::nullopt;
  return value;
}

// snapshot's action and files.
std::string SnapshotArguments(const CommandLine& cl) {
  if (cl.command != "snapshot") return {};
  if (cl.argument == "diff") {
    if (cl.files.size() != 2) return "\"snapshot diff\" needs A and B";
    if (cl.node.statePath || cl.node.url != "sim")
      return "\"snapshot diff\" takes its nodes as A and B, not --node or --state";
  } else if (cl.argument != "save" && cl.argument != "restore") {
    return "unknown snapshot action \"" + cl.argument + "\" (save, restore or diff)";
  } else if (cl.files.size() != 1) {
    return "\"snapshot " + cl.argument + "\" needs one FILE";
  }
  if (cl.dryRun && cl.argument != "restore") return "--dry-run is for \"snapshot restore\"";
  return {};
}

// trend's durations, files and clock.
std::string TrendArguments(CommandLine& cl,
                           const std::map<std::string, std::optional<std::string>>& given) {
  if (cl.command != "trend") return {};
  TrendOptions& trend = cl.trend;
  const auto option = [&given](const char* name) {
    const auto it = given.find(name);
    return it == given.end() ? std::nullopt : it->second;
  };
  if (const auto every = option("--every")) {
    const auto ms = ParseDurationMs(*every, 1, kMaxEveryMs);
    if (!ms || *ms < kMinEveryMs)
      return "--every needs milliseconds from 100 to 3600000, or 10s, 5m, 1h; found \"" + *every +
             "\"";
    trend.everyMs = *ms;
  }
  if (const auto length = option("--for")) {
    trend.forMs = ParseDurationMs(*length, 1000, kMaxTrendMs);
    if (!trend.forMs)
      return "--for needs a duration up to 30 days (90s, 10m, 1h, or plain seconds), found \"" +
             *length + "\"";
  }
  trend.csv = option("--csv").value_or("");
  trend.png = option("--png").value_or("");
  for (const std::string& field : trend.fields)
    if (field.empty()) return "--field needs a value, found an empty one";
  if (trend.virtualClock && cl.node.url != "sim")
    return "--virtual runs on the simulated node only, not " + cl.node.url;
  if (trend.virtualClock && !trend.forMs && !trend.listFields) return "--virtual needs --for";
  return {};
}

// snapshot save|restore --nodes: the list replaces --node and --state.
std::string ManySnapshotArguments(const CommandLine& cl) {
  if (cl.command != "snapshot") return {};
  if (cl.many.nodes.empty()) {
    if (!cl.many.report.empty() || cl.many.jobs || cl.many.nodeTimeoutS != ManyNodes{}.nodeTimeoutS)
      return "-j, --report and --node-timeout are for \"snapshot save|restore --nodes\"";
    return {};
  }
  if (cl.argument == "diff") return "\"snapshot diff\" takes no --nodes";
  if (cl.node.statePath || cl.node.url != "sim")
    return "\"snapshot " + cl.argument + " --nodes\" takes no --node or --state";
  return {};
}

// --node, --timeout, the value index and the bytes of "write", checked before anything runs.
std::string NodeArguments(CommandLine& cl, const std::optional<std::string>& url,
                          const std::optional<std::string>& timeout,
                          const std::vector<std::string>& bytes) {
  if (url) {
    std::string why;
    if (*url != "sim" && !link::ParseNodeUrl(*url, why)) return why;
    cl.node.url = *url;
  }
  if (cl.node.url != "sim" && cl.node.statePath)
    return "--state is for the simulated node (--node sim), not " + cl.node.url;
  if (timeout) {
    const std::optional<int> ms = Decimal(*timeout, 1, kMaxTimeoutMs);
    if (!ms)
      return "--timeout needs milliseconds from 1 to " + std::to_string(kMaxTimeoutMs) +
             ", found \"" + *timeout + "\"";
    cl.node.timeoutMs = *ms;
  }
  if (cl.command != "read" && cl.command != "write") return {};
  if (!Decimal(cl.argument, 0, link::kValueCount - 1))
    return "the value index \"" + cl.argument + "\" is not a number from 0 to " +
           std::to_string(link::kValueCount - 1);
  if (cl.command == "read") return {};
  if (bytes.empty()) return "\"write\" needs the value's BYTES (hexadecimal pairs: 0C FF)";
  for (const std::string& pair : bytes) {
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (pair.size() != 2 || !hex(pair[0]) || !hex(pair[1]))
      return "\"" + pair + "\" is not a byte (two hexadecimal digits: 0C)";
    cl.bytes.push_back(static_cast<std::uint8_t>(std::stoi(pair, nullptr, 16)));
  }
  return {};
}

// The options of scan and batch, checked before any node is asked.
std::string ManyNodeArguments(CommandLine& cl,
                              std::map<std::string, std::optional<std::string>>& given) {
  ManyNodes& many = cl.many;
  if (cl.command == "scan" && !ScanServerAddress(cl.argument))
    return "the server " + ShownToken(cl.argument) + " is not modbus://HOST[:PORT]";
  if (const auto& units = given["--units"]) {
    const std::size_t dash = units->find('-');
    const auto first = Decimal(units->substr(0, dash), link::kFirstUnit, link::kLastUnit);
    const auto last = dash == std::string::npos
                          ? first
                          : Decimal(units->substr(dash + 1), link::kFirstUnit, link::kLastUnit);
    if (!first || !last || *last < *first)
      return "--units needs A-B, units from 1 to 247 with A <= B, found " + ShownToken(*units);
    many.firstUnit = *first;
    many.lastUnit = *last;
  }
  if (const auto& jobs = given["-j"]) {
    const auto n = Decimal(*jobs, 1, kMaxJobs);
    if (!n)
      return "-j needs a number from 1 to " + std::to_string(kMaxJobs) + ", found " +
             ShownToken(*jobs);
    many.jobs = *n;
  }
  if (const auto& seconds = given["--node-timeout"]) {
    const auto n = Decimal(*seconds, 1, kMaxNodeSeconds);
    if (!n)
      return "--node-timeout needs seconds from 1 to " + std::to_string(kMaxNodeSeconds) +
             ", found " + ShownToken(*seconds);
    many.nodeTimeoutS = *n;
  }
  many.save = given["--save"].value_or("");
  many.nodes = given["--nodes"].value_or("");
  many.report = given["--report"].value_or("");
  many.traceDir = given["--trace-dir"].value_or("");
  if (cl.command == "batch" || !many.nodes.empty()) {
    if (many.nodes.empty()) return "\"batch\" needs --nodes FILE|RANGE-URL";
    if (!many.report.empty() && !many.report.ends_with(".csv") && !many.report.ends_with(".jsonl"))
      return "--report needs a FILE ending in .csv or .jsonl, found " + ShownToken(many.report);
  }
  return {};
}

// --scale N: a device pixel ratio from 1 to 8.
std::optional<double> ParseScale(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || !(value >= 1 && value <= 8)) return std::nullopt;
  return value;
}

// --trace FILE, opened once the plug-in is there to be traced and before anything runs; it may
// not be one of the files the run reads or keeps.
bool OpenTrace(const CommandLine& cl, const std::string& registryPath, const HostSession& session,
               std::optional<DescriptorStream>& file, std::optional<Trace>& trace,
               std::ostream& err) {
  if (!cl.trace) return true;
  std::vector<OtherFile> others{{registryPath, "the registry"},
                                {session.ModulePath(), "the plug-in's module"}};
  if (cl.node.statePath) others.push_back({*cl.node.statePath, "the node's state file"});
  if (cl.command == "script") others.push_back({cl.argument, "the script"});
  std::string error;
  const int fd = OpenLogFile(*cl.trace, others, error);
  if (fd < 0) {
    err << error << "\n";
    return false;
  }
  file.emplace(fd);
  trace.emplace(*file);
  return true;
}

// A trace that broke off fails the run, which may have changed the node all the same.
int WithTraceOutcome(int status, const CommandLine& cl, const std::optional<Trace>& trace,
                     std::ostream& err) {
  if (!trace || !trace->Failed()) return status;
  err << *cl.trace << ": cannot write the trace; the node was "
      << (trace->AcceptedWrites() > 0
              ? "changed (" + std::to_string(trace->AcceptedWrites()) + " writes accepted)"
              : std::string("not changed"))
      << "\n";
  return kExitUsage;
}

// The script at path, read and parsed; on a node over Modbus TCP (remote) it may not use what
// only the simulated node has. Empty, or one line saying why it cannot run.
std::string LoadScript(const std::string& path, bool remote, ParsedScript& parsed) {
  const FileText script = ReadRegularFile(path, kMaxScriptBytes, "a script");
  if (!script.exists || !script.error.empty())
    return script.error.empty() ? path + ": cannot read the script (" + std::strerror(ENOENT) + ")"
                                : script.error;
  parsed = ParseScript(script.text, path);
  if (!parsed.error.empty()) return parsed.error;
  if (remote)
    for (const ScriptCommand& c : parsed.commands)
      if (std::string why = SimulatedNodeOnly(c); !why.empty())
        return path + ":" + std::to_string(c.line) + ": " + why;
  return {};
}

int Script(const CommandLine& cl, const std::string& registryPath, const std::string& hint,
           std::ostream& out, std::ostream& err) {
  ParsedScript parsed;
  if (std::string error = LoadScript(cl.argument, cl.node.url != "sim", parsed); !error.empty()) {
    err << error << "\n";
    return kExitUsage;
  }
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
  const DumpResult dump = DumpSheet(session, out);
  if (!dump.error.empty()) {
    err << dump.error << "\n";
    return kExitUsage;
  }
  if (dump.reads > 0 && dump.failedReads == dump.reads) {
    err << "kz3-host: every value read of " << session.Link().Url() << " failed (" << dump.reads
        << " reads): the sheet shows nothing of the node\n";
    return kExitFailed;
  }
  return kExitOk;
}

int Open(const CommandLine& cl, const std::string& registryPath, const std::string& hint, int argc,
         char** argv, std::ostream& out, std::ostream& err) {
  Clock::Instance().UseVirtual(false);
  std::unique_ptr<FrontEnd> frontEnd;
  std::string why;
  if (!cl.headless) frontEnd = MakeFrontEnd(argc, argv, why);

  HostSession session(registryPath, hint, cl.node);
  if (!session.Ok()) {
    err << session.Error() << "\n";
    return kExitUsage;
  }
  session.Node().SetLive(true);
  std::optional<DescriptorStream> traceFile;
  std::optional<Trace> trace;
  if (!OpenTrace(cl, registryPath, session, traceFile, trace, err)) return kExitUsage;

  if (frontEnd) {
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

  if (!cl.headless && ::isatty(STDIN_FILENO) == 1)
    err << "kz3-host: " << why << "; the sheet runs here in the terminal (--headless)\n";
  SetBackend(nullptr);
  RunnerOptions options;
  options.stopOnFailure = false;
  options.echoMessages = true;
  options.endWithSheet = true;
  options.printSheetOnOpen = true;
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
  if (!RenderScreenshots(cl.argument, cl.scale, session, files, error)) {
    err << "kz3-host: " << error << "\n";
    return kExitUsage;
  }
  out << "wrote " << files.size() << " screenshots to " << cl.argument << "\n";
  return kExitOk;
}

// On the virtual clock a simulated hour takes a moment; otherwise the node's own time.
int Trend(const CommandLine& cl, const std::string& registryPath, const std::string& hint,
          std::ostream& out, std::ostream& err) {
  Clock::Instance().UseVirtual(cl.trend.virtualClock);
  HostSession session(registryPath, hint, cl.node);
  if (!session.Ok()) {
    err << session.Error() << "\n";
    return kExitUsage;
  }
  DrawChart drawPng;
  if (!cl.trend.png.empty()) {
    std::string why;
    const kz3qt::DesktopEntries* qt = LoadDesktop(why);
    if (!qt) {
      err << "kz3-host: --png: " << why << "\n";
      return kExitUsage;
    }
    drawPng = [qt](const kz3qt::TrendTable& table, std::string& png) {
      return qt->renderTrendPng(table, png);
    };
  }
  return RunTrend(cl.trend, session, drawPng, out, err, ::isatty(STDOUT_FILENO) == 1);
}

// The link --node names, for commands that need no plug-in; node is the simulated one, with
// --state attached. nullptr after one line on err.
std::unique_ptr<NodeLink> PlainLink(const CommandLine& cl, SimulatedNode& node, std::ostream& err) {
  if (cl.node.statePath) {
    if (auto error = node.AttachStateFile(*cl.node.statePath)) {
      err << "kz3-host: " << *error << "\n";
      return nullptr;
    }
  }
  std::string why;
  std::unique_ptr<NodeLink> link = MakeNodeLink(cl.node.url, cl.node.timeoutMs, node, why);
  if (!link) err << "kz3-host: " << why << "\n";
  return link;
}

int ManySnapshots(const CommandLine& cl, std::ostream& out, std::ostream& err);

int SnapshotCommand(const CommandLine& cl, const std::string& registryPath, const std::string& hint,
                    std::ostream& out, std::ostream& err) {
  if (!cl.many.nodes.empty()) return ManySnapshots(cl, out, err);
  if (cl.argument == "diff")
    return DiffSnapshots({cl.files[0], cl.files[1], registryPath, hint, cl.node}, out, err);
  SimulatedNode node;
  const std::unique_ptr<NodeLink> link = PlainLink(cl, node, err);
  if (!link) return kExitUsage;
  if (cl.argument == "save") return SaveSnapshot(*link, cl.files[0], out, err);
  return RestoreSnapshot(*link, cl.files[0], cl.dryRun, out, err);
}

// "read" and "write": one value call on the link, without the plug-in.
int ValueCall(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  SimulatedNode node;
  const std::unique_ptr<NodeLink> link = PlainLink(cl, node, err);
  if (!link) return kExitUsage;
  const int index = std::stoi(cl.argument);
  std::array<std::uint8_t, 2 * link::kRegistersPerValue> buffer{};
  std::size_t filled = 0;
  const std::int32_t status = cl.command == "read" ? link->ReadValue(index, buffer, filled)
                                                   : link->WriteValue(index, cl.bytes);
  if (status != 0) {
    err << "kz3-host: " << cl.command << " of value " << index << " on " << link->Url()
        << " failed: " << StatusText(status) << "\n";
    return status == link::kUnreachable ? kExitUsage : kExitFailed;
  }
  if (cl.command == "read") out << HexBytes(std::span(buffer).first(filled)) << "\n";
  return kExitOk;
}

int Scan(const CommandLine& cl, const std::string& registryPath, std::ostream& out,
         std::ostream& err) {
  ScanRequest request;
  request.server = *ScanServerAddress(cl.argument);  // checked with the command line
  request.firstUnit = cl.many.firstUnit;
  request.lastUnit = cl.many.lastUnit;
  request.timeoutMs = cl.node.timeoutMs;
  request.jobs = cl.many.jobs ? cl.many.jobs : 8;
  request.savePath = cl.many.save;
  return RunScan(request, registryPath, out, err);
}

// The request of batch and of snapshot --nodes, from --nodes and the options every child is
// given; false after one line on err when the list cannot be used.
bool ManyNodeRequest(const CommandLine& cl, BatchRequest& request, std::ostream& err) {
  NodeList list = LoadNodes(cl.many.nodes);
  if (!list.error.empty()) {
    err << "kz3-host: " << list.error << "\n";
    return false;
  }
  request.nodes = std::move(list.nodes);
  if (cl.registry) request.passedOn = {"--registry", *cl.registry};
  request.passedOn.insert(request.passedOn.end(), {"--timeout", std::to_string(cl.node.timeoutMs)});
  if (cl.node.modulePath)
    request.passedOn.insert(request.passedOn.end(), {"--module", *cl.node.modulePath});
  request.jobs = cl.many.jobs ? cl.many.jobs : 4;
  request.nodeTimeoutS = cl.many.nodeTimeoutS;
  request.linkTimeoutMs = cl.node.timeoutMs;
  request.traceDir = cl.many.traceDir;
  request.reportPath = cl.many.report;
  request.progressBar = ::isatty(STDOUT_FILENO) == 1;
  return true;
}

int Batch(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  BatchRequest request;
  request.script = cl.argument;
  // A batch touches no node unless its script parses and suits a node over Modbus TCP.
  ParsedScript parsed;
  if (std::string error = LoadScript(cl.argument, true, parsed); !error.empty()) {
    err << error << "\n";
    return kExitUsage;
  }
  if (!ManyNodeRequest(cl, request, err)) return kExitUsage;
  return RunBatch(request, out, err);
}

// snapshot save|restore --nodes LIST DIR: each node's snapshot save or restore in a child, its
// file named in DIR by the node's label or unit.
int ManySnapshots(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  BatchRequest request;
  request.command = {"snapshot", cl.argument};
  if (!ManyNodeRequest(cl, request, err)) return kExitUsage;
  const std::string& dir = cl.files[0];
  if (cl.argument == "save" && ::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    err << "kz3-host: " << dir << ": cannot make the folder (" << std::strerror(errno) << ")\n";
    return kExitUsage;
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    err << "kz3-host: " << dir << ": no such folder\n";
    return kExitUsage;
  }
  // Two nodes of one name would share a file: one node's snapshot lost, or restored onto both.
  std::map<std::string, std::string> urlOf;
  for (const ListedNode& node : request.nodes) {
    std::string file = dir + "/" + SnapshotFileName(node);
    if (const auto [at, added] = urlOf.emplace(file, node.url); !added) {
      err << "kz3-host: " << at->second << " and " << node.url << " would share " << file << "\n";
      return kExitUsage;
    }
    request.files.push_back(std::move(file));
  }
  if (cl.dryRun) request.passedOn.push_back("--dry-run");
  return RunBatch(request, out, err);
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  CommandLine cl;
  std::optional<std::string> url, timeout, scale;
  std::map<std::string, std::optional<std::string>> further;  // CommandForm::options
  std::vector<std::string> bytes;
  // Options with a value, in the order given, to refuse an empty one as before.
  std::vector<std::pair<std::string, std::string>> given;

  CLI::App app("kz3-host");
  app.set_help_flag();  // kHelp is the help: it also tells the script language
  app.allow_extras();   // refused below with this host's own words
  app.require_subcommand(0, 1);
  // An option given twice takes its last value, as it always did.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  const auto help = [&cl](CLI::App& to) {
    to.add_flag("-h,--help", cl.help)->disable_flag_override();
  };
  help(app);
  app.add_flag("--version", cl.version)->disable_flag_override();
  const auto value = [&given](CLI::App& to, const std::string& name,
                              std::optional<std::string>& target) {
    to.add_option_function<std::string>(name, [&given, &target, name](const std::string& v) {
      target = v;
      given.emplace_back(name, v);
    });
  };
  value(app, "--registry", cl.registry);
  for (const CommandForm& form : kCommandForms) {
    CLI::App& command = *app.add_subcommand(form.name);
    command.allow_extras();
    // --registry and --help after the command too; not by falling through to the top, where
    // an option a command does not take would no longer say which command it was.
    help(command);
    value(command, "--registry", cl.registry);
    if (form.argument) command.add_option("ARGUMENT", cl.argument);
    if (std::string_view(form.name) == "write") command.add_option("BYTES", bytes);
    if (std::string_view(form.name) == "snapshot") {
      command.add_option("FILES", cl.files);
      command.add_flag("--dry-run", cl.dryRun)->disable_flag_override();
    }
    if (std::string_view(form.name) == "trend") {
      command.add_option("--field", cl.trend.fields)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      command.add_flag("--virtual", cl.trend.virtualClock)->disable_flag_override();
      command.add_flag("--list-fields", cl.trend.listFields)->disable_flag_override();
    }
    if (form.node) {
      value(command, "--node", url);
      value(command, "--timeout", timeout);
      value(command, "--state", cl.node.statePath);
    }
    if (form.plugin) value(command, "--module", cl.node.modulePath);
    if (form.trace) value(command, "--trace", cl.trace);
    if (form.headless) command.add_flag("--headless", cl.headless)->disable_flag_override();
    if (form.scale) value(command, "--scale", scale);
    for (const char* name : form.options) {
      if (name == nullptr) break;
      value(command, name, name == std::string_view("--timeout") ? timeout : further[name]);
    }
  }

  try {
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));  // CLI11 takes them reversed
  } catch (const CLI::ArgumentMismatch& e) {
    // "--trace: 1 required TEXT missing" (also for "--trace="), "headless was given a disallowed
    // flag override"
    const std::string what = e.what();
    std::string name = what.substr(0, what.find_first_of(": "));
    if (name.rfind("--", 0) != 0) name = "--" + name;
    const bool empty = std::find(args.begin(), args.end(), name + "=") != args.end();
    parsed.error = what.find("flag override") != std::string::npos ? name + " takes no value"
                   : empty ? name + " needs a value, found an empty one"
                           : name + " needs a value";
    return parsed;
  } catch (const CLI::ParseError& e) {
    parsed.error = e.what();
    return parsed;
  }

  const auto optionName = [](const std::string& arg) { return arg.substr(0, arg.find('=')); };
  if (const std::vector<std::string> extra = app.remaining(); !extra.empty()) {
    parsed.error = extra[0].rfind("--", 0) == 0 ? "unknown option " + optionName(extra[0])
                                                : "unknown command \"" + extra[0] + "\"";
    return parsed;
  }
  const CommandForm* form = nullptr;
  if (const std::vector<CLI::App*> chosen = app.get_subcommands(); !chosen.empty()) {
    cl.command = chosen[0]->get_name();
    for (const CommandForm& s : kCommandForms)
      if (cl.command == s.name) form = &s;
    if (const std::vector<std::string> extra = chosen[0]->remaining(); !extra.empty()) {
      parsed.error = extra[0].rfind("--", 0) == 0
                         ? "\"" + cl.command + "\" takes no option " + optionName(extra[0])
                         : "unexpected \"" + extra[0] + "\" after \"" + cl.command + "\"";
      return parsed;
    }
  }
  for (const auto& [name, text] : given) {
    if (text.empty()) {
      parsed.error = name + " needs a value, found an empty one";
      return parsed;
    }
  }
  if (scale) {
    const std::optional<double> ratio = ParseScale(*scale);
    if (!ratio) {
      parsed.error = "--scale needs a number from 1 to 8, found \"" + *scale + "\"";
      return parsed;
    }
    cl.scale = *ratio;
  }
  if (!cl.help && !cl.version) {
    if (form == nullptr) {
      parsed.error = "no command given";
      return parsed;
    }
    if (form->argument && cl.argument.empty()) {
      parsed.error = "\"" + cl.command + "\" needs " + form->argument;
      return parsed;
    }
    if (std::string error = NodeArguments(cl, url, timeout, bytes); !error.empty()) {
      parsed.error = error;
      return parsed;
    }
    if (std::string error = SnapshotArguments(cl); !error.empty()) {
      parsed.error = error;
      return parsed;
    }
    if (std::string error = ManyNodeArguments(cl, further); !error.empty()) {
      parsed.error = error;
      return parsed;
    }
    if (std::string error = ManySnapshotArguments(cl); !error.empty()) {
      parsed.error = error;
      return parsed;
    }
    if (std::string error = TrendArguments(cl, further); !error.empty()) {
      parsed.error = error;
      return parsed;
    }
  }
  parsed.line = std::move(cl);
  return parsed;
}

int RunHost(int argc, char** argv, std::ostream& out, std::ostream& err) {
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
  if (cl.version) {
    out << "kz3-host " KZ3_VERSION "\n";
    return kExitOk;
  }
  const std::string registryPath = ResolveRegistryPath(cl.registry);
  const std::string hint = cl.registry ? "--registry " + *cl.registry : "";
  if (cl.command == "register") return RunRegister(registryPath, cl.argument, out, err);
  if (cl.command == "unregister") return RunUnregister(registryPath, cl.argument, out, err);
  if (cl.command == "list") return RunList(LookupOrder(registryPath), out, err);
  if (cl.command == "read" || cl.command == "write") return ValueCall(cl, out, err);
  if (cl.command == "snapshot") return SnapshotCommand(cl, registryPath, hint, out, err);
  if (cl.command == "script") return Script(cl, registryPath, hint, out, err);
  if (cl.command == "scan") return Scan(cl, registryPath, out, err);
  if (cl.command == "batch") return Batch(cl, out, err);
  if (cl.command == "dump") return Dump(cl, registryPath, hint, out, err);
  if (cl.command == "open") return Open(cl, registryPath, hint, argc, argv, out, err);
  if (cl.command == "trend") return Trend(cl, registryPath, hint, out, err);
  return Screenshot(cl, registryPath, hint, out, err);
}

}  // namespace kz3

// kz3-host's command line: which command, with which arguments and options. Each command is a
// file of its own (Add...Command) declaring its options with CLI11; the groups several commands
// share are declared once (CommonOptions.h).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/fleet/NodeJob.h"
#include "host/session/HostSession.h"
#include "host/trend/Trend.h"

namespace kz3 {

// The many-node group (--nodes, -j, --per-gateway, --report, --node-timeout): batch, get, set,
// compare, set-clock and snapshot --nodes; scan's -j and --per-gateway.
struct ManyNodes {
  int jobs = 0;            // -j N; 0: the command's default
  int perGateway = 1;      // --per-gateway N
  std::string nodes;       // --nodes FILE|RANGE-URL
  std::string report;      // --report FILE
  int nodeTimeoutS = 120;  // --node-timeout S
};

// Each command's own options.
struct ScanOptions {
  int firstUnit = 1;  // --units A-B
  int lastUnit = 247;
  std::vector<std::string> servers;  // modbus://HOST[:PORT] each
  std::string save;                  // --save FILE
};
struct BatchOptions {
  std::string traceDir;  // --trace-dir DIR
};
struct GetOptions {
  std::vector<std::string> fields;  // FIELD...
  bool list = false;                // --list-fields
  std::string csv, jsonl;           // --csv FILE, --jsonl FILE
};
struct SetOptions {
  std::vector<std::string> assignments;  // FIELD=VALUE...
  bool asShown = false;                  // --as-shown
};
struct CompareOptions {
  std::vector<std::string> fields;  // --field F...
};
struct MonitorCommandOptions {  // the monitor wing's own MonitorOptions is what it runs with
  std::string nodes;                           // --nodes LIST, or sim:N
  std::int64_t everyMs = 10000;                // --every
  std::optional<std::int64_t> forMs;           // --for
  std::string rules;                           // --rules FILE
  std::int64_t keepMs = 365LL * 86400 * 1000;  // --keep
  bool virtualClock = false;                   // --virtual
  std::string mqtt;                            // --mqtt URL
  std::string mqttCa, mqttCredentials;         // --mqtt-ca FILE, --mqtt-credentials FILE
  std::string mqttPrefix;                      // --mqtt-prefix; empty: kz3/ and the list's name
  bool mqttCommands = false;                   // --mqtt-commands
  bool discovery = true;                       // --no-discovery
};
struct HistoryOptions {
  std::string node;                          // --node URL|LABEL
  std::vector<std::string> fields;           // --field
  std::optional<std::int64_t> fromMs, toMs;  // --from, --to (Unix ms)
  std::string csv, png;                      // --csv, --png
};
struct AlarmsOptions {
  std::optional<std::int64_t> sinceMs;  // --since
  bool active = false;                  // --active
};

struct CommandLine;

// What a command runs with once its line parsed: the streams and main's arguments (Qt takes its
// own options from them).
struct Invocation {
  std::ostream& out;
  std::ostream& err;
  int argc = 0;
  char** argv = nullptr;
  std::string registryPath;  // --registry, $KZ3_REGISTRY or the user's default
  std::string registryHint;  // how the user named it, for messages; empty when not on the line
};

using CommandRunner = int (*)(const CommandLine& cl, Invocation& run);

struct CommandLine {
  std::string command;                  // register, ... read, write, scan, batch
  std::string argument;                 // MODULE, DIR, FILE, the value index V or the server URL
  std::vector<std::uint8_t> bytes;      // write: the value's bytes
  std::vector<std::string> files;       // snapshot: FILE, or diff's A and B
  bool dryRun = false;                  // snapshot restore --dry-run
  bool force = false;                   // --force: written files may replace files there
  std::string from;                     // snapshot restore --nodes --from NAME: a dated folder
  std::optional<std::string> registry;  // --registry PATH
  std::optional<std::string> trace;     // --trace FILE
  double scale = 0;                     // --scale N (screenshot); 0: the screen's own
  std::string historyFile;              // --history FILE; empty: the user's default
  NodeOptions node;
  ManyNodes many;
  ScanOptions scan;
  BatchOptions batch;
  GetOptions get;
  SetOptions set;
  CompareOptions compare;
  TrendOptions trend;
  MonitorCommandOptions monitor;
  HistoryOptions history;
  AlarmsOptions alarms;
  bool headless = false;
  bool help = false;
  bool version = false;         // --version
  CommandRunner run = nullptr;  // the chosen command
};

// The command line, or the reason it is not one (one line).
struct ParsedCommandLine {
  std::optional<CommandLine> line;
  std::string error;
};
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// Runs kz3-host; returns its exit status (0 done, 1 a script's expectation failed, 2 bad usage,
// a script that does not parse, or a plug-in that cannot be found or loaded).
int RunHost(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace kz3

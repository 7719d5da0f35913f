/*
 * Declares the options that several commands share and turns their text into fields of the one
 * CommandLine. Each declaration gives CLI11 a function that runs during the parse, writes through
 * a reference into p.cl and throws UsageError for text it cannot take; the parser of the line
 * makes that its error message. Rules that span two options cannot be judged then, so CheckNode
 * runs after the parse and returns a message, empty when all is well. CommandParse keeps what the
 * declarations share: the option names already given and the list of commands.
 */
#include "host/cli/CommonOptions.h"

#include <algorithm>
#include <ctime>

#include "common/QuotedText.h"
#include "common/TimeText.h"
#include "host/monitor/Monitor.h"
#include "link/ModbusClient.h"

namespace kz3 {
namespace {

// Upper limits for the options below: ten minutes a request, 64 jobs, one day a node. Each must
// stay within the nine digits that Decimal reads.
constexpr int kMaxTimeoutMs = 600000;
constexpr int kMaxJobs = 64;
constexpr int kMaxNodeSeconds = 86400;

}  // namespace

void AddHistoryOption(CommandParse& p, CLI::App& to) {
  CommandLine& cl = p.cl;
  p.Value(to, "--history", "FILE", "the history (default ~/.local/share/kz3/history.sqlite)",
          [&cl](const std::string& v) { cl.historyFile = v; });
}

// An empty historyFile stands for an option not given; Value refuses an empty text, so the user
// cannot pass one.
std::string HistoryPath(const CommandLine& cl) {
  return cl.historyFile.empty() ? DefaultHistoryPath() : cl.historyFile;
}

std::optional<std::int64_t> ParseAgeMs(const std::string& text, std::int64_t plainUnitMs,
                                       std::int64_t maxMs) {
  return ParseDurationMs(text, plainUnitMs, maxMs, true);
}

// Tries the text as an age first and as a local date only when that fails. "7d" gives nowMs -
// 604800000; ages are limited to 100 years of 365 days.
std::optional<std::int64_t> ParseWhenMs(const std::string& text, std::int64_t nowMs) {
  if (const auto ms = ParseAgeMs(text, 1000, 100LL * 365 * 86400 * 1000)) return nowMs - *ms;
  return ParseLocalMs(text);
}

// The target is overwritten before the test, so a bad text leaves it without a value when the
// error is thrown.
void TakeWhen(const std::string& name, const std::string& text, std::optional<std::int64_t>& to) {
  to = ParseWhenMs(text, WallMs());
  if (!to)
    throw UsageError(name + " needs \"YYYY-MM-DD[ HH:MM[:SS]]\" or an age (24h, 7d), found " +
                     ShownToken(text));
}

// Takes digits only, so "+5", "-1" and " 5" are refused while "007" gives 7. Nine digits make at
// most 999999999, which fits an int, so stoi cannot overflow.
std::optional<int> Decimal(const std::string& text, int min, int max) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int value = std::stoi(text);
  if (value < min || value > max) return std::nullopt;
  return value;
}

// The lambda copies name and take because CLI11 calls it during the parse, long after this call
// returned. What take itself refers to must live until then.
CLI::Option* CommandParse::Value(CLI::App& to, const std::string& name, const std::string& type,
                                 const std::string& description,
                                 std::function<void(const std::string&)> take) {
  // Taken as a vector with TakeAll so that repeated values reach the lambda and can be refused.
  // given_ goes by name across all commands, which also catches --registry given once before and
  // once after the command.
  CLI::Option* option = to.add_option_function<std::vector<std::string>>(
      name,
      [this, name, take](const std::vector<std::string>& values) {
        // One value an option: a second one would silently win over the first.
        if (values.size() > 1 || !given_.insert(name).second)
          throw UsageError(name + " is given twice; give it once");
        // "--node=" gets here with an empty text; refused, so that an empty field can go on
        // meaning "not given".
        if (values[0].empty()) throw UsageError(name + " needs a value, found an empty one");
        take(values[0]);
      },
      description);
  // An option with a vector would otherwise take the words after its value too; these settings
  // leave them for the command's arguments.
  option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name(type)
      ->expected(1)
      ->allow_extra_args(false);
  return option;
}

CLI::Option* CommandParse::Value(CLI::App& to, const std::string& name,
                                 std::optional<std::string>& target, const std::string& type,
                                 const std::string& description) {
  return Value(to, name, type, description, [&target](const std::string& v) { target = v; });
}

// Without the override setting CLI11 would accept "--force=false"; with it a value is an error,
// which the parser reports as "takes no value".
CLI::Option* CommandParse::Flag(CLI::App& to, const std::string& name, bool& target,
                                const std::string& description) {
  CLI::Option* flag = to.add_flag(name, target, description);
  flag->disable_flag_override();
  return flag;
}

// Extra words are allowed here so that the parser of the line can refuse them itself and name the
// command they followed. An entry without usage gets an empty description.
CLI::App& CommandParse::Command(CLI::App& app, CommandEntry entry) {
  CLI::App& command = *app.add_subcommand(entry.name, entry.usage.empty() ? "" : entry.about);
  command.allow_extras();
  // --help and --registry after the command too; not by falling through to the top, where an
  // option a command does not take would no longer say which command it was.
  Flag(command, "-h,--help", cl.help, "this command's usage and options");
  AddRegistryOption(*this, command);
  CommandLine& line = cl;
  const CommandRunner run = entry.run;
  // Runs when the line names this command, and so chooses what is run. It captures a copy of the
  // runner because entry is moved away below.
  command.callback([&line, run] { line.run = run; });
  // Set before the move, so that the stored entry can tell whether its command was parsed. The
  // reference returned is to CLI11's own object and stays valid while commands grows.
  entry.app = &command;
  commands.push_back(std::move(entry));
  return command;
}

void AddRegistryOption(CommandParse& p, CLI::App& to) {
  p.Value(to, "--registry", p.cl.registry, "PATH",
          "the registry file (else $KZ3_REGISTRY, else the user's)");
}

void AddTimeoutOption(CommandParse& p, CLI::App& to) {
  CommandLine& cl = p.cl;
  p.Value(to, "--timeout", "MS", "how long each request to a node may take (default 1000)",
          [&cl](const std::string& text) {
            const std::optional<int> ms = Decimal(text, 1, kMaxTimeoutMs);
            if (!ms)
              throw UsageError("--timeout needs milliseconds from 1 to " +
                               std::to_string(kMaxTimeoutMs) + ", found \"" + text + "\"");
            cl.node.timeoutMs = *ms;
          });
}

// Neither the URL nor its fit with --state is checked here: the two may come in either order, so
// CheckNode does it once both are known.
void AddNodeOptions(CommandParse& p, CLI::App& to) {
  CommandLine& cl = p.cl;
  p.Value(to, "--node", "URL", "the node: sim (the default) or modbus://HOST[:PORT]/UNIT",
          [&cl](const std::string& url) { cl.node.url = url; });
  AddTimeoutOption(p, to);
  p.Value(to, "--state", cl.node.statePath, "FILE",
          "the simulated node's settings, loaded and kept (--node sim only)");
}

void AddModuleOption(CommandParse& p, CLI::App& to) {
  p.Value(to, "--module", p.cl.node.modulePath, "PATH",
          "use this module instead of the registry's plug-in");
}

void AddTraceOption(CommandParse& p, CLI::App& to) {
  p.Value(to, "--trace", p.cl.trace, "FILE",
          "one JSON object a line for every host call, message box and action");
}

void AddManyNodeOptions(CommandParse& p, CLI::App& to) {
  ManyNodes& many = p.cl.many;
  p.Value(to, "--nodes", "LIST", "a node list FILE or a range modbus://HOST[:PORT]/A-B",
          [&many](const std::string& v) { many.nodes = v; });
  AddJobsOption(p, to);
  p.Value(to, "--report", "FILE", "one row a node: CSV for FILE.csv, JSON Lines for FILE.jsonl",
          [&many](const std::string& v) { many.report = v; });
  AddForceOption(p, to);
  p.Value(to, "--node-timeout", "S", "how long one node may take (default 120)",
          [&many](const std::string& text) {
            const auto n = Decimal(text, 1, kMaxNodeSeconds);
            if (!n)
              throw UsageError("--node-timeout needs seconds from 1 to " +
                               std::to_string(kMaxNodeSeconds) + ", found " + ShownToken(text));
            many.nodeTimeoutS = *n;
          });
}

void AddForceOption(CommandParse& p, CLI::App& to) {
  p.Flag(to, "--force", p.cl.force, "the files written may replace files already there");
}

// Without -j, jobs stays 0 and the command picks its own number; "-j 0" typed by the user is
// refused, as the range starts at 1.
void AddJobsOption(CommandParse& p, CLI::App& to) {
  ManyNodes& many = p.cl.many;
  p.Value(to, "-j", "N", "how many at once", [&many](const std::string& text) {
    const auto n = Decimal(text, 1, kMaxJobs);
    if (!n)
      throw UsageError("-j needs a number from 1 to " + std::to_string(kMaxJobs) + ", found " +
                       ShownToken(text));
    many.jobs = *n;
  });
  // A gateway's serial bus does one request at a time: a second job on it only queues there.
  p.Value(to, "--per-gateway", "N", "how many at once behind one gateway (default 1)",
          [&many](const std::string& text) {
            const auto n = Decimal(text, 1, kMaxJobs);
            if (!n)
              throw UsageError("--per-gateway needs a number from 1 to " +
                               std::to_string(kMaxJobs) + ", found " + ShownToken(text));
            many.perGateway = *n;
          });
}

// A malformed URL is reported before a misplaced --state. "sim" is not a URL and skips the
// parsing.
std::string CheckNode(const CommandLine& cl) {
  std::string why;
  if (cl.node.url != "sim" && !link::ParseNodeUrl(cl.node.url, why)) return why;
  if (cl.node.url != "sim" && cl.node.statePath)
    return "--state is for the simulated node (--node sim), not " + cl.node.url;
  return {};
}

// Empty means no report was asked for. The ending is matched by case, so "out.CSV" is refused.
std::string CheckReport(const std::string& report) {
  if (!report.empty() && !report.ends_with(".csv") && !report.ends_with(".jsonl"))
    return "--report needs a FILE ending in .csv or .jsonl, found " + ShownToken(report);
  return {};
}

// The order of the calls is the order of p.commands, from which the manual's text is made.
void DeclareCommands(CommandParse& p, CLI::App& app) {
  AddRegistryCommands(p, app);
  AddSheetCommands(p, app);
  AddScriptCommand(p, app);
  AddValueCommands(p, app);
  AddSnapshotCommand(p, app);
  AddFleetCommands(p, app);
  AddTrendCommand(p, app);
  AddGetCommand(p, app);
  AddSetCommand(p, app);
  AddCompareCommand(p, app);
  AddClockCommand(p, app);
  AddMonitorCommand(p, app);
  AddHistoryCommand(p, app);
  AddAlarmsCommand(p, app);
}

}  // namespace kz3

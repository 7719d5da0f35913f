// What several commands share on the command line, declared once: the option groups (registry,
// node, plug-in, many nodes), the one way a single-valued option is taken (refused when empty or
// given twice), the checks of numbers and the table of commands.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Result.h"
#include "common/SafeFile.h"
#include "host/cli/Cli.h"

namespace kz3 {

// A usage error of one line, thrown while the line is parsed or checked.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A command as the help, the manual and completion know it.
struct CommandEntry {
  const char* name;
  std::vector<const char*> usage;  // its usage lines, "kz3-host ..." with their notes
  const char* about;               // its paragraph of the manual ("" when the usage says all)
  const char* argument;            // what "needs ..." says when its argument is missing; or null
  // Checks what options alone cannot: one line, or empty.
  std::string (*check)(CommandLine& cl);
  CommandRunner run;
  CLI::App* app = nullptr;
};

// The line being parsed: what is given, and the commands declared on it.
class CommandParse {
 public:
  explicit CommandParse(CommandLine& cl) : cl(cl) {}
  CommandLine& cl;
  std::vector<CommandEntry> commands;

  // An option with one value: refused when empty or given twice (anywhere on the line).
  CLI::Option* Value(CLI::App& to, const std::string& name, std::optional<std::string>& target,
                     const std::string& type, const std::string& description);
  // The same, converted by take (which throws UsageError on a bad value).
  CLI::Option* Value(CLI::App& to, const std::string& name, const std::string& type,
                     const std::string& description, std::function<void(const std::string&)> take);
  CLI::Option* Flag(CLI::App& to, const std::string& name, bool& target,
                    const std::string& description);
  // A command, with -h/--help and --registry, entered in the table.
  CLI::App& Command(CLI::App& app, CommandEntry entry);

 private:
  std::set<std::string> given_;
};

// The option groups.
void AddRegistryOption(CommandParse& p, CLI::App& to);
void AddNodeOptions(CommandParse& p, CLI::App& to);  // --node, --timeout, --state
void AddTimeoutOption(CommandParse& p, CLI::App& to);
void AddModuleOption(CommandParse& p, CLI::App& to);
void AddTraceOption(CommandParse& p, CLI::App& to);
// --nodes, -j, --per-gateway, --report, --node-timeout
void AddManyNodeOptions(CommandParse& p, CLI::App& to);
// -j, --per-gateway
void AddJobsOption(CommandParse& p, CLI::App& to);
// --force: the files a run writes (a report, a table, a chart, a list, a snapshot) may replace
// files already there; without it such a file is refused before anything is done.
void AddForceOption(CommandParse& p, CLI::App& to);
inline Existing OutputExisting(const CommandLine& cl) {
  return cl.force ? Existing::kReplace : Existing::kRefuse;
}

// --history FILE (monitor, history, alarms, open), and the file it names: the user's default
// when not given.
void AddHistoryOption(CommandParse& p, CLI::App& to);
std::string HistoryPath(const CommandLine& cl);
// A length of time: ParseDurationMs's forms, and days ("90d") and years of 365 days ("1y").
std::optional<std::int64_t> ParseAgeMs(const std::string& text, std::int64_t plainUnitMs,
                                       std::int64_t maxMs);
// A moment as Unix milliseconds: local "YYYY-MM-DD[ HH:MM[:SS]]" (or with T), or a duration
// back from nowMs ("90m", "24h", "7d"); nullopt when it is neither.
std::optional<std::int64_t> ParseWhenMs(const std::string& text, std::int64_t nowMs);
// --from, --to, --since: ParseWhenMs from now, or a UsageError naming the option.
void TakeWhen(const std::string& name, const std::string& text, std::optional<std::int64_t>& to);

// A decimal number from min to max, or nullopt.
std::optional<int> Decimal(const std::string& text, int min, int max);
// --node's URL checked, --state only with the simulated node: empty or one line.
std::string CheckNode(const CommandLine& cl);
// --report's file name: empty or one line.
std::string CheckReport(const std::string& report);

// The commands, each declared in a file of its own.
void AddRegistryCommands(CommandParse& p, CLI::App& app);
void AddSheetCommands(CommandParse& p, CLI::App& app);
void AddScriptCommand(CommandParse& p, CLI::App& app);
void AddValueCommands(CommandParse& p, CLI::App& app);
void AddSnapshotCommand(CommandParse& p, CLI::App& app);
void AddFleetCommands(CommandParse& p, CLI::App& app);
void AddTrendCommand(CommandParse& p, CLI::App& app);
void AddGetCommand(CommandParse& p, CLI::App& app);
void AddSetCommand(CommandParse& p, CLI::App& app);
void AddCompareCommand(CommandParse& p, CLI::App& app);
void AddClockCommand(CommandParse& p, CLI::App& app);
void AddMonitorCommand(CommandParse& p, CLI::App& app);
void AddHistoryCommand(CommandParse& p, CLI::App& app);
void AddAlarmsCommand(CommandParse& p, CLI::App& app);

// Every command, declared on app for the line in cl (also for help and completion).
void DeclareCommands(CommandParse& p, CLI::App& app);

}  // namespace kz3

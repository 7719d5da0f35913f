// alarms: the alarm changes the monitor kept, or the alarms active now.
#include "host/cli/CommonOptions.h"
#include "host/cli/Printer.h"

namespace kz3 {

namespace {

// A history that cannot be opened ends the command here with PrintError's status; otherwise the
// status is PrintAlarms's. sinceMs without a value means no --since was given.
int Alarms(const CommandLine& cl, Invocation& run) {
  const AlarmsOptions& m = cl.alarms;
  Result<std::unique_ptr<History>> history = History::OpenForReading(HistoryPath(cl));
  if (!history) return PrintError(history.Failure(), run.err);
  return PrintAlarms(**history, m.sinceMs, m.active, run.out, run.err);
}

// Nothing is left to check after the parse: TakeWhen has already refused a bad --since, and
// --active goes with or without it.
std::string CheckAlarms(CommandLine&) {
  return {};
}

}  // namespace

void AddAlarmsCommand(CommandParse& p, CLI::App& app) {
  AlarmsOptions& m = p.cl.alarms;
  CLI::App& command = p.Command(
      app, {"alarms",
            {"kz3-host [--registry PATH] alarms [--history FILE] [--active] [--since T]",
             "                                               the monitor's alarm changes"},
            R"(alarms   one line an alarm change the monitor kept (--history FILE, default
         ~/.local/share/kz3/history.sqlite), oldest first: local time, raised or cleared, the
         rule, the node (URL and label) and the value that changed it ("-" when none).
         --active: only the alarms raised and not cleared since. --since T: from T on (local
         "YYYY-MM-DD[ HH:MM[:SS]]", or an age back from now: 24h, 7d). Exit 0, or 2 with one
         line.)",
            nullptr,
            CheckAlarms,
            Alarms});
  AddHistoryOption(p, command);
  p.Flag(command, "--active", m.active, "only the alarms active now");
  // An age becomes a fixed moment while the line is parsed: 24h given at noon stores yesterday's
  // noon in sinceMs. The lambda holds a reference into p.cl, which must outlive the parse.
  p.Value(command, "--since", "T", "from this moment on",
          [&m](const std::string& v) { TakeWhen("--since", v, m.sinceMs); });
}

}  // namespace kz3

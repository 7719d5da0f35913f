// history: the monitor's samples of a node or all, as CSV or a chart.
#include "host/cli/CommonOptions.h"
#include "host/cli/Printer.h"
#include "host/desktop/DesktopLibrary.h"

namespace kz3 {
namespace {

// Everything that can be refused cheaply is refused first: the output paths, then the chart
// library, and last the history is opened. PrintHistory does the query and the writing.
int HistoryRun(const CommandLine& cl, Invocation& run) {
  const HistoryOptions& m = cl.history;
  const std::string historyPath = HistoryPath(cl);
  // Both outputs get the same tests, before any sample is read; one that was not asked for is an
  // empty string and is skipped.
  for (const std::string* path : {&m.csv, &m.png}) {
    if (path->empty()) continue;
    // Not even --force writes a table over the history it is read from.
    if (SameFile(*path, historyPath))
      return PrintError(Error{*path + ": the history itself; name another file"}, run.err);
    // The reason comes back as text, and an empty one means that the path can be used.
    if (std::string why = CheckSavable(*path, OutputExisting(cl)); !why.empty())
      return PrintError(Error{why}, run.err);
  }
  DrawChart drawPng;
  // The desktop library is loaded for --png alone, so CSV output works on a machine without it.
  // Otherwise drawPng stays empty, which is allowed because PrintHistory calls it only when it has
  // a PNG path.
  if (!m.png.empty()) {
    std::string why;
    const kz3qt::DesktopEntries* qt = LoadDesktop(why);
    if (!qt) return PrintError(Error{"--png: " + why}, run.err);
    // The pointer is captured by value, since the variable qt is gone once this block ends, while
    // the function is called later from PrintHistory.
    drawPng = [qt](const kz3qt::TrendTable& table, std::string& png) {
      return qt->renderTrendPng(table, png);
    };
  }
  Result<std::unique_ptr<History>> history =
      History::OpenForReading(historyPath);
  if (!history) return PrintError(history.Failure(), run.err);
  // A bound or filter the user left out goes into the query in its unset state, so the defaults
  // are decided by the query and not here.
  const HistoryQuery query{m.node, m.fields, m.fromMs, m.toMs};
  return PrintHistory(**history, query, m.csv, m.png, drawPng, run.out, run.err,
                      OutputExisting(cl));
}

std::string CheckHistory(CommandLine& cl) {
  const HistoryOptions& m = cl.history;
  // Tested only when both ends are given. Equal moments pass, so --from and --to may name the same
  // instant.
  if (m.fromMs && m.toMs && *m.toMs < *m.fromMs) return "--to is before --from";
  // An empty name comes from a line such as --field "", and is refused here before any history is
  // looked for.
  for (const std::string& field : m.fields)
    if (field.empty()) return "--field needs a value, found an empty one";
  return {};
}

}  // namespace

// The callbacks keep a reference to the history options inside p.cl, which therefore has to
// outlive the parsing.
void AddHistoryCommand(CommandParse& p, CLI::App& app) {
  HistoryOptions& m = p.cl.history;
  CLI::App& command = p.Command(
      app,
      {"history",
       {"kz3-host [--registry PATH] history [--history FILE] [--node URL|LABEL] [--field F]... "
        "[--from T] [--to T] [--csv FILE] [--png FILE]",
        "                                               the monitor's samples, as CSV or a chart"},
       R"(history  the samples the monitor kept (--history FILE, default
         ~/.local/share/kz3/history.sqlite): of --node (its URL or label, the label in any case
         or by a part that fits one node only; default every node), of each --field (full or by
         a short form, as get takes it; default all), from --from to --to (local
         "YYYY-MM-DD[ HH:MM[:SS]]", or an age back from now: 24h, 7d). CSV on standard output,
         or --csv FILE: "time,node,label" and a column a field, a row a node and round, empty
         cells where the node did not answer. --png FILE draws one node's samples (needs
         --node and the desktop front end). Exit 0, or 2 with one line.)",
       nullptr,
       CheckHistory,
       HistoryRun});
  AddHistoryOption(p, command);
  p.Value(command, "--node", "URL|LABEL", "one node, by its URL or label",
          [&m](const std::string& v) { m.node = v; });
  // Each --field takes exactly one value and the values add up: "--field A --field B" gives two
  // fields. Without allow_extra_args(false) a vector option would also swallow the words that
  // follow the first value.
  command.add_option("--field", m.fields, "a field, \"PAGE: LABEL\" (repeat it for more)")
      ->type_name("FIELD")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  // Both ends of the span go through TakeWhen, so they accept the same forms; whether they are in
  // order is left to CheckHistory, because the options may come in either order on the line.
  p.Value(command, "--from", "T", "from this moment",
          [&m](const std::string& v) { TakeWhen("--from", v, m.fromMs); });
  p.Value(command, "--to", "T", "up to this moment",
          [&m](const std::string& v) { TakeWhen("--to", v, m.toMs); });
  p.Value(command, "--csv", "FILE", "the samples as CSV",
          [&m](const std::string& v) { m.csv = v; });
  p.Value(command, "--png", "FILE", "one node's samples as a chart",
          [&m](const std::string& v) { m.png = v; });
  AddForceOption(p, command);
}

}  // namespace kz3

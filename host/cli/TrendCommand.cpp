// trend: a node's live values over time, as the sheet shows them.
#include <unistd.h>

#include "clock/Clock.h"
#include "common/TimeText.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/FieldRun.h"
#include "host/cli/Printer.h"
#include "host/desktop/DesktopLibrary.h"

namespace kz3 {
namespace {

// Limits in milliseconds: a sample every 100 ms at the fastest and every hour at the slowest, for
// at most 30 days. 30 * 86400 * 1000 is 2,592,000,000, more than a 32-bit int holds, hence the LL.
constexpr std::int64_t kMinEveryMs = 100;
constexpr std::int64_t kMaxEveryMs = 3600000;
constexpr std::int64_t kMaxTrendMs = 30LL * 86400 * 1000;

// The fields as get and set take them, full or by a short form; the earlier "PAGE/LABEL" is
// taken too, with a note of its name now.
Result<std::vector<std::string>> TrendFieldNames(const CommandLine& cl, const Invocation& run) {
  // Without --field there is nothing to look up, so the simulated node is not started for its
  // field list and the empty list goes on as it is.
  if (cl.trend.fields.empty()) return std::vector<std::string>{};
  const Result<std::vector<FieldInfo>> fields = SimulatedFields(cl, run);
  if (!fields) return fields.Failure();
  std::vector<std::string> given;
  for (const std::string& field : cl.trend.fields) {
    const std::size_t slash = field.find('/');
    // A name is left as given when it has no slash, already has the ": " form, or is known just as
    // it stands. The last test matters for fields with a slash of their own, which would otherwise
    // be rewritten.
    if (slash == std::string::npos || field.find(": ") != std::string::npos ||
        FindField(*fields, field)) {
      given.push_back(field);
      continue;
    }
    std::string now = field;
    // Only the first slash separates page from label: "HVAC actual/Room temperature" becomes "HVAC
    // actual: Room temperature", and a later slash stays part of the label.
    now.replace(slash, 1, ": ");
    const Result<std::size_t> found = FindField(*fields, now);
    if (found) {
      run.err << "kz3-host: note: --field \"" << field << "\" is the earlier form of \""
              << (*fields)[*found].name << "\"\n";
      now = (*fields)[*found].name;
    }
    // A rewritten name that was not found goes on in its new spelling without a note, and
    // FullNames has the last word on it.
    given.push_back(now);
  }
  return FullNames(*fields, given);
}

// On the virtual clock a simulated hour takes a moment; otherwise the node's own time.
int Trend(const CommandLine& cl, Invocation& run) {
  // The names are settled before the clock is switched and the real session opened, so a mistyped
  // field never reaches the node.
  const Result<std::vector<std::string>> names = TrendFieldNames(cl, run);
  if (!names) return PrintError(names.Failure(), run.err);
  // Set before the session is made, so the session runs on the chosen clock from its start. The
  // call is made for real time as well, with false.
  Clock::Instance().UseVirtual(cl.trend.virtualClock);
  HostSession session(run.registryPath, run.registryHint, cl.node);
  if (!session.Ok()) {
    run.err << session.Error() << "\n";
    return kExitUsage;
  }
  // Stays empty without --png; RunTrend calls it only when options.png is set, so the two
  // conditions have to agree.
  DrawChart drawPng;
  if (!cl.trend.png.empty()) {
    std::string why;
    // Loaded before any sampling, so a missing front end is reported at once and not after the
    // whole run.
    const kz3qt::DesktopEntries* qt = LoadDesktop(why);
    if (!qt) {
      run.err << "kz3-host: --png: " << why << "\n";
      return kExitUsage;
    }
    // The pointer is captured by value because qt goes out of scope at the end of this block,
    // while the function is called later from RunTrend.
    drawPng = [qt](const kz3qt::TrendTable& table, std::string& png) {
      return qt->renderTrendPng(table, png);
    };
  }
  // cl is const here, so the full field names and the node's caption go into a copy of the
  // options.
  TrendOptions options = cl.trend;
  options.fields = *names;
  options.node = cl.node.url == "sim" ? "simulated node" : cl.node.url;
  return RunTrend(options, session, drawPng, run.out, run.err, ::isatty(STDOUT_FILENO) == 1,
                  OutputExisting(cl));
}

// A --virtual run starts here unless --start says otherwise: the same stamps on every run.
constexpr const char* kVirtualStart = "2024-03-04 09:00:00";

void TakeStart(const std::string& text, TrendOptions& trend) {
  const std::optional<std::tm> start = ParseLocalTm(text);
  // The full form is 19 characters, 10 for the date, a space and 8 for the time. Text of another
  // length is refused even if ParseLocalTm can read it, so a time without seconds does not pass.
  if (!start || text.size() != 19)
    throw UsageError("--start needs \"YYYY-MM-DD HH:MM:SS\", found \"" + text + "\"");
  trend.start = start;
}

// --every and --for.
void TakeEvery(const std::string& every, TrendOptions& trend) {
  // The 1 makes a plain number count as milliseconds: "2000" is 2000 and "10s" is 10000. The upper
  // limit is applied in the parsing and the lower one here, so "50" is refused.
  const auto ms = ParseDurationMs(every, 1, kMaxEveryMs);
  if (!ms || *ms < kMinEveryMs)
    throw UsageError("--every needs milliseconds from 100 to 3600000, or 10s, 5m, 1h; found \"" +
                     every + "\"");
  trend.everyMs = *ms;
}

void TakeFor(const std::string& length, TrendOptions& trend) {
  // Here a plain number counts as seconds, by the factor of 1000: "90" is 90000 ms. This differs
  // from --every, where the same text would mean 90 ms. A failed parse leaves forMs empty, which
  // is what the test below looks at.
  trend.forMs = ParseDurationMs(length, 1000, kMaxTrendMs);
  if (!trend.forMs)
    throw UsageError(
        "--for needs a duration up to 30 days (90s, 10m, 1h, or plain seconds), found \"" + length +
        "\"");
}

// Checks the options against each other once all are parsed, as they may come in any order. It
// also fills in the default start, so it changes cl as well as judging it.
std::string CheckTrend(CommandLine& cl) {
  if (std::string error = CheckNode(cl); !error.empty()) return error;
  const TrendOptions& trend = cl.trend;
  for (const std::string& field : trend.fields)
    if (field.empty()) return "--field needs a value, found an empty one";
  if (trend.virtualClock && cl.node.url != "sim")
    return "--virtual runs on the simulated node only, not " + cl.node.url;
  // A virtual run has to have an end of its own. Listing the fields takes no samples, so it is let
  // through without one.
  if (trend.virtualClock && !trend.forMs && !trend.listFields) return "--virtual needs --for";
  if (trend.start && !trend.virtualClock)
    return "--start needs --virtual (the node keeps its own time)";
  // trend is a reference to cl.trend, so this fills the same options that were just checked. It
  // comes after the test above and for virtual runs only, so a real-time run keeps start empty.
  if (trend.virtualClock && !trend.start) TakeStart(kVirtualStart, cl.trend);
  return {};
}

}  // namespace

// The options write into p.cl.trend, through references that the parse uses after this function
// has returned, so p has to outlive the parse. Values that need converting go through the Take
// functions, which throw UsageError on bad text.
void AddTrendCommand(CommandParse& p, CLI::App& app) {
  TrendOptions& trend = p.cl.trend;
  CLI::App& command = p.Command(
      app,
      {"trend",
       {"kz3-host [--registry PATH] trend [NODE OPTIONS] [--field \"PAGE: LABEL\"]... [--every MS] "
        "[--for DURATION] [--csv FILE] [--png FILE] [--virtual [--start TIME]] [--list-fields]",
        "                                               live values over time, as the sheet shows "
        "them"},
       R"(trend    opens the pages holding the fields, headless, and leaves them open: their own timers
         refresh them, and every --every (default 2000 ms; plain milliseconds, or 500ms, 10s,
         5m, 1h; 100 ms to 1 h) their texts are taken as numbers. --field names a field by its
         page's caption and its label as "snapshot diff" prints them, "HVAC actual: Temperatures:
         Room temperature", or by a short form as get takes it ("room temperature"; repeat it
         for more); --list-fields lists the live ones. Without
         --field: every live number of "HVAC actual" and "Sensor conf.", and the room lux.
         --for DURATION (90s, 10m, 1h, or plain seconds; up to 30 days) ends it, else Ctrl-C
         does; either way the files are written. --csv FILE: a row a sample, "time" (local ISO
         8601), "seconds" since the start, and a column a field, named PAGE: LABEL (UNIT). --png
         FILE: a chart of 1200 x 800, one plot per unit (needs the desktop front end). A sample
         after a failed call to the node is empty cells: a page keeps its last text then. Rows
         go to standard output too on a terminal, or when neither file is given. --virtual runs
         on the virtual clock against the simulated node's room model (an hour in a moment);
         it needs --for, and its stamps start at --start "YYYY-MM-DD HH:MM:SS" (default
         2024-03-04 09:00:00). Otherwise the clock is real. Exit 0, or 2 with one line (an unknown
         field, a node that cannot be reached, a file that cannot be written).)",
       nullptr,
       CheckTrend,
       Trend});
  // Each --field takes exactly one value and repeats are collected in order. Without
  // allow_extra_args(false), an option bound to a vector would also swallow the words that follow
  // its value.
  command.add_option("--field", trend.fields, "a field, \"PAGE: LABEL\" (repeat it for more)")
      ->type_name("FIELD")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  p.Value(command, "--every", "MS", "how often a sample is taken (default 2000 ms)",
          [&trend](const std::string& v) { TakeEvery(v, trend); });
  p.Value(command, "--for", "DURATION", "how long (default: until Ctrl-C)",
          [&trend](const std::string& v) { TakeFor(v, trend); });
  p.Value(command, "--csv", "FILE", "the samples as CSV",
          [&trend](const std::string& v) { trend.csv = v; });
  AddForceOption(p, command);
  p.Value(command, "--png", "FILE", "the samples as a chart",
          [&trend](const std::string& v) { trend.png = v; });
  p.Flag(command, "--virtual", trend.virtualClock, "on the virtual clock (simulated node only)");
  p.Value(command, "--start", "\"YYYY-MM-DD HH:MM:SS\"",
          "where a --virtual run's time begins (default 2024-03-04 09:00:00)",
          [&trend](const std::string& v) { TakeStart(v, trend); });
  p.Flag(command, "--list-fields", trend.listFields, "the live fields, one a line");
  AddNodeOptions(p, command);
  AddModuleOption(p, command);
}

}  // namespace kz3

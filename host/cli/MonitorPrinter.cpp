// monitor, history and alarms in words: alarm changes and the live summary, the history as CSV
// or a chart, the events as lines.
#include <ctime>
#include <set>

#include "clock/Clock.h"
#include "common/CsvText.h"
#include "common/SafeFile.h"
#include "common/TimeText.h"
#include "host/cli/Printer.h"

namespace kz3 {
namespace {

// While a round goes on, the broker and its commands are tended at most this often.
constexpr std::int64_t kTendInRoundMs = 500;

// "1 alarm", "3 alarms".
std::string Counted(std::size_t n, const std::string& thing) {
  // The plural is made by adding an s, so it suits only words that form it that way; 0 takes the
  // plural too, as in "0 alarms".
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}


// Ten significant digits without trailing zeros: 21.5 stays "21.5" and 800 is "800". The longest
// such text, a negative number with a three-digit exponent, has 17 characters and fits the buffer.
std::string ValueText(std::optional<double> value) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", *value);
  return text;
}

// The label is optional; without one the URL stands alone, with no empty brackets.
std::string NodeText(const std::string& url, const std::string& label) {
  return label.empty() ? url : url + " (" + label + ")";
}

std::string ChangeLine(std::int64_t timeMs, bool raised, const std::string& rule,
                       const std::string& url, const std::string& label,
                       std::optional<double> value) {
  // The space after "raised" brings it to the seven characters of "cleared", so the columns behind
  // it line up.
  return LocalIsoText(timeMs) + " " + (raised ? "raised " : "cleared") + " " + rule + " " +
         NodeText(url, label) + " " + ValueText(value);
}

// "TIME written FIELD=VALUE URL (LABEL) read back TEXT", or refused / not known with why.
std::string CommandText(const CommandEvent& e) {
  // An event without a URL shows its label in that place instead.
  std::string line = LocalIsoText(e.timeMs) + " " + WriteResultName(e.write.result) + " " + e.field +
                     "=" + e.value + " " + (e.url.empty() ? e.label : NodeText(e.url, e.label));
  // A value read back exists only for a write that was carried out; the other results carry a
  // reason instead.
  if (e.write.result == FieldWrite::Result::kWritten)
    return line + " read back " + e.write.readBack;
  return line + ": " + e.write.why;
}

// "23 s", "1.5 s": a round's length.
std::string Seconds(std::int64_t ms) {
  char text[32];
  // Below 10 seconds one decimal is kept, so 1500 ms reads "1.5 s"; from there on whole seconds
  // are enough, and 23000 ms reads "23 s".
  std::snprintf(text, sizeof text, ms < 10000 ? "%.1f s" : "%.0f s", static_cast<double>(ms) / 1000);
  return text;
}

}  // namespace

// Fills a set of callbacks and hands them to RunMonitor, which runs the rounds and calls back.
// They refer to locals of this function, which holds because RunMonitor returns before the
// function does. The publishing and commands pointers may be null; commands are carried out only
// when there is publishing as well.
int RunMonitorLoop(const MonitorOptions& options, Poller& poller, History& history,
                   std::ostream& out, std::ostream& err, bool terminal,
                   MonitorPublishing* publishing, CommandDesk* commands) {
  bool summaryShown = false;
  // The summary has no newline at its end, so whatever is printed next has to wipe it first: \r
  // goes back to the start of the line and \033[K erases to its end. Without a terminal no summary
  // is shown, so these codes are not written.
  const auto clearSummary = [&] {
    if (summaryShown) out << "\r\033[K";
    summaryShown = false;
  };
  MonitorCalls calls;
  // The change goes to the broker first and is then printed. e.node is an index into
  // options.nodes, so that list must keep its order during the run.
  calls.onChange = [&](const AlarmEvent& e) {
    if (publishing) publishing->AlarmChanged(e.node, e.rule, e.raised);
    clearSummary();
    const ListedNode& node = options.nodes[e.node];
    out << ChangeLine(e.timeMs, e.raised, e.rule, node.url, node.label, e.value) << "\n"
        << std::flush;
  };
  // Notices go to the error stream, apart from the alarm lines. The last branch takes each kind
  // not named before it, so a new kind needs its own branch above it.
  calls.onNotice = [&](const MonitorNotice& n) {
    clearSummary();
    using Kind = MonitorNotice::Kind;
    if (n.kind == Kind::kRoundsLate)
      err << "kz3-host: a round took " << Seconds(n.roundMs) << ", longer than the period of "
          << Seconds(options.everyMs)
          << ": rounds follow each other without a pause, less often than asked\n";
    else if (n.kind == Kind::kRoundsOnTime)
      err << "kz3-host: a round took " << Seconds(n.roundMs) << ": rounds keep the period of "
          << Seconds(options.everyMs) << " again\n";
    else if (n.kind == Kind::kWritingAgain)
      err << "kz3-host: the history is written again\n";
    else
      err << "kz3-host: the history cannot be written"
          << (n.kind == Kind::kDiskFull ? " (disk full)" : " (" + n.why + ")")
          << "; alarm changes are kept until it can\n";
  };
  // The broker's state, said once each time it changes (a refused login, an outage, back again).
  std::optional<MqttLink::State> saidState;
  std::string saidWhy, brokerNote;
  // Called only where publishing is not null, as it follows that pointer without a test.
  const auto sayBroker = [&] {
    const MqttLink::State state = publishing->BrokerState();
    const std::string why = publishing->BrokerProblem();
    // An empty saidState equals no state, so the first call always gets past this line. Later
    // calls return here unless the state or its reason has changed, which lets it be called very
    // often without repeating itself.
    if (saidState == state && saidWhy == why) return;
    // A connection that stands at the first look is not worth a line. "Connected" is therefore
    // printed only after some other state came first.
    const bool news = saidState.has_value() || state != MqttLink::State::kConnected;
    saidState = state;
    saidWhy = why;
    using S = MqttLink::State;
    // The note is renewed even when no line is printed, because the summary of each round ends
    // with it. substr(11) drops the date and the separator and leaves the time. That is the time
    // of the change as seen here, since an unchanged state does not get this far.
    brokerNote = state == S::kConnected ? ""
                 : state == S::kRefused ? "; broker refused"
                 : state == S::kLost    ? "; broker away since " + LocalIsoText(WallMs()).substr(11)
                                        : "; broker not answering";
    if (!news) return;
    clearSummary();
    switch (state) {
      case S::kConnected:
        err << "kz3-host: connected to the broker\n";
        break;
      case S::kRefused:
        err << "kz3-host: " << why << "; trying again (the monitor goes on, its events kept)\n";
        break;
      case S::kLost:
        err << "kz3-host: the connection to the broker was lost; reconnecting (the monitor goes on, "
               "its events kept)\n";
        break;
      case S::kNotYet:
        err << "kz3-host: the broker does not answer yet; trying again (the monitor goes on, its "
               "events kept)\n";
        break;
    }
  };
  std::int64_t tendedAt = Clock::Instance().NowMs();  // lives as long as the calls below
  if (publishing) {
    // The monitor's availability and its commands from the start, not from its first round's
    // end: the broker's link and the commands are tended while a round goes on too.
    publishing->Start();
    sayBroker();
    // The link is tended first, then its state is told, and last the commands that came in are
    // carried out, each reported as one line.
    const auto tend = [&] {
      publishing->Tend();
      sayBroker();
      if (!commands) return;
      for (const CommandEvent& e : commands->Carry()) {
        clearSummary();
        out << CommandText(e) << "\n" << std::flush;
      }
    };
    calls.onReadings = [&](const std::vector<NodeReading>& r) { publishing->Readings(r); };
    // tend is captured by copy because it is a local of this block, which has ended when
    // RunMonitor makes its calls. What tend itself refers to belongs to the whole function and is
    // still there.
    calls.onReading = [&, tend](std::size_t node, const NodeReading& r) {
      publishing->Reading(node, r);
      // A reading may arrive many times a second, so the link is tended only when 500 ms have
      // passed: after tending at 1000, a reading at 1400 does nothing more and one at 1500 tends
      // again. The time is noted before the work, so a slow tend counts towards the next gap.
      if (const std::int64_t now = Clock::Instance().NowMs(); now - tendedAt >= kTendInRoundMs) {
        tendedAt = now;
        tend();
      }
    };
    // Between rounds there is no limit of this kind here; RunMonitor decides how often it calls.
    calls.whileWaiting = tend;
  }
  // The health goes to the broker with or without a terminal; the rest of the function is only for
  // the summary line.
  calls.onRound = [&](const RoundView& v) {
    if (publishing) publishing->Health(v);
    if (!terminal) return;
    // A set counts each node once, so two alarms in the same room read "2 alarms on 1 node".
    std::set<std::size_t> alarmed;
    for (const ActiveAlarm& a : v.active) alarmed.insert(a.node);
    // Ends without a newline so that the next round can overwrite it; the flush is what makes it
    // appear, and summaryShown tells clearSummary that there is a line to wipe.
    out << "\r\033[K" << LocalIsoText(v.timeMs) << "  " << v.up << " up, " << v.down << " down, "
        << Counted(v.active.size(), "alarm") << " on " << Counted(alarmed.size(), "node");
    if (v.Late()) out << ", round " << Seconds(v.roundMs) << " of " << Seconds(v.periodMs);
    out << brokerNote << std::flush;
    summaryShown = true;
  };
  // Runs until the monitor ends, so everything that follows is the closing report.
  const Result<MonitorEnd> end = RunMonitor(options, poller, history, calls);
  clearSummary();
  if (!end) return PrintError(end.Failure(), err);
  if (end->unwrittenEvents > 0)
    err << "kz3-host: " << end->unwrittenEvents
        << " alarm changes could not be written to the history (listed above)\n";
  if (terminal) out << "monitor: " << end->rounds << " rounds\n";
  // Asked to publish, and nothing could be: not a monitor that did its work.
  if (publishing && !publishing->EverConnected()) {
    err << "kz3-host: the broker never took the connection (" << publishing->BrokerProblem()
        << "): nothing was published; the rounds are in the history\n";
    return kExitFailed;
  }
  return kExitOk;
}

// With a PNG path the chart comes first, and the CSV is then written only if it has a path too.
// Without a PNG path the CSV always follows, to its file or to the output stream.
int PrintHistory(History& history, const HistoryQuery& query, const std::string& csvPath,
                 const std::string& pngPath, const DrawChart& drawPng, std::ostream& out,
                 std::ostream& err, Existing existing) {
  const Result<std::vector<NodeHistory>> nodes = history.Samples(query);
  if (!nodes) return PrintError(nodes.Failure(), err);
  if (!pngPath.empty()) {
    // This also refuses an empty result, so front() below has a node to return.
    if (nodes->size() != 1)
      return PrintError(Error{"--png draws one node; name it with --node"}, err);
    std::string png;
    // Drawing and saving report in the same way, by a text that is empty on success, and the file
    // is not touched when the drawing failed.
    std::string error = drawPng(nodes->front().Table(), png);
    if (error.empty()) error = SaveFile(pngPath, png, existing);
    if (!error.empty()) return PrintError(Error{error}, err);
    if (csvPath.empty()) return kExitOk;
  }
  std::string csv = "time,node,label";
  // The headings are taken from the first node, so the rows fit them only if the other nodes have
  // the same columns in the same order. With no nodes at all the output is just "time,node,label".
  if (!nodes->empty())
    for (const MonitorColumn& c : nodes->front().columns)
      csv += "," + CsvQuoted(c.unit.empty() ? c.name : c.name + " (" + c.unit + ")");
  csv += "\n";
  for (const NodeHistory& node : *nodes) {
    for (const kz3qt::TrendRow& row : node.Table().rows) {
      csv += row.time + "," + CsvQuoted(node.url) + "," + CsvQuoted(node.label);
      // A missing value has to be an empty cell, not the "-" ValueText gives for one, so that
      // readers of the CSV see no text among numbers: 21.5, none and 40 become ",21.5,,40".
      for (const std::optional<double>& v : row.values) csv += "," + (v ? ValueText(v) : "");
      csv += "\n";
    }
  }
  if (csvPath.empty()) {
    out << csv;
    return kExitOk;
  }
  if (std::string error = SaveFile(csvPath, csv, existing); !error.empty())
    return PrintError(Error{error}, err);
  return kExitOk;
}

// Prints the events in the order the history returns them, in the same form as the lines of a
// running monitor.
int PrintAlarms(History& history, std::optional<std::int64_t> sinceMs, bool activeOnly,
                std::ostream& out, std::ostream& err) {
  const Result<std::vector<StoredEvent>> events = history.Events(sinceMs, activeOnly);
  if (!events) return PrintError(events.Failure(), err);
  // An empty answer is put into words only when active alarms were asked for; otherwise no events
  // give no output. Both end with success.
  if (activeOnly && events->empty()) out << "no active alarms\n";
  for (const StoredEvent& e : *events)
    out << ChangeLine(e.timeMs, e.raised, e.rule, e.url, e.label, e.value) << "\n";
  return kExitOk;
}

}  // namespace kz3

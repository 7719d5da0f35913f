#include "host/monitor/Monitor.h"

#include <chrono>
#include <ctime>
#include <map>

#include "clock/Clock.h"
#include "host/session/StopSignals.h"
#include "host/trend/Trend.h"

namespace kz3 {
namespace {

constexpr std::int64_t kThinEveryMs = 3600 * 1000;

std::vector<MonitorColumn> FieldsOf(const Poller& poller) {
  std::vector<MonitorColumn> fields = poller.Fields();
  if (fields.empty())
    for (const std::string& name : MonitorFieldNames()) fields.push_back({name, ""});
  return fields;
}

}  // namespace

std::int64_t WallMs() {
  const Clock& clock = Clock::Instance();
  if (!clock.IsVirtual())
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  std::tm local = clock.LocalTime();
  return static_cast<std::int64_t>(std::mktime(&local)) * 1000 + clock.NowMs() % 1000;
}

Result<MonitorEnd> RunMonitor(const MonitorOptions& options, Poller& poller, History& history,
                              const MonitorCalls& calls) {
  bool unitsKnown = false;
  if (Result<Done> r = history.Register(options.nodes, FieldsOf(poller)); !r) return r.Failure();
  AlarmBook alarms(options.rules, options.nodes.size());
  // Alarms active when the monitor last stopped stay raised: none is raised twice.
  Result<std::vector<StoredEvent>> active = history.Events(std::nullopt, true);
  if (!active) return active.Failure();
  std::map<std::string, std::size_t> byUrl;
  for (std::size_t i = 0; i < options.nodes.size(); ++i) byUrl[options.nodes[i].url] = i;
  for (const StoredEvent& e : *active)
    if (auto at = byUrl.find(e.url); at != byUrl.end())
      alarms.Restore(at->second, e.rule, e.timeMs);

  const StopSignals stop;
  MonitorEnd end;
  std::vector<AlarmEvent> held;  // changes not yet in the history
  bool failing = false;
  auto failingKind = MonitorNotice::Kind::kWriteFailed;
  std::optional<std::int64_t> thinnedAt;  // none yet: the first round thins
  bool late = false;
  if (calls.onReading) poller.OnEachReading(calls.onReading);
  const std::int64_t start = Clock::Instance().NowMs();
  for (std::int64_t due = start;;) {
    if (options.forMs && due - start >= *options.forMs) break;
    if (calls.beforeRound) calls.beforeRound(end.rounds);
    if (due > start) {
      // A late round is followed at once by the next, with no wait: what is tended while
      // waiting (the broker's acknowledgements, its commands) is tended once all the same.
      if (calls.whileWaiting && Clock::Instance().NowMs() >= due) calls.whileWaiting();
      WaitUntil(due, calls.whileWaiting);
    }
    if (StopSignals::Requested() != 0) break;
    const std::int64_t wall = WallMs();
    const std::int64_t roundStart = Clock::Instance().NowMs();
    const std::vector<NodeReading> readings = poller.Poll();
    const std::int64_t roundMs = Clock::Instance().NowMs() - roundStart;
    // A round cut short by a stop is not a round: its unread nodes did not fail.
    if (StopSignals::Requested() != 0) break;
    ++end.rounds;
    if (!unitsKnown && !poller.Fields().empty()) {
      unitsKnown = history.Register(options.nodes, poller.Fields()).Ok();
    }
    if (calls.onReadings) calls.onReadings(readings);
    HistoryRound round{wall, {}, alarms.Round(wall, readings)};
    RoundView view{wall, 0, 0, alarms.Active(), roundMs, options.everyMs};
    // Said once when rounds start to run late, and once when they fit the period again.
    if (view.Late() != late) {
      late = view.Late();
      if (calls.onNotice)
        calls.onNotice({late ? MonitorNotice::Kind::kRoundsLate : MonitorNotice::Kind::kRoundsOnTime,
                        "", 0, roundMs});
    }
    for (const NodeReading& r : readings) {
      round.values.push_back(r.values);
      ++(r.ok ? view.up : view.down);
    }
    if (calls.onChange)
      for (const AlarmEvent& e : round.events) calls.onChange(e);
    round.events.insert(round.events.begin(), held.begin(), held.end());
    const WriteResult written = history.WriteRound(round);
    if (written.outcome == WriteOutcome::kWritten) {
      held.clear();
      if (failing && calls.onNotice) calls.onNotice({MonitorNotice::Kind::kWritingAgain, "", 0, 0});
      failing = false;
    } else {
      // The samples of this round are lost; its alarm changes wait for the next write.
      held = std::move(round.events);
      const auto kind = written.outcome == WriteOutcome::kDiskFull
                            ? MonitorNotice::Kind::kDiskFull
                            : MonitorNotice::Kind::kWriteFailed;
      if ((!failing || failingKind != kind) && calls.onNotice)
        calls.onNotice({kind, written.why, held.size(), 0});
      failing = true;
      failingKind = kind;
    }
    if (calls.onRound) calls.onRound(view);
    if (!failing && (!thinnedAt || wall - *thinnedAt >= kThinEveryMs)) {
      if (history.Thin(wall, options.keepMs)) thinnedAt = wall;
    }
    // A round that ran past its period makes the next one late, never two at once.
    const std::int64_t now = Clock::Instance().NowMs();
    due = start + ((now - start) / options.everyMs + 1) * options.everyMs;
  }
  end.signal = StopSignals::Requested();
  end.unwrittenEvents = held.size();
  return end;
}

}  // namespace kz3

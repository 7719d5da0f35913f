// The monitor's loop: a round of every node each period, its alarm changes judged, both written
// to the history in one transaction; until its time is up or a stop signal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "host/monitor/Alarms.h"
#include "host/monitor/History.h"
#include "host/monitor/Poller.h"

namespace kz3 {

inline constexpr std::int64_t kDay = 86400LL * 1000;

struct MonitorOptions {
  std::vector<ListedNode> nodes;
  std::int64_t everyMs = 10000;
  std::optional<std::int64_t> forMs;  // none: until a stop signal
  std::int64_t keepMs = 365 * kDay;   // samples older than this are thinned
  AlarmRules rules;
};

// What the monitor has to say about its history file.
struct MonitorNotice {
  enum class Kind {
    kDiskFull,
    kWriteFailed,
    kWritingAgain,
    kRoundsLate,    // a round took longer than the period: the next ones follow without a pause
    kRoundsOnTime,  // a round fits the period again
  } kind;
  std::string why;
  std::size_t heldEvents = 0;  // alarm changes kept in memory meanwhile
  std::int64_t roundMs = 0;    // kRoundsLate, kRoundsOnTime: how long the round took
};

// After each round: when, how many nodes answered, and the alarms active now.
struct RoundView {
  std::int64_t timeMs = 0;
  int up = 0, down = 0;
  std::vector<ActiveAlarm> active;
  std::int64_t roundMs = 0;   // how long the nodes took to read
  std::int64_t periodMs = 0;  // the period asked for: a longer round makes the next one late
  bool Late() const { return roundMs > periodMs; }
};

struct MonitorCalls {
  std::function<void(const RoundView&)> onRound;
  std::function<void(const AlarmEvent&)> onChange;
  std::function<void(const MonitorNotice&)> onNotice;
  // Between rounds, before the next one is due (tests change simulated nodes here).
  std::function<void(int round)> beforeRound;
  // Each node's reading of a round, in the list's order (the values the history gets).
  std::function<void(const std::vector<NodeReading>&)> onReadings;
  // Each node's reading as soon as it is final, while the round goes on.
  Poller::EachReading onReading;
  // Now and then while waiting for the next round (the broker's link is tended here).
  std::function<void()> whileWaiting;
};

struct MonitorEnd {
  int rounds = 0;
  int signal = 0;                   // the stop signal that ended it, 0 when its time was up
  std::size_t unwrittenEvents = 0;  // alarm changes the history could not take
};

// Wall-clock time in Unix milliseconds; on the virtual clock its local time moved on by the
// virtual milliseconds.
std::int64_t WallMs();

Result<MonitorEnd> RunMonitor(const MonitorOptions& options, Poller& poller, History& history,
                              const MonitorCalls& calls);

}  // namespace kz3

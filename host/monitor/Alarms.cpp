/*
 * Turns rounds of node readings into alarm events, raised and cleared once each, from state kept
 * per node and rule. Round counts failed reads for the unreachable rule itself; for the three
 * timed rules it works out whether the value is beyond the threshold or back inside it, and Judge
 * moves the state from idle through pending to active. Rules are addressed by their index in
 * kAlarmRules, written as plain 0 to 3 here, so that order must not change alone. Restore belongs
 * before the first Round, or an old alarm may be raised again.
 */
#include "host/monitor/Alarms.h"

#include <algorithm>

namespace kz3 {
namespace {

constexpr int kRuleCount = static_cast<int>(std::size(kAlarmRules));

int RuleIndex(const std::string& rule) {
  for (int i = 0; i < kRuleCount; ++i)
    if (rule == kAlarmRules[i]) return i;
  return -1;
}

}  // namespace

AlarmBook::AlarmBook(AlarmRules rules, std::size_t nodes) : rules_(rules), nodes_(nodes) {}

void AlarmBook::Restore(std::size_t node, const std::string& rule, std::int64_t sinceMs) {
  const int i = RuleIndex(rule);
  // A stored alarm for a node or rule that does not exist now is dropped.
  if (node >= nodes_.size() || i < 0) return;
  State& state = nodes_[node].rules[i];
  state.active = true;
  state.activeSinceMs = sinceMs;
  // Still unreachable after a restart: the count goes on from the threshold, not from zero.
  if (i == 0) nodes_[node].failedRounds = rules_.unreachable.rounds;
}

void AlarmBook::Judge(std::int64_t timeMs, std::size_t node, int rule, std::optional<bool> beyond,
                      bool back, std::optional<double> value, std::int64_t forMs,
                      std::vector<AlarmEvent>& events) {
  State& s = nodes_[node].rules[rule];
  // Pending time keeps running across the gap: beyond at minute 0, no value at 5 and beyond at 15
  // raises a 15-minute rule.
  if (!beyond) return;  // no value this round: nothing is known either way
  if (s.active) {
    s.value = value;
    // A value between the two thresholds leaves the alarm active, so one hovering at the limit
    // does not raise and clear in turn.
    if (back) {
      s.active = false;
      // Without this the next excursion would count from the old start and be raised at once.
      s.pendingSinceMs.reset();
      events.push_back({timeMs, node, kAlarmRules[rule], false, value});
    }
    return;
  }
  if (!*beyond) {
    s.pendingSinceMs.reset();
    return;
  }
  if (!s.pendingSinceMs) s.pendingSinceMs = timeMs;
  if (timeMs - *s.pendingSinceMs >= forMs) {
    s.active = true;
    s.activeSinceMs = timeMs;
    s.value = value;
    events.push_back({timeMs, node, kAlarmRules[rule], true, value});
  }
}

std::vector<AlarmEvent> AlarmBook::Round(std::int64_t timeMs,
                                         const std::vector<NodeReading>& readings) {
  std::vector<AlarmEvent> events;
  for (std::size_t n = 0; n < readings.size() && n < nodes_.size(); ++n) {
    const NodeReading& r = readings[n];
    NodeState& node = nodes_[n];
    if (rules_.unreachable.enabled) {
      State& s = node.rules[0];
      node.failedRounds = r.ok ? 0 : node.failedRounds + 1;
      // Testing s.active keeps a node that stays down from raising the alarm every round.
      if (!r.ok && !s.active && node.failedRounds >= rules_.unreachable.rounds) {
        s = {true, std::nullopt, timeMs, node.failedRounds};
        events.push_back({timeMs, n, kRuleUnreachable, true, double(node.failedRounds)});
      } else if (r.ok && s.active) {
        s.active = false;
        events.push_back({timeMs, n, kRuleUnreachable, false, std::nullopt});
      }
    }
    // A failed read gives no values, so the timed rules of an unreachable node hold their state.
    const auto field = [&r](MonitorField f) -> std::optional<double> {
      const auto at = static_cast<std::size_t>(f);
      return r.ok && at < r.values.size() ? r.values[at] : std::nullopt;
    };
    if (const auto& t = rules_.roomTemperature; t.enabled) {
      const auto room = field(MonitorField::kRoom);
      const auto heat = field(MonitorField::kHeating);
      const auto cool = field(MonitorField::kCooling);
      std::optional<bool> beyond;
      bool back = false;
      if (room && heat && cool) {
        // Distance outside the heating to cooling band, negative within it. With 20 and 24, a room
        // at 17.5 is off by 2.5, beyond the default 2; it clears from 18.5 up, where off is 1.5.
        const double off = std::max(*heat - *room, *room - *cool);
        beyond = off > t.kelvin;
        back = off <= t.kelvin - t.hysteresis;
      }
      Judge(timeMs, n, 1, beyond, back, room, t.forMs, events);
    }
    if (const auto& c = rules_.co2; c.enabled) {
      const auto level = field(MonitorField::kCo2);
      const auto setpoint = field(MonitorField::kCo2Setpoint);
      std::optional<bool> beyond;
      bool back = false;
      if (level && setpoint) {
        // With a setpoint of 800 and the defaults, it is beyond above 1000 and back at 950 or
        // less.
        beyond = *level - *setpoint > c.ppm;
        back = *level - *setpoint <= c.ppm - c.hysteresis;
      }
      Judge(timeMs, n, 2, beyond, back, level, c.forMs, events);
    }
    if (const auto& h = rules_.humidity; h.enabled) {
      const auto rh = field(MonitorField::kHumidity);
      std::optional<bool> beyond;
      bool back = false;
      if (rh) {
        beyond = *rh < h.low || *rh > h.high;
        back = *rh >= h.low + h.hysteresis && *rh <= h.high - h.hysteresis;
      }
      Judge(timeMs, n, 3, beyond, back, rh, h.forMs, events);
    }
  }
  return events;
}

std::vector<ActiveAlarm> AlarmBook::Active() const {
  std::vector<ActiveAlarm> active;
  for (std::size_t n = 0; n < nodes_.size(); ++n)
    for (int i = 0; i < kRuleCount; ++i)
      if (const State& s = nodes_[n].rules[i]; s.active)
        active.push_back({n, kAlarmRules[i], s.activeSinceMs, s.value});
  return active;
}

}  // namespace kz3

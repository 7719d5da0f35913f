// The monitor's alarms: built-in rules over the live fields of each node, with thresholds from
// a rules file. An alarm is raised once when its condition has held for the rule's time, and
// cleared once when its value is back inside the threshold by the hysteresis.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "host/monitor/History.h"
#include "host/monitor/Poller.h"
#include "host/sheet/FieldAccess.h"

namespace kz3 {

inline constexpr std::int64_t kMinute = 60 * 1000;

struct AlarmRules {
  struct Unreachable {
    bool enabled = true;
    int rounds = 3;  // failed rounds in a row
  } unreachable;
  // Below the heating setpoint or above the cooling setpoint by more than kelvin.
  struct RoomTemperature {
    bool enabled = true;
    double kelvin = 2, hysteresis = 0.5;
    std::int64_t forMs = 15 * kMinute;
  } roomTemperature;
  // Above the node's CO2 setpoint by more than ppm.
  struct Co2 {
    bool enabled = true;
    double ppm = 200, hysteresis = 50;
    std::int64_t forMs = 15 * kMinute;
  } co2;
  // Outside low..high %RH.
  struct Humidity {
    bool enabled = true;
    double low = 30, high = 70, hysteresis = 3;
    std::int64_t forMs = 15 * kMinute;
  } humidity;
  // The fields commands from the broker may write ("mqtt-commands": {"writable": [...]}), as
  // given, with the line each is on.
  struct Writable {
    std::string name;
    int line = 1;
  };
  std::vector<Writable> writable;
};

inline constexpr const char* kRuleUnreachable = "unreachable";
inline constexpr const char* kRuleRoomTemperature = "room-temperature";
inline constexpr const char* kRuleCo2 = "co2";
inline constexpr const char* kRuleHumidity = "humidity";
// Not a rule: the rules file's key of the fields the broker may write.
inline constexpr const char* kMqttCommands = "mqtt-commands";
// Every rule, in the order the alarm book keeps them.
inline constexpr const char* kAlarmRules[] = {kRuleUnreachable, kRuleRoomTemperature, kRuleCo2,
                                              kRuleHumidity};

// The rules of a file (JSON, see docs/monitoring.md): the defaults for what it leaves out. An
// error (exit 2) of one line "FILE:LINE: ..." for anything it cannot mean.
Result<AlarmRules> LoadAlarmRules(const std::string& path);
Result<AlarmRules> ParseAlarmRules(const std::string& text, const std::string& name);
// The writable fields' full names, each checked against the sheet's fields: one it does not have,
// or one that cannot be written (a live value, a page without Write), is "FILE:LINE: ..." (exit
// 2). name is the rules file's, as LoadAlarmRules was given it.
Result<std::vector<std::string>> WritableFields(const AlarmRules& rules,
                                                const std::vector<FieldInfo>& fields,
                                                const std::string& name);

struct ActiveAlarm {
  std::size_t node = 0;
  std::string rule;
  std::int64_t sinceMs = 0;
  std::optional<double> value;
};

// The alarm state of every monitored node, fed one round at a time.
class AlarmBook {
 public:
  AlarmBook(AlarmRules rules, std::size_t nodes);

  // An alarm that was active when the monitor last stopped: it is not raised a second time.
  void Restore(std::size_t node, const std::string& rule, std::int64_t sinceMs);
  // The changes this round brings, in node order.
  std::vector<AlarmEvent> Round(std::int64_t timeMs, const std::vector<NodeReading>& readings);
  std::vector<ActiveAlarm> Active() const;

 private:
  struct State {
    bool active = false;
    std::optional<std::int64_t> pendingSinceMs;  // the condition has held since
    std::int64_t activeSinceMs = 0;
    std::optional<double> value;
  };
  struct NodeState {
    int failedRounds = 0;
    State rules[std::size(kAlarmRules)];
  };
  // How far a node is from raising or clearing one timed rule.
  void Judge(std::int64_t timeMs, std::size_t node, int rule, std::optional<bool> beyond, bool back,
             std::optional<double> value, std::int64_t forMs, std::vector<AlarmEvent>& events);

  AlarmRules rules_;
  std::vector<NodeState> nodes_;
};

}  // namespace kz3

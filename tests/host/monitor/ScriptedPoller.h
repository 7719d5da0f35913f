// A poller that reaches no node: each round's readings come from a script, for tests of what the
// monitor makes of rounds (alarms, history) over days of the virtual clock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/monitor/Poller.h"

namespace kz3::test {

class ScriptedPoller : public Poller {
 public:
  using Script = std::function<NodeReading(int round, std::size_t node)>;
  ScriptedPoller(std::size_t nodes, int firstRound, Script script)
      : nodes_(nodes), round_(firstRound), script_(std::move(script)) {}

  // The units the pages show, so that a chart of a scripted history reads as a real one.
  std::vector<MonitorColumn> Fields() const override {
    static const char* const kUnits[] = {"°C", "°C", "°C", "ppm", "ppm", "%", "lux", ""};
    std::vector<MonitorColumn> fields;
    for (std::size_t f = 0; f < MonitorFieldNames().size(); ++f)
      fields.push_back({MonitorFieldNames()[f], f < std::size(kUnits) ? kUnits[f] : ""});
    return fields;
  }

  std::vector<NodeReading> Poll() override {
    std::vector<NodeReading> readings;
    for (std::size_t n = 0; n < nodes_; ++n) {
      readings.push_back(script_(round_, n));
      Tell(n, readings.back());
    }
    ++round_;
    return readings;
  }

 private:
  std::size_t nodes_;
  int round_;
  Script script_;
};

}  // namespace kz3::test

// Moves a node's live values the way a real room would: presence comes and goes with the
// schedule, lights ramp toward their lux target, daylight follows the node's clock, and the
// room's temperature, humidity and CO2 answer the heating, cooling and ventilation.
#pragma once

#include <array>
#include <cstdint>

#include "node/NodeCatalogue.h"

namespace kz3 {

class RoomModel {
 public:
  // Moves the live values by `seconds` of the node's life, one second at a time. Settings are
  // only read. The same sequence of calls from the same values gives the same result.
  void Advance(NodeValues& values, std::int64_t seconds);

  // A light's counter was set afresh (light 0, 1 or 2): its part-hour starts again.
  void RestartRunningHours(int light);

 private:
  void Tick(NodeValues& values);
  void MoveLights(NodeValues& values, bool occupied);
  void MoveClimate(NodeValues& values, bool occupied);
  void CountRunningHours(NodeValues& values, std::int64_t seconds);
  // Moves a 16-bit live value by a real amount of raw steps, carrying the fraction to the next
  // tick so that slow drifts add up.
  void Drift(NodeValues& values, int index, double change, int low, int high);
  double Random();  // in [0, 1)
  double Noise() { return 2 * Random() - 1; }

  std::uint64_t random_ = 0x934B5A335F31452EULL;
  std::array<std::int64_t, 3> onSeconds_{};  // of the hour not yet counted
  std::array<double, kNodeValueCount> carry_{};
};

}  // namespace kz3

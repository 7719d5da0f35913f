// The values a KZ3_1E node holds: index, length and kind of each, and the factory content.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kz3 {

inline constexpr int kNodeValueCount = 60;       // indices 0 to 59
inline constexpr int kLongestNodeValue = 31;     // no value is longer
inline constexpr std::size_t kNodeNameMax = 50;  // bytes of the node's name

enum class ValueKind {
  kLive,     // the node fills it; never written from outside
  kSetting,  // written from outside and kept through power loss
  kCommand,  // written from outside to make the node act; not kept
};

struct NodeValueInfo {
  int index;
  int length;
  ValueKind kind;
};

// Every value the node has, in index order.
std::span<const NodeValueInfo> NodeCatalogue();

// nullptr when the node has no value with this index.
const NodeValueInfo* FindNodeValue(int index);

// The bytes of every value, by index; an index the node does not have holds an empty vector.
using NodeValues = std::array<std::vector<std::uint8_t>, kNodeValueCount>;

// What a node holds when it leaves the factory.
NodeValues FactoryValues();

// Indices of the values the node itself acts on.
namespace node_value {
inline constexpr int kLight2Level = 0;
inline constexpr int kClockSet = 2;
inline constexpr int kLight1Level = 7;
inline constexpr int kLight3Level = 9;
inline constexpr int kPresenceHoldTime = 10;
inline constexpr int kPresenceQuietTime = 11;
inline constexpr int kPresenceRemaining = 15;
inline constexpr int kClock = 16;
inline constexpr int kExternalLux = 17;
inline constexpr int kHoliday = 18;
inline constexpr int kSchedule = 19;
inline constexpr int kSettings = 20;
inline constexpr int kRoomState = 21;
inline constexpr int kFireAlarmReset = 25;
inline constexpr int kCurtainOutletSpare = 26;
inline constexpr int kCurtainLevel = 31;
inline constexpr int kHumidityOffset = 32;
inline constexpr int kRoomLux = 34;
inline constexpr int kTemperatureOffset = 39;
inline constexpr int kRoomTemperature = 40;
inline constexpr int kHeatMin = 41;
inline constexpr int kWindow = 42;
inline constexpr int kCo2 = 43;
inline constexpr int kDewPoint = 44;
inline constexpr int kHumidity = 45;
inline constexpr int kClimate = 46;
inline constexpr int kTiming = 48;
inline constexpr int kDuctHeatLoss = 50;
inline constexpr int kDuctInlet = 51;
inline constexpr int kCo2Setpoint = 52;
inline constexpr int kNightMode = 53;
inline constexpr int kTemperatureSetpoints = 54;
inline constexpr int kSwitches = 55;
inline constexpr int kHeatingDeadBand = 56;
inline constexpr int kWarmUpTime = 57;
inline constexpr int kCoolingTime = 58;
inline constexpr int kHeatingTime = 59;
}  // namespace node_value

// Byte offsets within value 20, the settings record.
namespace settings_byte {
inline constexpr int kRampTime = 13;
inline constexpr int kRunningHoursReset = 14;
inline constexpr int kMinLuxLevel = 15;
inline constexpr int kLight2Difference = 16;
inline constexpr int kSwitchBits = 17;
inline constexpr int kMaxLuxLevel = 18;
inline constexpr int kLight1Override = 0;
inline constexpr int kLight2Override = 6;
inline constexpr int kHeatOverrideLevel = 21;
inline constexpr int kHeatOverrideMode = 22;
inline constexpr int kVentilationOverrideLevel = 23;
inline constexpr int kVentilationOverrideMode = 24;
inline constexpr int kCoolOverrideLevel = 25;
inline constexpr int kCoolOverrideMode = 26;
inline constexpr int kMinValveUnoccupied = 27;
inline constexpr int kMinValveOccupied = 30;
}  // namespace settings_byte

// Byte offsets within value 48, the timing record.
namespace timing_byte {
inline constexpr int kLight3LuxSetpoint = 3;
inline constexpr int kRunningHoursInitial = 11;
inline constexpr int kCurtainTopDownTime = 23;
inline constexpr int kLuxSetpointDay = 25;
inline constexpr int kLuxSetpointNight = 27;
}  // namespace timing_byte

// Byte offsets within value 46, the climate and running-hours record.
namespace climate_byte {
inline constexpr int kHeatingOutput = 5;
inline constexpr int kVentilationOutput = 7;
inline constexpr int kCoolingOutput = 9;
inline constexpr int kHeatingSetpoint = 13;
inline constexpr int kCoolingSetpoint = 15;
inline constexpr int kRunningHours = 21;  // lights 1, 2, 3 at 21, 23, 25
}  // namespace climate_byte

// Byte offsets within value 54, the temperature setpoints.
namespace setpoint_byte {
inline constexpr int kCoolingOccupied = 0;
inline constexpr int kCoolingUnoccupied = 4;
inline constexpr int kHeatingOccupied = 6;
inline constexpr int kHeatingUnoccupied = 10;
}  // namespace setpoint_byte

}  // namespace kz3

#pragma once
// The plug-in's whole knowledge of the node: every value by index, with its length, kind and the
// layout of its bytes. Pages bind controls to fields by value, offset and mask, in the notation
// V48[25] (byte 25 of value 48, the high byte of a 16-bit field) and Bit(55, 1, 0x40).
#include <span>
#include <stdexcept>

#include "com/Types.h"

// How a field's bytes read and write; each names a decoder/encoder pair of the codecs.
enum class Encoding {
  LevelByte,        // 0.5 % per count: DecodeU8x05 / EncodeX2
  TenthsByte,       // 0.1 s per count: DecodeU8x01 / EncodeX10
  SignedByte,       // DecodeS8 / EncodeInt
  CodeByte,         // a small enumeration: DecodeS8, written as a constant
  TimeWord,         // tenths of a second, shown whole: DecodeU16Div10 / EncodeX10Hi + EncodeX10
  TemperatureWord,  // hundredths of a degree: DecodeS16x001 / EncodeX100Hi + EncodeX100
  FinePercentWord,  // 0.005 %: DecodeS16x0005 / EncodeX200Hi + EncodeX200
  PlainWord,        // lux, ppm, minutes, hours: DecodeU16 / EncodeIntHi + EncodeInt
  WholeHundredthsWord,  // whole degrees held in hundredths: DecodeU16x001 / EncodeInt100Hi + EncodeInt100
  Bits,             // one switch bit, by mask
  Raw,              // bytes the plug-in carries unchanged
};

constexpr int Width(Encoding e) {
  switch (e) {
    case Encoding::TimeWord:
    case Encoding::TemperatureWord:
    case Encoding::FinePercentWord:
    case Encoding::PlainWord:
    case Encoding::WholeHundredthsWord:
      return 2;
    default:
      return 1;
  }
}

// Pages are named by their dialog template, which is also their tab caption string.
namespace owner {
constexpr int kNone = 0;  // preserved by every write, owned by no page
constexpr int kLighting = 200, kLight12 = 201, kLight3 = 202, kPir = 203, kRunningHours = 204,
              kNightLight = 205, kCurtainOutlet = 206, kLightOverride = 207, kScenarios = 208,
              kRoomConf = 209, kSensorConf = 210, kHvacActual = 211, kHvacConf = 212,
              kHvacSetpt = 213, kHvacOverride = 214, kWarmUp = 215, kCalender = 216,
              kSetTime = 217, kNodeInformation = 218;
}  // namespace owner

enum class ValueKind { Live, Setting, Command };

struct ValueInfo {
  int index;
  int length;  // bytes written, or for values only read the bytes the pages use
  ValueKind kind;
  const char* content;
};

struct Field {
  int value;
  int offset;  // the first (high) byte of a 16-bit field
  Encoding encoding;
  BYTE mask;   // switch bits only
  int owner;
  const char* name;
};

namespace catalogue {
using enum Encoding;
using namespace owner;

inline constexpr ValueInfo kValues[] = {
    {0, 1, ValueKind::Live, "light 2 actual level"},
    {2, 7, ValueKind::Command, "clock to set in the node"},
    {7, 1, ValueKind::Live, "light 1 actual level"},
    {9, 1, ValueKind::Live, "light 3 actual level"},
    {10, 2, ValueKind::Setting, "presence hold time"},
    {11, 2, ValueKind::Setting, "presence quiet time"},
    {15, 2, ValueKind::Live, "presence time remaining"},
    {16, 7, ValueKind::Live, "the node's clock"},
    {17, 2, ValueKind::Live, "external lux level"},
    {18, 1, ValueKind::Live, "holiday state"},
    {19, 31, ValueKind::Setting, "weekly schedule"},
    {20, 31, ValueKind::Setting, "settings record"},
    {21, 1, ValueKind::Live, "room state"},
    {25, 2, ValueKind::Command, "fire-alarm reset"},
    {26, 2, ValueKind::Setting, "carried unchanged"},
    {31, 1, ValueKind::Live, "curtain actual level"},
    {32, 2, ValueKind::Setting, "humidity offset"},
    {34, 2, ValueKind::Live, "room lux level"},
    {39, 2, ValueKind::Setting, "temperature offset"},
    {40, 2, ValueKind::Live, "room temperature"},
    {41, 2, ValueKind::Setting, "minimum heating level"},
    {42, 2, ValueKind::Live, "window state"},
    {43, 2, ValueKind::Live, "CO2 level"},
    {44, 2, ValueKind::Live, "dew point"},
    {45, 2, ValueKind::Live, "relative humidity"},
    {46, 27, ValueKind::Live, "climate and running-hours record"},
    {48, 31, ValueKind::Setting, "timing record"},
    {50, 2, ValueKind::Setting, "heat loss in the duct"},
    {51, 2, ValueKind::Live, "duct inlet temperature"},
    {52, 2, ValueKind::Setting, "CO2 setpoint"},
    {53, 2, ValueKind::Live, "night-light mode"},
    {54, 12, ValueKind::Setting, "temperature setpoints"},
    {55, 2, ValueKind::Setting, "switch word"},
    {56, 2, ValueKind::Setting, "heating dead band"},
    {57, 2, ValueKind::Setting, "warm-up calculation time"},
    {58, 2, ValueKind::Live, "calculated cooling time"},
    {59, 2, ValueKind::Live, "calculated heating time"},
};

inline constexpr Field kFields[] = {
    // Single values.
    {0, 0, LevelByte, 0, kLighting, "light 2 actual level"},
    {7, 0, LevelByte, 0, kLighting, "light 1 actual level"},
    {9, 0, LevelByte, 0, kLighting, "light 3 actual level"},
    {10, 0, TimeWord, 0, kPir, "presence hold time"},
    {11, 0, TimeWord, 0, kPir, "presence quiet time"},
    {15, 0, TimeWord, 0, kPir, "presence time remaining"},
    {16, 0, PlainWord, 0, kSetTime, "node clock year"},
    {16, 2, SignedByte, 0, kSetTime, "node clock month"},
    {16, 3, SignedByte, 0, kSetTime, "node clock day"},
    {16, 4, SignedByte, 0, kSetTime, "node clock hour"},
    {16, 5, SignedByte, 0, kSetTime, "node clock minute"},
    {16, 6, SignedByte, 0, kSetTime, "node clock second"},
    {2, 0, PlainWord, 0, kSetTime, "clock to set: year"},
    {2, 2, SignedByte, 0, kSetTime, "clock to set: month"},
    {2, 3, SignedByte, 0, kSetTime, "clock to set: day"},
    {2, 4, SignedByte, 0, kSetTime, "clock to set: hour"},
    {2, 5, SignedByte, 0, kSetTime, "clock to set: minute"},
    {2, 6, SignedByte, 0, kSetTime, "clock to set: second"},
    {17, 0, PlainWord, 0, kLight3, "external lux level"},
    {18, 0, CodeByte, 0, kCalender, "holiday state"},
    {21, 0, CodeByte, 0, kPir, "room state: 0 occupied, 1 unoccupied"},
    {25, 0, Raw, 0, kRoomConf, "fire-alarm reset: written back as read"},
    {25, 1, CodeByte, 0, kRoomConf, "fire-alarm reset command"},
    {26, 0, Raw, 0, kCurtainOutlet, "carried unchanged"},
    {26, 1, Raw, 0, kCurtainOutlet, "carried unchanged"},
    {31, 0, LevelByte, 0, kCurtainOutlet, "curtain actual level"},
    {32, 0, FinePercentWord, 0, kSensorConf, "humidity offset"},
    {34, 0, PlainWord, 0, kLight12, "room lux level"},
    {39, 0, TemperatureWord, 0, kSensorConf, "temperature offset"},
    {40, 0, TemperatureWord, 0, kHvacActual, "room temperature"},
    {41, 0, FinePercentWord, 0, kHvacSetpt, "minimum heating level"},
    {42, 1, CodeByte, 0, kHvacActual, "window state: 0 closed, 1 opened"},
    {43, 0, PlainWord, 0, kHvacActual, "CO2 level"},
    {44, 0, TemperatureWord, 0, kSensorConf, "dew point"},
    {45, 0, FinePercentWord, 0, kSensorConf, "relative humidity"},
    {50, 0, TemperatureWord, 0, kHvacSetpt, "heat loss in the duct"},
    {51, 0, TemperatureWord, 0, kHvacActual, "duct inlet temperature"},
    {52, 0, PlainWord, 0, kHvacSetpt, "CO2 setpoint"},
    {53, 1, CodeByte, 0, kLighting, "night-light mode: 0 day, 1 night, 2 ???"},
    {56, 0, TemperatureWord, 0, kWarmUp, "heating dead band"},
    {57, 0, PlainWord, 0, kWarmUp, "warm-up calculation time"},
    {58, 0, PlainWord, 0, kWarmUp, "calculated cooling time"},
    {59, 0, PlainWord, 0, kWarmUp, "calculated heating time"},

    // Value 20, the settings record.
    {20, 0, LevelByte, 0, kLightOverride, "light 1 override level"},
    {20, 1, LevelByte, 0, kNightLight, "near zone, light 1 level"},
    {20, 2, LevelByte, 0, kNightLight, "night light, light 1 level"},
    {20, 3, LevelByte, 0, kScenarios, "scenario 2, light 1 level"},
    {20, 4, LevelByte, 0, kScenarios, "scenario 1, light 1 level"},
    {20, 5, LevelByte, 0, kNightLight, "night light, light 2 level"},
    {20, 6, LevelByte, 0, kLightOverride, "light 2 override level"},
    {20, 7, LevelByte, 0, kScenarios, "scenario 1, light 2 level"},
    {20, 8, LevelByte, 0, kNightLight, "near zone, light 2 level"},
    {20, 9, CodeByte, 0, kCurtainOutlet, "outlet mode: 0 manual off, 1 manual on, 2 presence"},
    {20, 10, LevelByte, 0, kScenarios, "scenario 2, light 2 level"},
    {20, 11, TenthsByte, 0, kLighting, "long push time"},
    {20, 12, CodeByte, 0, kScenarios, "scenario outlets: 0 off, 1 sc. 1, 2 sc. 2, 3 both"},
    {20, 13, TenthsByte, 0, kLight12, "switch ramp time"},
    {20, 14, CodeByte, 0, kRunningHours, "running-hours reset command"},
    {20, 15, LevelByte, 0, kLight12, "minimum lux level"},
    {20, 16, LevelByte, 0, kLight12, "light 1 difference of light 2"},
    {20, 17, Bits, 0x80, kHvacConf, "primary heat by VAV (by radiator)"},
    {20, 17, Bits, 0x40, kWarmUp, "warm-up / cool-down activated"},
    {20, 17, Bits, 0x20, kCurtainOutlet, "automatic curtain enabled"},
    {20, 17, Bits, 0x10, kCurtainOutlet, "curtain goes down when presence times out"},
    {20, 17, Bits, 0x0C, kNone, "not used; preserved by every write"},
    {20, 17, Bits, 0x02, kSensorConf, "light sensor, second type"},
    {20, 17, Bits, 0x01, kSensorConf, "light sensor, first type"},
    {20, 18, LevelByte, 0, kLight12, "maximum lux level"},
    {20, 19, LevelByte, 0, kScenarios, "scenario 2, curtain level"},
    {20, 20, LevelByte, 0, kScenarios, "scenario 1, curtain level"},
    {20, 21, LevelByte, 0, kHvacOverride, "heat override level"},
    {20, 22, CodeByte, 0, kHvacOverride, "heat override mode: 0 off, 1 on, 2 auto"},
    {20, 23, LevelByte, 0, kHvacOverride, "ventilation override level"},
    {20, 24, CodeByte, 0, kHvacOverride, "ventilation override mode"},
    {20, 25, LevelByte, 0, kHvacOverride, "cool override level"},
    {20, 26, CodeByte, 0, kHvacOverride, "cool override mode"},
    {20, 27, LevelByte, 0, kHvacConf, "minimum valve opening, standby and unoccupied"},
    {20, 28, SignedByte, 0, kHvacConf, "valve motion count"},
    {20, 29, CodeByte, 0, kHvacConf, "ventilation type"},
    {20, 30, LevelByte, 0, kHvacConf, "minimum valve opening, occupied"},

    // Value 48, the timing record.
    {48, 0, CodeByte, 0, kRoomConf, "fire-alarm reset mode: 0 manually, 1 automatically"},
    {48, 1, TimeWord, 0, kHvacConf, "time from unoccupied to occupied"},
    {48, 3, PlainWord, 0, kLight3, "light 3 lux level setpoint"},
    {48, 5, TimeWord, 0, kLight3, "light 3 time over level before off"},
    {48, 7, TimeWord, 0, kLight3, "light 3 time below level before on"},
    {48, 9, TimeWord, 0, kCurtainOutlet, "outlet debounce time"},
    {48, 11, PlainWord, 0, kRunningHours, "running hours initial value"},
    {48, 13, TimeWord, 0, kLight12, "time on minimum lux"},
    {48, 15, TimeWord, 0, kHvacConf, "valve motion time"},
    {48, 17, TimeWord, 0, kCurtainOutlet, "curtain debounce time"},
    {48, 19, FinePercentWord, 0, kSensorConf, "humidity sensor range minimum"},
    {48, 21, FinePercentWord, 0, kSensorConf, "humidity sensor range maximum"},
    {48, 23, TimeWord, 0, kCurtainOutlet, "curtain top-down time"},
    {48, 25, PlainWord, 0, kLight12, "lux setpoint, day"},
    {48, 27, PlainWord, 0, kLight12, "lux setpoint, night"},
    {48, 29, PlainWord, 0, kSensorConf, "CO2 sensor range, upper end"},

    // Value 55, the switch word.
    {55, 0, Bits, 0x80, kLightOverride, "light 3 override on"},
    {55, 0, Bits, 0x40, kLightOverride, "light 3 on during its override"},
    {55, 0, Bits, 0x20, kNightLight, "night light: light 3 on"},
    {55, 0, Bits, 0x10, kNightLight, "near zone: light 3 on"},
    {55, 0, Bits, 0x08, kScenarios, "scenario 1: light 3 on"},
    {55, 0, Bits, 0x04, kScenarios, "scenario 2: light 3 on"},
    {55, 0, Bits, 0x02, kLight3, "presence switches light 3 on"},
    {55, 0, Bits, 0x01, kLightOverride, "light 1 override on"},
    {55, 1, Bits, 0x80, kLightOverride, "light 2 override on"},
    {55, 1, Bits, 0x40, kLight12, "presence switches lights 1 and 2 on"},
    {55, 1, Bits, 0x20, kScenarios, "scenarios use the plug-in's values"},
    {55, 1, Bits, 0x10, kLighting, "the light switch works on presence"},
    {55, 1, Bits, 0x08, kLight3, "external-light function of light 3 on"},
    {55, 1, Bits, 0x04, kRoomConf, "fire detector enabled"},
    {55, 1, Bits, 0x02, kRoomConf, "window switch enabled"},
    {55, 1, Bits, 0x01, kRoomConf, "demonstration mode"},

    // Value 46, the climate and running-hours record (read only).
    {46, 5, FinePercentWord, 0, kHvacActual, "heating output level"},
    {46, 7, FinePercentWord, 0, kHvacActual, "ventilation output level"},
    {46, 9, FinePercentWord, 0, kHvacActual, "cooling output level"},
    {46, 13, TemperatureWord, 0, kHvacActual, "calculated heating setpoint"},
    {46, 15, TemperatureWord, 0, kHvacActual, "calculated cooling setpoint"},
    {46, 21, PlainWord, 0, kRunningHours, "running hours, light 1"},
    {46, 23, PlainWord, 0, kRunningHours, "running hours, light 2"},
    {46, 25, PlainWord, 0, kRunningHours, "running hours, light 3"},

    // Value 54, the temperature setpoints.
    {54, 0, WholeHundredthsWord, 0, kHvacSetpt, "cooling setpoint, occupied"},
    {54, 2, WholeHundredthsWord, 0, kHvacSetpt, "cooling setpoint, standby"},
    {54, 4, WholeHundredthsWord, 0, kHvacSetpt, "cooling setpoint, unoccupied"},
    {54, 6, WholeHundredthsWord, 0, kHvacSetpt, "heating setpoint, occupied"},
    {54, 8, WholeHundredthsWord, 0, kHvacSetpt, "heating setpoint, standby"},
    {54, 10, WholeHundredthsWord, 0, kHvacSetpt, "heating setpoint, unoccupied"},
};
// Value 19, the weekly schedule, is one block owned by the calendar page (byte 0 always 0,
// bytes 1 to 30 quarter hours since midnight); its layout lives beside that page.
inline constexpr int kScheduleValue = 19;
}  // namespace catalogue

// The field at V<value>[offset]; a field the catalogue lacks does not compile.
constexpr Field V(int value, int offset) {
  for (const Field& f : catalogue::kFields)
    if (f.value == value && f.offset == offset && f.encoding != Encoding::Bits) return f;
  throw std::logic_error("no such field in the value catalogue");
}

// The switch bit V<value>[offset]&mask.
constexpr Field Bit(int value, int offset, BYTE mask) {
  for (const Field& f : catalogue::kFields)
    if (f.value == value && f.offset == offset && f.encoding == Encoding::Bits && f.mask == mask)
      return f;
  throw std::logic_error("no such switch bit in the value catalogue");
}

constexpr const ValueInfo* FindValue(int index) {
  for (const ValueInfo& v : catalogue::kValues)
    if (v.index == index) return &v;
  return nullptr;
}

// Which page owns byte offset (and, for switch bytes, which bits) of a value: used to check that
// a write changed nothing another page owns. Returns owner::kNone for bytes no page owns.
int OwnerOf(int value, int offset, BYTE bit = 0);

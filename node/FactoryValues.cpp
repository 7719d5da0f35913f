// Factory content: an office room on a working-week schedule, lights under lux control,
// comfortable setpoints, and the sensors showing a mild spring morning.
#include <cstdint>

#include "node/NodeCatalogue.h"

namespace kz3 {
namespace {

// Big-endian 16-bit field; negative numbers are stored as two's complement.
void PutWord(std::vector<std::uint8_t>& bytes, int offset, int number) {
  bytes[offset] = static_cast<std::uint8_t>((number >> 8) & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(number & 0xFF);
}

// Each byte counts quarter hours since midnight; stop comes before start in each period.
void PutPeriod(std::vector<std::uint8_t>& schedule, int stopByte, int startQuarters,
               int stopQuarters) {
  schedule[stopByte] = static_cast<std::uint8_t>(stopQuarters);
  schedule[stopByte + 1] = static_cast<std::uint8_t>(startQuarters);
}

std::vector<std::uint8_t> Schedule() {
  std::vector<std::uint8_t> schedule(31, 0);
  for (int day = 1; day <= 5; ++day) PutPeriod(schedule, 1 + 4 * day, 8 * 4, 16 * 4);  // Mon-Fri
  PutPeriod(schedule, 1 + 4 * 6, 9 * 4, 12 * 4);  // Saturday morning
  return schedule;
}

std::vector<std::uint8_t> SettingsRecord() {
  // Levels in steps of 0.5 %, times in tenths of a second, the rest codes.
  return {
      160,   // light 1 override 80 %
      100,   // near zone, light 1: 50 %
      20,    // night light, light 1: 10 %
      60,    // scenario 2, light 1: 30 %
      200,   // scenario 1, light 1: 100 %
      20,    // night light, light 2: 10 %
      160,   // light 2 override 80 %
      200,   // scenario 1, light 2: 100 %
      100,   // near zone, light 2: 50 %
      2,     // outlet on presence
      60,    // scenario 2, light 2: 30 %
      8,     // long push 0.8 s
      1,     // scenario 1 switches the outlet on
      30,    // switch ramp 3.0 s
      0,     // no running-hours reset pending
      20,    // minimum lux level 10 %
      20,    // light 2 runs 10 % below light 1
      0x61,  // warm-up/cool-down on, automatic curtain, first light-sensor type
      200,   // maximum lux level 100 %
      100,   // scenario 2, curtain 50 %
      0,     // scenario 1, curtain up
      100,   // heat override 50 %
      2,     // heat override auto
      100,   // ventilation override 50 %
      2,     // ventilation override auto
      100,   // cool override 50 %
      2,     // cool override auto
      20,    // minimum valve opening unoccupied 10 %
      3,     // valve motion count
      4,     // separate ventilation
      40,    // minimum valve opening occupied 20 %
  };
}

std::vector<std::uint8_t> TimingRecord() {
  std::vector<std::uint8_t> timing(31, 0);
  timing[0] = 0;               // fire alarm reset manually
  PutWord(timing, 1, 300);     // unoccupied to occupied 30 s
  PutWord(timing, 3, 200);     // light 3 lux setpoint
  PutWord(timing, 5, 600);     // light 3 over level 60 s before off
  PutWord(timing, 7, 100);     // light 3 below level 10 s before on
  PutWord(timing, 9, 20);      // outlet debounce 2 s
  PutWord(timing, 11, 0);      // running hours start again from 0
  PutWord(timing, 13, 3000);   // 300 s on minimum lux
  PutWord(timing, 15, 1200);   // valve motion 120 s
  PutWord(timing, 17, 10);     // curtain debounce 1 s
  PutWord(timing, 19, 0);      // humidity sensor 0 %
  PutWord(timing, 21, 20000);  // ... to 100 %, in steps of 0.005 %
  PutWord(timing, 23, 450);    // curtain top to bottom 45 s
  PutWord(timing, 25, 500);    // lux setpoint day
  PutWord(timing, 27, 300);    // lux setpoint night
  PutWord(timing, 29, 2000);   // CO2 sensor up to 2000 ppm
  return timing;
}

std::vector<std::uint8_t> ClimateRecord() {
  std::vector<std::uint8_t> climate(31, 0);
  PutWord(climate, 5, 0);      // heating output 0 %
  PutWord(climate, 7, 6000);   // ventilation 30 %
  PutWord(climate, 9, 0);      // cooling output 0 %
  PutWord(climate, 13, 2100);  // heating setpoint 21.00 °C
  PutWord(climate, 15, 2400);  // cooling setpoint 24.00 °C
  PutWord(climate, 21, 1234);  // running hours, lights 1 to 3
  PutWord(climate, 23, 1187);
  PutWord(climate, 25, 312);
  return climate;
}

std::vector<std::uint8_t> TemperatureSetpoints() {
  std::vector<std::uint8_t> setpoints(12, 0);
  PutWord(setpoints, 0, 2400);   // cooling occupied
  PutWord(setpoints, 2, 2600);   // cooling standby
  PutWord(setpoints, 4, 2800);   // cooling unoccupied
  PutWord(setpoints, 6, 2100);   // heating occupied
  PutWord(setpoints, 8, 1900);   // heating standby
  PutWord(setpoints, 10, 1700);  // heating unoccupied
  return setpoints;
}

std::vector<std::uint8_t> Word(int number) {
  std::vector<std::uint8_t> bytes(2, 0);
  PutWord(bytes, 0, number);
  return bytes;
}

}  // namespace

NodeValues FactoryValues() {
  NodeValues values;
  for (const NodeValueInfo& info : NodeCatalogue()) values[info.index].assign(info.length, 0);

  using namespace node_value;
  const std::vector<std::uint8_t> clock{0x07, 0xE8, 3, 4, 9, 0, 0};  // Monday 2024-03-04 09:00:00
  values[kLight2Level] = {100};                                      // 50 %
  values[kClockSet] = clock;
  values[kLight1Level] = {120};  // 60 %
  values[kLight3Level] = {0};
  values[kPresenceHoldTime] = Word(9000);  // 15 min
  values[kPresenceQuietTime] = Word(50);   // 5 s
  values[kPresenceRemaining] = Word(6000);
  values[kClock] = clock;
  values[kExternalLux] = Word(8000);
  values[kHoliday] = {0};
  values[kSchedule] = Schedule();
  values[kSettings] = SettingsRecord();
  values[kRoomState] = {0};  // occupied
  values[kFireAlarmReset] = {0, 0};
  values[kCurtainOutletSpare] = {0x01, 0x00};
  values[kCurtainLevel] = {0};
  values[kHumidityOffset] = Word(-200);  // -1.0 %
  values[kRoomLux] = Word(480);
  values[kTemperatureOffset] = Word(-50);  // -0.50 °C
  values[kRoomTemperature] = Word(2150);
  values[kHeatMin] = Word(2000);  // 10 %
  values[kWindow] = {0, 0};       // closed
  values[kCo2] = Word(620);
  values[kDewPoint] = Word(1050);
  values[kHumidity] = Word(9000);  // 45 %
  values[kClimate] = ClimateRecord();
  values[kTiming] = TimingRecord();
  values[kDuctHeatLoss] = Word(150);  // 1.50 °C
  values[kDuctInlet] = Word(1800);
  values[kCo2Setpoint] = Word(800);
  values[kNightMode] = {0, 0};  // day
  values[kTemperatureSetpoints] = TemperatureSetpoints();
  // Lights 1 and 2 and light 3 on presence, light switch on presence, light 3 on
  // external light, fire detector and window switch enabled, real mode.
  values[kSwitches] = {0x02, 0x5E};
  values[kHeatingDeadBand] = Word(50);  // 0.50 °C
  values[kWarmUpTime] = Word(120);      // minutes
  values[kCoolingTime] = Word(0);
  values[kHeatingTime] = Word(0);
  return values;
}

}  // namespace kz3

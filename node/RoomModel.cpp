#include "node/RoomModel.h"

#include <algorithm>
#include <cmath>

#include "node/NodeClock.h"

namespace kz3 {
namespace {

using namespace node_value;

constexpr int kFullLevel = 200;           // level bytes count 0.5 % steps
constexpr double kLuxPerLevel = 1.5;      // lights 1 and 2 together give 600 lux at full
constexpr double kDaylightFactor = 0.03;  // share of the outdoor light reaching the desk
constexpr std::int64_t kMaxTicks = 3600;  // after an hour everything has settled anyway
constexpr ClockTime kNoonWhenClockStopped{2024, 3, 4, 12, 0, 0};

int Byte(const NodeValues& values, int index, int offset = 0) {
  return values[index][offset];
}

bool Bit(const NodeValues& values, int index, int offset, int mask) {
  return (values[index][offset] & mask) != 0;
}

int Word(const NodeValues& values, int index, int offset = 0) {
  return values[index][offset] * 256 + values[index][offset + 1];
}

void PutByte(NodeValues& values, int index, int offset, int number) {
  values[index][offset] = static_cast<std::uint8_t>(number & 0xFF);
}

void PutWord(NodeValues& values, int index, int offset, int number) {
  values[index][offset] = static_cast<std::uint8_t>((number >> 8) & 0xFF);
  values[index][offset + 1] = static_cast<std::uint8_t>(number & 0xFF);
}

// Temperature words count hundredths of a degree; raw words above 10000 are negative.
int SignedTemperature(int raw) {
  return raw > 10000 ? raw - 65536 : raw;
}

// Fine per-cent words count 0.005 %; raw words above 32766 are negative.
int SignedFinePercent(int raw) {
  return raw > 32766 ? raw - 65536 : raw;
}

double Celsius(const NodeValues& values, int index, int offset = 0) {
  return SignedTemperature(Word(values, index, offset)) * 0.01;
}

void PutCelsius(NodeValues& values, int index, int offset, double celsius) {
  PutWord(values, index, offset,
          static_cast<int>(std::lround(std::clamp(celsius, -50.0, 100.0) * 100)));
}

double Percent(const NodeValues& values, int index, int offset = 0) {
  return SignedFinePercent(Word(values, index, offset)) * 0.005;
}

void PutPercent(NodeValues& values, int index, int offset, double percent) {
  PutWord(values, index, offset,
          static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0) * 200)));
}

// The raw reading of a drifting word, negative where its encoding says so.
int SignedRaw(const NodeValues& values, int index) {
  const int raw = Word(values, index);
  switch (index) {
    case kRoomTemperature:
    case kDuctInlet:
      return SignedTemperature(raw);
    case kHumidity:
      return SignedFinePercent(raw);
    default:
      return raw;
  }
}

bool IsPublicHoliday(const ClockTime& time) {
  return (time.month == 1 && time.day == 1) ||
         (time.month == 12 && (time.day == 25 || time.day == 26));
}

// Whether the weekly schedule has the building in use: start <= now < stop in either period
// of the day, or in the holiday period while a holiday runs.
bool ScheduledInUse(const NodeValues& values, const ClockTime& time, bool holiday) {
  const std::vector<std::uint8_t>& schedule = values[kSchedule];
  const int quarter = time.hour * 4 + time.minute / 15;
  auto inPeriod = [&](int stopByte) {
    return schedule[stopByte + 1] <= quarter && quarter < schedule[stopByte];
  };
  if (holiday) return inPeriod(29);
  const int day = DayOfWeek(time);
  return inPeriod(1 + 4 * day) || inPeriod(3 + 4 * day);
}

// Moves a level byte toward its target by at most `step`, within 0..100 %.
void Ramp(NodeValues& values, int index, int target, int step) {
  const int level = std::min(Byte(values, index), kFullLevel);
  const int next = level < target ? std::min(level + step, target) : std::max(level - step, target);
  PutByte(values, index, 0, std::clamp(next, 0, kFullLevel));
}

// An output under its override: mode 0 off, 1 at the override level, otherwise automatic.
double Overridden(const NodeValues& values, int modeByte, int levelByte, double automatic) {
  switch (Byte(values, kSettings, modeByte)) {
    case 0:
      return 0;
    case 1:
      return std::min(Byte(values, kSettings, levelByte), kFullLevel) * 0.5;
    default:
      return automatic;
  }
}

void MoveClock(NodeValues& values, std::int64_t seconds) {
  // A clock set to something that is no date stands still until it is set again.
  if (auto now = DecodeClock(values[kClock])) {
    values[kClock] = EncodeClock(AddSeconds(*now, seconds));
  }
}

}  // namespace

void RoomModel::Advance(NodeValues& values, std::int64_t seconds) {
  if (seconds <= 0) return;
  if (seconds > kMaxTicks) {
    // Only the last hour is lived through; before it the clock and the counters just run on.
    const std::int64_t skipped = seconds - kMaxTicks;
    MoveClock(values, skipped);
    CountRunningHours(values, skipped);
    seconds = kMaxTicks;
  }
  for (std::int64_t i = 0; i < seconds; ++i) {
    MoveClock(values, 1);
    Tick(values);
  }
}

void RoomModel::RestartRunningHours(int light) {
  onSeconds_.at(light) = 0;
}

double RoomModel::Random() {
  // xorshift64*: small, fast and the same on every run.
  random_ ^= random_ >> 12;
  random_ ^= random_ << 25;
  random_ ^= random_ >> 27;
  return static_cast<double>((random_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
}

void RoomModel::Drift(NodeValues& values, int index, double change, int low, int high) {
  const double exact = std::clamp(SignedRaw(values, index) + carry_[index] + change,
                                  static_cast<double>(low), static_cast<double>(high));
  const double whole = std::floor(exact);
  carry_[index] = exact - whole;
  PutWord(values, index, 0, static_cast<int>(whole));
}

void RoomModel::Tick(NodeValues& values) {
  const std::optional<ClockTime> clock = DecodeClock(values[kClock]);
  const ClockTime now = clock.value_or(kNoonWhenClockStopped);
  const double hour = now.hour + now.minute / 60.0 + now.second / 3600.0;

  if (clock) PutByte(values, kHoliday, 0, IsPublicHoliday(now) ? 1 : 0);
  PutByte(values, kNightMode, 1, (hour < 6 || hour >= 22) ? 1 : 0);

  // Daylight: a triangle peaking at 13:00, with passing clouds.
  const double daylight = std::max(0.0, 12000 * (1 - std::abs(hour - 13) / 7));
  Drift(values, kExternalLux, (daylight - Word(values, kExternalLux)) * 0.02 + Noise() * 15, 0,
        65535);

  // Presence: someone moves now and then, often while the schedule has the building in use.
  const bool inUse = ScheduledInUse(values, now, Byte(values, kHoliday) != 0);
  if (Random() < (inUse ? 1.0 / 30 : 1.0 / (4 * 3600))) {
    PutWord(values, kPresenceRemaining, 0, Word(values, kPresenceHoldTime));
  } else {
    PutWord(values, kPresenceRemaining, 0, std::max(0, Word(values, kPresenceRemaining) - 10));
  }
  const bool occupied = Word(values, kPresenceRemaining) > 0;
  PutByte(values, kRoomState, 0, occupied ? 0 : 1);

  MoveLights(values, occupied);
  CountRunningHours(values, 1);
  MoveClimate(values, occupied);
}

void RoomModel::MoveLights(NodeValues& values, bool occupied) {
  using namespace settings_byte;
  const int externalLux = Word(values, kExternalLux);
  const double daylightInRoom = externalLux * kDaylightFactor;
  const int setpoint = Word(values, kTiming,
                            Byte(values, kNightMode, 1) == 1 ? timing_byte::kLuxSetpointNight
                                                             : timing_byte::kLuxSetpointDay);

  // Lights 1 and 2 make up what daylight lacks, within the minimum and maximum levels.
  int light1 = 0;
  int light2 = 0;
  if (occupied && Bit(values, kSwitches, 1, 0x40)) {
    const int high = std::min(Byte(values, kSettings, kMaxLuxLevel), kFullLevel);
    const int low = std::min(Byte(values, kSettings, kMinLuxLevel), high);
    const double needed = (setpoint - daylightInRoom) / (2 * kLuxPerLevel);
    light1 = std::clamp(static_cast<int>(needed), low, high);
    light2 = std::max(0, light1 - Byte(values, kSettings, kLight2Difference));
  }
  if (Bit(values, kSwitches, 0, 0x01)) light1 = Byte(values, kSettings, kLight1Override);
  if (Bit(values, kSwitches, 1, 0x80)) light2 = Byte(values, kSettings, kLight2Override);

  // Light 3 goes on with presence, only while it is dark outside when its external-light
  // function is on.
  int light3 = 0;
  if (Bit(values, kSwitches, 0, 0x80)) {
    light3 = Bit(values, kSwitches, 0, 0x40) ? kFullLevel : 0;
  } else if (occupied && Bit(values, kSwitches, 0, 0x02)) {
    const bool dark = externalLux < Word(values, kTiming, timing_byte::kLight3LuxSetpoint);
    light3 = (!Bit(values, kSwitches, 1, 0x08) || dark) ? kFullLevel : 0;
  }

  // The ramp time is for the whole range, in tenths of a second.
  const int rampTenths = Byte(values, kSettings, kRampTime);
  const int step = rampTenths <= 10 ? kFullLevel : (kFullLevel * 10 + rampTenths - 1) / rampTenths;
  Ramp(values, kLight1Level, std::min(light1, kFullLevel), step);
  Ramp(values, kLight2Level, std::min(light2, kFullLevel), step);
  Ramp(values, kLight3Level, light3, step);

  const double artificial =
      (Byte(values, kLight1Level) + Byte(values, kLight2Level)) * kLuxPerLevel +
      Byte(values, kLight3Level) * 0.5;
  const double roomLux = daylightInRoom + artificial;
  Drift(values, kRoomLux, (roomLux - Word(values, kRoomLux)) * 0.5 + Noise() * 2, 0, 65535);

  // The automatic curtain acts when the room empties: down or up as set.
  const int switchBits = Byte(values, kSettings, kSwitchBits);
  if ((switchBits & 0x20) != 0 && !occupied) {
    const int tenths = Word(values, kTiming, timing_byte::kCurtainTopDownTime);
    const int curtainStep = tenths <= 10 ? kFullLevel : (kFullLevel * 10 + tenths - 1) / tenths;
    Ramp(values, kCurtainLevel, (switchBits & 0x10) != 0 ? kFullLevel : 0, curtainStep);
  }
}

void RoomModel::CountRunningHours(NodeValues& values, std::int64_t seconds) {
  constexpr int kLightLevels[] = {kLight1Level, kLight2Level, kLight3Level};
  for (int light = 0; light < 3; ++light) {
    if (Byte(values, kLightLevels[light]) == 0) continue;
    const std::int64_t total = onSeconds_[light] + seconds;
    onSeconds_[light] = total % 3600;
    const int offset = climate_byte::kRunningHours + 2 * light;
    const std::int64_t hours = Word(values, kClimate, offset) + total / 3600;
    PutWord(values, kClimate, offset, static_cast<int>(std::min<std::int64_t>(hours, 0xFFFF)));
  }
}

void RoomModel::MoveClimate(NodeValues& values, bool occupied) {
  using namespace settings_byte;
  const double temperature = Celsius(values, kRoomTemperature);
  const double humidity = Percent(values, kHumidity);
  const int co2 = Word(values, kCo2);

  // Setpoints of the room's state, in hundredths, read unsigned.
  const int heatSetpoint =
      Word(values, kTemperatureSetpoints,
           occupied ? setpoint_byte::kHeatingOccupied : setpoint_byte::kHeatingUnoccupied);
  const int coolSetpoint =
      Word(values, kTemperatureSetpoints,
           occupied ? setpoint_byte::kCoolingOccupied : setpoint_byte::kCoolingUnoccupied);
  PutCelsius(values, kClimate, climate_byte::kHeatingSetpoint, heatSetpoint * 0.01);
  PutCelsius(values, kClimate, climate_byte::kCoolingSetpoint, coolSetpoint * 0.01);

  // Proportional control over 2 K; heating never runs below its minimum level once it runs.
  double heat = std::clamp((heatSetpoint * 0.01 - temperature) * 50, 0.0, 100.0);
  if (heat > 0) heat = std::max(heat, std::clamp(Percent(values, kHeatMin), 0.0, 100.0));
  const double cool = std::clamp((temperature - coolSetpoint * 0.01) * 50, 0.0, 100.0);
  const double minimumValve =
      Byte(values, kSettings, occupied ? kMinValveOccupied : kMinValveUnoccupied) * 0.5;
  const double fresh = std::clamp((co2 - (Word(values, kCo2Setpoint) - 200)) / 4.0, 0.0, 100.0);
  heat = Overridden(values, kHeatOverrideMode, kHeatOverrideLevel, heat);
  const double ventilation = Overridden(values, kVentilationOverrideMode, kVentilationOverrideLevel,
                                        std::max(fresh, minimumValve));
  const double cooling = Overridden(values, kCoolOverrideMode, kCoolOverrideLevel, cool);
  PutPercent(values, kClimate, climate_byte::kHeatingOutput, heat);
  PutPercent(values, kClimate, climate_byte::kVentilationOutput, ventilation);
  PutPercent(values, kClimate, climate_byte::kCoolingOutput, cooling);

  // Degrees per second: losses to a 12 °C outside, the outputs, the people in the room.
  const double warming = (12 - temperature) * 0.00003 + heat * 0.000012 - cooling * 0.000012 +
                         (occupied ? 0.0001 : 0) + Noise() * 0.0005;
  Drift(values, kRoomTemperature, warming * 100, 500, 4000);
  Drift(values, kHumidity,
        ((45 - humidity) * 0.0005 + (occupied ? 0.0003 : 0) + Noise() * 0.01) * 200, 15 * 200,
        85 * 200);
  PutCelsius(values, kDewPoint, 0,
             Celsius(values, kRoomTemperature) - (100 - Percent(values, kHumidity)) / 5);
  Drift(values, kCo2, (occupied ? 0.5 : 0) - (co2 - 420) * (0.0002 + ventilation * 0.00002), 400,
        5000);
  const double ductTarget = 16 + heat * 0.18 - cooling * 0.08;
  Drift(values, kDuctInlet, (ductTarget - Celsius(values, kDuctInlet)) * 0.02 * 100, 500, 5000);

  // Warm-up and cool-down: minutes needed to reach the occupied setpoints, 20 min a degree.
  int heatingMinutes = 0;
  int coolingMinutes = 0;
  if ((Byte(values, kSettings, kSwitchBits) & 0x40) != 0) {
    const int limit = Word(values, kWarmUpTime);
    const double roomNow = Celsius(values, kRoomTemperature);
    const double heatTarget =
        Word(values, kTemperatureSetpoints, setpoint_byte::kHeatingOccupied) * 0.01;
    const double coolTarget =
        Word(values, kTemperatureSetpoints, setpoint_byte::kCoolingOccupied) * 0.01;
    heatingMinutes = std::clamp(static_cast<int>((heatTarget - roomNow) * 20), 0, limit);
    coolingMinutes = std::clamp(static_cast<int>((roomNow - coolTarget) * 20), 0, limit);
  }
  PutWord(values, kHeatingTime, 0, heatingMinutes);
  PutWord(values, kCoolingTime, 0, coolingMinutes);
}

}  // namespace kz3

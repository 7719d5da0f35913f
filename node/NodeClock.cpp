/*
 * Converts between the seven clock bytes, calendar fields and a count of seconds, with days
 * numbered from 1970-01-01. AddSeconds turns a time into seconds, moves it and splits the result
 * back into fields, while DayOfWeek needs the day number alone. DecodeClock is where fields are
 * checked; the other functions take them as given.
 */
#include "node/NodeClock.h"

#include <algorithm>

namespace kz3 {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kLastYear = 0xFFFF;

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 in the proleptic Gregorian calendar (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  // Days since 1 March: 1 March itself gives 0, 1 February gives (153 * 11 + 2) / 5 = 337.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(std::int64_t days, ClockTime& time) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  time.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  time.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2));
}

std::int64_t ToSeconds(const ClockTime& time) {
  return DaysFromCivil(time.year, time.month, time.day) * kSecondsPerDay + time.hour * 3600 +
         time.minute * 60 + time.second;
}

}  // namespace

std::optional<ClockTime> DecodeClock(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kClockLength) return std::nullopt;
  ClockTime time{bytes[0] * 256 + bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6]};
  // The month is tested before DaysInMonth uses it as an index. The bytes are unsigned, so hour,
  // minute and second need no lower bound.
  const bool valid = time.year >= 1 && time.month >= 1 && time.month <= 12 && time.day >= 1 &&
                     time.day <= DaysInMonth(time.year, time.month) && time.hour <= 23 &&
                     time.minute <= 59 && time.second <= 59;
  if (!valid) return std::nullopt;
  return time;
}

std::vector<std::uint8_t> EncodeClock(const ClockTime& time) {
  auto byte = [](int number) { return static_cast<std::uint8_t>(number & 0xFF); };
  return {byte(time.year >> 8), byte(time.year),   byte(time.month), byte(time.day),
          byte(time.hour),      byte(time.minute), byte(time.second)};
}

ClockTime AddSeconds(const ClockTime& time, std::int64_t seconds) {
  const std::int64_t first = ToSeconds({1, 1, 1, 0, 0, 0});
  const std::int64_t last = ToSeconds({kLastYear, 12, 31, 23, 59, 59});
  // Saturate rather than overflow: a clock at the end of its range stays there.
  const std::int64_t now = ToSeconds(time);
  // The shift is clamped, not the sum, so a huge count of seconds cannot overflow the addition.
  const std::int64_t moved = now + std::clamp(seconds, first - now, last - now);
  ClockTime result;
  std::int64_t days = moved / kSecondsPerDay;
  std::int64_t rest = moved % kSecondsPerDay;
  // Before 1970 the remainder can be negative: -1 second gives day 0 and rest -1, corrected to day
  // -1 and rest 86399, which is 23:59:59 on 1969-12-31.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  CivilFromDays(days, result);
  result.hour = static_cast<int>(rest / 3600);
  result.minute = static_cast<int>(rest / 60 % 60);
  result.second = static_cast<int>(rest % 60);
  return result;
}

int DayOfWeek(const ClockTime& time) {
  const std::int64_t days = DaysFromCivil(time.year, time.month, time.day);  // 1970-01-01: Thursday
  // Adding 7 lifts a negative remainder above zero: day -1 gives (-1 + 7 + 4) % 7 = 3, a
  // Wednesday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

}  // namespace kz3

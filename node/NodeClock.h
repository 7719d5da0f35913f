// The node's clock as it stands in values 2 and 16: year high byte first, then month, day,
// hour, minute and second, one byte each.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kz3 {

struct ClockTime {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

inline constexpr int kClockLength = 7;

// nullopt unless the bytes hold a real date and time (a clock set to nonsense does not run).
std::optional<ClockTime> DecodeClock(std::span<const std::uint8_t> bytes);

// Seven bytes; each field keeps only the bits its bytes can hold.
std::vector<std::uint8_t> EncodeClock(const ClockTime& time);

// `time` must be a real date and time; the year stays within what the clock bytes can hold.
ClockTime AddSeconds(const ClockTime& time, std::int64_t seconds);

// 0 = Sunday ... 6 = Saturday.
int DayOfWeek(const ClockTime& time);

}  // namespace kz3

#pragma once
// Times of day of the weekly schedule: a byte counts quarter hours since midnight; an edit shows
// hours and minutes separated by a point ("8.30" is half past eight).
#include <optional>
#include <string>

#include "com/Types.h"

// Counts 0 to 99 are valid (00:00 to 24:45).
constexpr int kScheduleMaxCount = 99;

// The whole quarter hours of a typed time, any remainder dropped: "8.30" gives 34, "8.29" 33.
// The text goes through the C library's atof, so a text without a number counts 0. None when the
// number has no count an int can hold (nan, inf, huge numbers): those can only be refused.
std::optional<int> ScheduleCountFromText(const char* text);

// The range test, made on the count before it is cut to a byte.
constexpr bool IsScheduleCount(std::optional<int> count) {
  return count && *count >= 0 && *count <= kScheduleMaxCount;
}

// The byte stored for a count: its low 8 bits.
constexpr BYTE ScheduleByte(int count) {
  return static_cast<BYTE>(count & 0xFF);
}

// A byte as the edit shows it, "%.2f" of hours.minutes: 34 is "8.30", 99 "24.45".
std::string ScheduleTextFromByte(BYTE b);

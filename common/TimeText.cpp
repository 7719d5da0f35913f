/*
 * Turns Unix milliseconds into text and typed text back into milliseconds. For writing, the
 * milliseconds are rounded down to whole seconds, broken down by localtime_r or gmtime_r and
 * formatted by strftime; LocalIsoStamper keeps its last quarter hour's conversion between calls.
 * For reading, shape and ranges are checked by hand, and mktime then applies the time zone.
 */
#include "common/TimeText.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kz3 {
namespace {

// Rounds towards the past, where plain division would round towards zero: -1 ms gives (-1 - 999) /
// 1000 = -1, the second before 1970, and -1000 ms gives -1 as well.
std::time_t Seconds(std::int64_t ms) {
  return static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
}

std::string Format(const std::tm& t, const char* format) {
  // The longest form used here, UTC with a four-digit year, takes 20 characters and a null.
  // strftime leaves the buffer undefined when a result does not fit, so a longer format needs a
  // larger buffer.
  char text[40];
  std::strftime(text, sizeof text, format, &t);
  return text;
}

std::tm Local(std::int64_t ms) {
  const std::time_t seconds = Seconds(ms);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

// Digits at text[at..at+n), as a number; nullopt for anything else.
std::optional<int> Digits(const std::string& text, std::size_t at, std::size_t n) {
  // Lets ParseLocalTm ask for fixed positions without checking the length before each one.
  if (at + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

std::string IsoText(const std::tm& local) {
  return Format(local, "%Y-%m-%dT%H:%M:%S");
}

std::string LocalIsoText(std::int64_t ms) {
  return IsoText(Local(ms));
}

std::string LocalIsoStamper::Text(std::int64_t ms) {
  const std::int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  const std::int64_t quarter = seconds >= 0 ? seconds / 900 : (seconds - 899) / 900;
  // quarter_ starts at INT64_MIN, which no stamp's quarter equals, so the first call converts too.
  // Stamps may come in any order; each change of quarter costs one conversion.
  if (quarter != quarter_) {
    quarter_ = quarter;
    const auto start = static_cast<std::time_t>(quarter * 900);
    ::localtime_r(&start, &base_);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:", &base_);
    prefix_ = text;
  }
  // For 1000000 ms: second 1000, quarter 1 starting at 900, so 100 seconds into it. With a base
  // minute of 15 that gives minute 15 + 1 = 16 and second 40.
  const int into = static_cast<int>(seconds - quarter * 900);
  const int minute = base_.tm_min + into / 60, second = into % 60;
  // Filled with colons so that the one between minutes and seconds, tail[2], is already in place.
  std::string text(prefix_.size() + 5, ':');
  std::memcpy(text.data(), prefix_.data(), prefix_.size());
  char* tail = text.data() + prefix_.size();
  tail[0] = char('0' + minute / 10), tail[1] = char('0' + minute % 10);
  tail[3] = char('0' + second / 10), tail[4] = char('0' + second % 10);
  return text;
}

std::string UtcIsoText(std::int64_t ms) {
  const std::time_t seconds = Seconds(ms);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  return Format(utc, "%Y-%m-%dT%H:%M:%SZ");
}

std::string LocalScreenText(std::int64_t ms) {
  return Format(Local(ms), "%Y-%m-%d %H:%M:%S");
}

std::string LocalFileStamp(std::int64_t ms) {
  return Format(Local(ms), "%Y-%m-%dT%H-%M-%S");
}

std::optional<std::tm> ParseLocalTm(const std::string& text) {
  // YYYY-MM-DD, then " HH:MM" or "THH:MM", then ":SS".
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  if (text.size() > 10) {
    const auto h = Digits(text, 11, 2), m = Digits(text, 14, 2);
    if ((text[10] != ' ' && text[10] != 'T') || !h || !m || text[13] != ':') return std::nullopt;
    hour = *h, minute = *m;
    if (text.size() == 19) {
      const auto s = Digits(text, 17, 2);
      if (text[16] != ':' || !s) return std::nullopt;
      second = *s;
    }
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*year < 1970 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  // February 2024 gets 28 + 1 = 29 days; February 2023 stays at 28, so "2023-02-29" is refused.
  const int days = kDays[*month - 1] + (*month == 2 && LeapYear(*year) ? 1 : 0);
  if (*day > days || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::tm local{};
  local.tm_year = *year - 1900;
  local.tm_mon = *month - 1;
  local.tm_mday = *day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Leaves it to mktime to find out whether summer time applies on that date.
  local.tm_isdst = -1;
  return local;
}

std::optional<std::int64_t> ParseLocalMs(const std::string& text) {
  std::optional<std::tm> local = ParseLocalTm(text);
  if (!local) return std::nullopt;
  // mktime may rewrite the fields it is given, which here touches only this function's own copy.
  const std::time_t t = std::mktime(&*local);
  if (t == -1) return std::nullopt;
  return static_cast<std::int64_t>(t) * 1000;
}

std::optional<std::int64_t> ParseDurationMs(const std::string& text, std::int64_t plainUnitMs,
                                            std::int64_t maxMs, bool days) {
  // Splits at the first character that is no digit: "2h" becomes "2" and "h". Plain digits give
  // npos, so the whole text is the number. "-5" has an empty number and "1.5s" the unit ".5s", and
  // both are refused.
  const std::size_t digits = text.find_first_not_of("0123456789");
  const std::string number = text.substr(0, digits);
  const std::string unit = digits == std::string::npos ? "" : text.substr(digits);
  static const std::pair<const char*, std::int64_t> kUnits[] = {
      {"", 0},        {"ms", 1},           {"s", 1000},
      {"m", 60000},   {"h", 3600000},      {"d", 86400000},
      {"y", 365 * 86400000LL}};
  std::int64_t value = 0;
  if (number.empty() || number.size() > 9 ||
      std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc())
    return std::nullopt;
  for (const auto& [name, ms] : kUnits) {
    if (unit != name) continue;
    if (!days && (unit == "d" || unit == "y")) return std::nullopt;
    // The empty unit's 0 stands for plainUnitMs: "90" with a plainUnitMs of 1000 gives 90000. A
    // zero such as "0s" fails the check below.
    const std::int64_t total = value * (ms ? ms : plainUnitMs);
    if (total < 1 || total > maxMs) return std::nullopt;
    return total;
  }
  return std::nullopt;
}

}  // namespace kz3

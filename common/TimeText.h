#pragma once
// The one place for time as text: ISO 8601 in the files and messages a run writes (local time in
// CSV and history lines, UTC with "Z" in payloads for other programs), local time the way a
// screen shows it, the moments and durations a user types, each checked to be a real time.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace kz3 {

// "2024-03-04T09:00:00", local time.
std::string LocalIsoText(std::int64_t ms);
// LocalIsoText for many stamps in turn, as fast as a history's month of rounds needs: time
// zones and their changes fall on quarter hours, so one conversion a quarter hour serves every
// stamp in it, and the minutes and seconds are written by hand.
class LocalIsoStamper {
 public:
  std::string Text(std::int64_t ms);

 private:
  std::int64_t quarter_ = INT64_MIN;
  std::tm base_{};
  std::string prefix_;
};
// "2024-03-04T08:00:00Z".
std::string UtcIsoText(std::int64_t ms);
// "2024-03-04 09:00:00", local time: how a window or a file's header shows a moment.
std::string LocalScreenText(std::int64_t ms);
// "2024-03-04T09-00-00", local time: a moment as a file or folder name.
std::string LocalFileStamp(std::int64_t ms);
// A broken-down local time in any of these forms.
std::string IsoText(const std::tm& local);

// A local "YYYY-MM-DD[ HH:MM[:SS]]" (or with T) as broken-down time, every field in its range and
// the day one the month has ("2024-02-30" and "10:61" are none); nullopt otherwise.
std::optional<std::tm> ParseLocalTm(const std::string& text);
// The same as Unix milliseconds.
std::optional<std::int64_t> ParseLocalMs(const std::string& text);

// A duration: digits with a unit (ms, s, m, h; with days, d and y of 365 days) or plain digits
// counted in plainUnitMs; from 1 ms to maxMs. nullopt when it is none.
std::optional<std::int64_t> ParseDurationMs(const std::string& text, std::int64_t plainUnitMs,
                                            std::int64_t maxMs, bool days = false);

}  // namespace kz3

/*
 * Gives out either the host's time or a virtual time built from a start date, virtualEpoch_, and
 * the milliseconds passed since, virtualNow_. Advance, AdvanceTo and a virtual Sleep add to the
 * latter, so NowMs and LocalTime move together.
 */
#include "clock/Clock.h"

#include <chrono>
#include <thread>

namespace {
std::int64_t RealNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Clock& Clock::Instance() {
  static Clock clock;
  return clock;
}

Clock::Clock() { virtualEpoch_ = std::time(nullptr); }

void Clock::UseVirtual(bool isVirtual) {
  // The start date is taken just on the change to virtual. Calling again while virtual keeps it
  // but zeroes the elapsed time, so the local time falls back to the start.
  if (isVirtual && !virtual_) virtualEpoch_ = std::time(nullptr);
  virtual_ = isVirtual;
  virtualNow_ = 0;
}

std::int64_t Clock::NowMs() const { return virtual_ ? virtualNow_ : RealNowMs(); }

void Clock::Advance(std::int64_t ms) {
  if (virtual_ && ms > 0) virtualNow_ += ms;
}

void Clock::AdvanceTo(std::int64_t ms) {
  if (virtual_ && ms > virtualNow_) virtualNow_ = ms;
}

std::tm Clock::LocalTime() const {
  std::time_t t = virtual_ ? virtualEpoch_ + static_cast<std::time_t>(virtualNow_ / 1000)
                           : std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

void Clock::SetLocalTime(const std::tm& local) {
  std::tm copy = local;
  copy.tm_isdst = -1;
  // Elapsed time is taken off because LocalTime adds it again: with 90000 ms passed, the start is
  // put 90 seconds before the given time.
  virtualEpoch_ = std::mktime(&copy) - static_cast<std::time_t>(virtualNow_ / 1000);
}

void Clock::Sleep(std::int64_t ms) {
  if (ms <= 0) return;
  if (virtual_) {
    virtualNow_ += ms;
    if (sleepHook_) sleepHook_(ms);
  } else if (sleepHook_) {
    sleepHook_(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

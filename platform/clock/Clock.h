#pragma once
// The one clock behind timers, Sleep and the local date and time. Real by default; virtual in
// tests and scripts, where time passes only when told to, instantly and deterministically.
#include <cstdint>
#include <ctime>
#include <functional>

class Clock {
 public:
  static Clock& Instance();

  void UseVirtual(bool isVirtual);
  bool IsVirtual() const { return virtual_; }

  // Milliseconds on a monotonic scale.
  std::int64_t NowMs() const;
  // Virtual clock only: moves time forward.
  void Advance(std::int64_t ms);
  void AdvanceTo(std::int64_t ms);

  // The local date and time; on the virtual clock it starts where SetLocalTime put it.
  std::tm LocalTime() const;
  void SetLocalTime(const std::tm& local);

  // Blocks the thread for ms: no message, click or timer is handled meanwhile. A backend may hook
  // in to keep its window painted: on the real clock the hook does the blocking itself; on the
  // virtual clock time has already moved on when the hook is told.
  void Sleep(std::int64_t ms);
  using SleepHook = std::function<void(std::int64_t ms)>;
  void SetSleepHook(SleepHook hook) { sleepHook_ = std::move(hook); }

 private:
  Clock();
  bool virtual_ = false;
  std::int64_t virtualNow_ = 0;
  std::time_t virtualEpoch_ = 0;  // local time at virtualNow_ == 0
  SleepHook sleepHook_;
};

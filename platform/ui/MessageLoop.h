#pragma once
// Timers and the order of handlers. Timer messages are delivered only between other messages,
// never inside a handler, and are coalesced: a timer that came due several times while the thread
// was busy fires once. A timer keeps its rhythm: set at t0 with period P it comes due at t0 + P,
// t0 + 2P, ... whatever happens in between; SetTimer again starts a new grid.
#include <cstdint>
#include <optional>
#include <vector>

#include "com/Types.h"
#include "ui/Window.h"

class MessageLoop {
 public:
  static MessageLoop& Instance();

  // Periodic timer; setting an existing (window, id) again restarts it.
  void SetTimer(HWND window, UINT_PTR id, UINT periodMs);
  bool KillTimer(HWND window, UINT_PTR id);
  void KillTimers(HWND window);
  std::size_t TimerCount() const { return timers_.size(); }
  std::optional<std::int64_t> NextDue() const;

  // Every call from the platform into window code runs inside a handler scope.
  class HandlerScope {
   public:
    HandlerScope() { ++Instance().depth_; }
    ~HandlerScope() { --Instance().depth_; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
  };
  bool InHandler() const { return depth_ > 0; }

  // Delivers every due timer once, in the order they came due (then the order they were set);
  // a timer that comes due again meanwhile waits for the next call. Does nothing inside a handler.
  void RunUntilIdle();
  // Virtual clock: lets ms pass; due timers fire in time order as the clock reaches them.
  void RunFor(std::int64_t ms);

 private:
  struct Timer {
    HWND window;
    UINT_PTR id;
    UINT period;
    std::int64_t due;
    std::uint64_t order;
  };
  MessageLoop() = default;
  void Deliver(const Timer& timer);

  std::vector<Timer> timers_;
  std::uint64_t nextOrder_ = 0;
  int depth_ = 0;
};

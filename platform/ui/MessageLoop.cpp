#include "ui/MessageLoop.h"

#include <algorithm>
#include <set>
#include <utility>

#include "clock/Clock.h"
#include "ui/Afx.h"

MessageLoop& MessageLoop::Instance() {
  static MessageLoop loop;
  return loop;
}

void MessageLoop::SetTimer(HWND window, UINT_PTR id, UINT periodMs) {
  KillTimer(window, id);
  const std::int64_t now = Clock::Instance().NowMs();
  // Like the system it stands in for, periods below 10 ms are raised to 10 ms.
  const UINT period = std::max<UINT>(periodMs, 10);
  timers_.push_back({window, id, period, now + period, nextOrder_++});
}

bool MessageLoop::KillTimer(HWND window, UINT_PTR id) {
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

void MessageLoop::KillTimers(HWND window) {
  std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
}

std::optional<std::int64_t> MessageLoop::NextDue() const {
  std::optional<std::int64_t> next;
  for (const Timer& t : timers_)
    if (!next || t.due < *next) next = t.due;
  return next;
}

void MessageLoop::Deliver(const Timer& timer) {
  CWnd* target = CWnd::FromHandle(timer.window);
  if (target == nullptr) return;
  HandlerScope scope;
  target->DispatchTimer(timer.id);
}

void MessageLoop::RunUntilIdle() {
  if (InHandler()) return;
  std::set<std::uint64_t> fired;
  for (;;) {
    const std::int64_t now = Clock::Instance().NowMs();
    const Timer* next = nullptr;
    for (const Timer& t : timers_) {
      if (t.due > now || fired.count(t.order)) continue;
      if (!next || std::pair(t.due, t.order) < std::pair(next->due, next->order)) next = &t;
    }
    if (next == nullptr) return;
    Timer timer = *next;
    fired.insert(timer.order);
    // Re-armed on its own grid, as the system re-arms a timer when it expires: the next tick is
    // the first grid point after now, so ticks missed while busy are coalesced, not made up.
    const std::int64_t missed = (now - timer.due) / timer.period;
    const_cast<Timer*>(next)->due = timer.due + (missed + 1) * timer.period;
    Deliver(timer);
  }
}

void MessageLoop::RunFor(std::int64_t ms) {
  Clock& clock = Clock::Instance();
  const std::int64_t end = clock.NowMs() + std::max<std::int64_t>(ms, 0);
  RunUntilIdle();
  while (auto next = NextDue()) {
    if (*next > end) break;
    clock.AdvanceTo(*next);
    RunUntilIdle();
  }
  clock.AdvanceTo(end);
  RunUntilIdle();
}

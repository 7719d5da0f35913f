#include "host/script/RealTime.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "clock/Clock.h"
#include "ui/MessageLoop.h"

namespace kz3 {
namespace {

// Waits for fd (or only for time, with fd -1) at most until deadline (nullopt: no deadline) or
// the next timer; returns 1 when fd is readable, 0 on timeout, -1 on an error.
int WaitOnce(int fd, std::optional<std::int64_t> deadline) {
  MessageLoop& loop = MessageLoop::Instance();
  loop.RunUntilIdle();
  const std::int64_t now = Clock::Instance().NowMs();
  std::optional<std::int64_t> until = deadline;
  if (auto due = loop.NextDue()) until = until ? std::min(*until, *due) : *due;
  int timeout = -1;
  if (until) {
    timeout = static_cast<int>(
        std::clamp<std::int64_t>(*until - now, 0, std::numeric_limits<int>::max()));
  }
  pollfd p{fd, POLLIN, 0};
  const int n = ::poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, timeout);
  if (n < 0) return errno == EINTR ? 0 : -1;
  return n > 0 ? 1 : 0;
}

}  // namespace

void PumpFor(std::int64_t ms) {
  const std::int64_t end = Clock::Instance().NowMs() + std::max<std::int64_t>(ms, 0);
  while (Clock::Instance().NowMs() < end) WaitOnce(-1, end);
  MessageLoop::Instance().RunUntilIdle();
}

bool PumpUntilReadable(int fd) {
  for (;;) {
    const int r = WaitOnce(fd, std::nullopt);
    if (r != 0) return r > 0;
  }
}

}  // namespace kz3

#pragma once
// The one clock the start-up benchmark and the programs it starts both read, so that a time
// taken in one process can be subtracted from a time taken in the other.
#include <cstdint>
#include <ctime>

namespace kz3bench {
inline std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
}  // namespace kz3bench

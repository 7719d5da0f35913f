/*
 * Lets one request at a time have the bus, holding a mutex for the time its bytes would take and
 * counting under the same lock.
 */
#include "server/Bus.h"

#include <algorithm>
#include <thread>

namespace kz3 {

std::chrono::microseconds Bus::Cost(std::size_t requestRtuBytes, std::size_t replyRtuBytes) const {
  // Multiplied before dividing, to keep the microseconds: 160 bits at 9600 baud give 16666.
  const long long bits =
      static_cast<long long>(requestRtuBytes + replyRtuBytes) * kBitsPerByte * 1'000'000;
  return std::chrono::milliseconds(delayMs_) + std::chrono::microseconds(bits / baud_);
}

// Sleeps with the mutex held, so others queue; the caller keeps the bus until the returned lock
// goes.
std::unique_lock<std::mutex> Bus::Hold(std::size_t requestRtuBytes, std::size_t replyRtuBytes,
                                       const std::atomic<bool>& stopping) {
  std::unique_lock held(bus_);
  const auto cost = Cost(requestRtuBytes, replyRtuBytes);
  ++requests_;
  held_ += cost;
  const auto until = std::chrono::steady_clock::now() + cost;
  // In slices, so that a stopping server does not wait out a long turnaround.
  constexpr auto kSlice = std::chrono::milliseconds(20);
  while (!stopping) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    std::this_thread::sleep_until(std::min(until, now + kSlice));
  }
  return held;
}

std::string Bus::Summary() {
  // Waits for the current holder, so a thread holding Hold's lock must not call this.
  std::scoped_lock lock(bus_);
  return "bus: " + std::to_string(requests_) + " requests, " + std::to_string(held_.count()) +
         " us held";
}

}  // namespace kz3

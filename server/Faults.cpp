/*
 * Turns a seed and a rate into a repeatable run of faults and keeps the tallies. Opened marks the
 * start of a connection, then Next draws once or twice for each request. Connections share one
 * generator under the mutex, so the order in which their requests get there decides which fault
 * each receives. Totals are atomics, so Summary reads them without the lock.
 */
#include "server/Faults.h"

#include <charconv>

namespace kz3 {

std::optional<FaultPlan> ParseFaultPlan(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  FaultPlan plan;
  const char* end = text.data() + text.size();
  const auto [seedEnd, seedError] = std::from_chars(text.data(), text.data() + colon, plan.seed);
  if (seedError != std::errc() || seedEnd != text.data() + colon || colon == 0) return std::nullopt;
  const char* rate = text.data() + colon + 1;
  const auto [rateEnd, rateError] = std::from_chars(rate, end, plan.rate);
  // Written as !(rate >= 0) so that a NaN, which from_chars can parse, is refused too. "7:0.25"
  // passes with seed 7 and rate 0.25.
  if (rateError != std::errc() || rateEnd != end || rate == end || !(plan.rate >= 0) ||
      plan.rate > 1) {
    return std::nullopt;
  }
  return plan;
}

Faults::Faults(FaultPlan plan, int lateMs) : plan_(plan), lateMs_(lateMs), random_(plan.seed) {}

Fault Faults::Next(std::uint16_t peerPort) {
  Fault fault = Fault::kNone;
  {
    std::scoped_lock lock(mutex_);
    if (std::uniform_real_distribution<double>(0, 1)(random_) < plan_.rate) {
      // 1 to 4 are the enumerators after kNone, so this range must follow the enum.
      fault = static_cast<Fault>(std::uniform_int_distribution<int>(1, 4)(random_));
    }
    if (fault == Fault::kDrop || fault == Fault::kCloseAfterApply) ++unansweredOn_[peerPort];
  }
  ++requests_;
  ++counts_[static_cast<int>(fault)];
  return fault;
}

void Faults::Opened(std::uint16_t peerPort) {
  std::scoped_lock lock(mutex_);
  // Ports are reused, so an old count would be blamed on the new connection.
  unansweredOn_.erase(peerPort);
}

std::uint64_t Faults::UnansweredOn(std::uint16_t peerPort) {
  std::scoped_lock lock(mutex_);
  const auto it = unansweredOn_.find(peerPort);
  return it == unansweredOn_.end() ? 0 : it->second;
}

std::string Faults::Summary() const {
  return "faults: " + std::to_string(Requests()) + " requests, " +
         std::to_string(Count(Fault::kDrop)) + " dropped before answering, " +
         std::to_string(Count(Fault::kLate)) + " answered late, " +
         std::to_string(Count(Fault::kException)) + " answered with exception 6, " +
         std::to_string(Count(Fault::kCloseAfterApply)) + " closed after applying";
}

}  // namespace kz3

// Faults injected between a client and the nodes, for tests: for about RATE of the requests the
// server drops the connection before answering, answers late, answers with an exception, or
// applies the request and closes without answering. Which request gets which fault follows
// from SEED and the order the requests arrive in.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>

namespace kz3 {

struct FaultPlan {
  std::uint32_t seed = 0;
  double rate = 0;  // 0 to 1
};

// "SEED:RATE", RATE a fraction from 0 to 1; nullopt when it is not that.
std::optional<FaultPlan> ParseFaultPlan(const std::string& text);

enum class Fault { kNone, kDrop, kLate, kException, kCloseAfterApply };

// The exception a faulted request is answered with: "server device busy", nothing done.
inline constexpr int kFaultException = 6;

class Faults {
 public:
  Faults(FaultPlan plan, int lateMs);

  // The fault for the request just received from the client at peerPort; counts it.
  Fault Next(std::uint16_t peerPort);
  // A connection from peerPort begins: nothing of an earlier one on the port counts for it.
  void Opened(std::uint16_t peerPort);
  int LateMs() const { return lateMs_; }

  std::uint64_t Requests() const { return requests_; }
  std::uint64_t Count(Fault fault) const { return counts_[static_cast<int>(fault)]; }
  // Requests of the connection from peerPort that were never answered (dropped, or closed
  // after applying): after one, no call on that connection may end in success. A late answer is
  // still an answer, and a client that looks only once it has come may take it.
  std::uint64_t UnansweredOn(std::uint16_t peerPort);
  // One line: the requests and the faults of each kind.
  std::string Summary() const;

 private:
  const FaultPlan plan_;
  const int lateMs_;
  std::mutex mutex_;
  std::mt19937 random_;
  std::unordered_map<std::uint16_t, std::uint64_t> unansweredOn_;
  std::atomic<std::uint64_t> requests_ = 0;
  std::atomic<std::uint64_t> counts_[5] = {};
};

}  // namespace kz3

// The simulated nodes a server serves, one a unit, each live on the real clock. Requests from
// every connection reach them through Answer, one at a time for each unit: a unit saving a write
// holds up no other.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/RegisterServer.h"

namespace kz3 {

class StateFolder;

// The name of the node served as unit `number`: "KZ3_1E Room 1.NN".
std::string RoomName(int number);
// The kind the register map gives value `value` of a served node (absent when it has none).
link::Kind ServedKind(int value);

class NodeUnits {
 public:
  // Units first to first + count - 1, named "KZ3_1E Room 1.01", "KZ3_1E Room 1.02", ...
  NodeUnits(int first, int count);
  ~NodeUnits();

  // Loads every node's settings from the folder and saves its accepted writes there; a file
  // that does not load gives its one-line error, and the server must not start.
  std::optional<std::string> KeepIn(const StateFolder& folder);

  link::Reply Answer(const link::Request& request, bool readOnly);
  // Requests answered so far, exceptions included: what the benchmarks count a client by.
  std::uint64_t Answered() const { return answered_; }

 private:
  class Unit;
  int first_;
  std::vector<std::unique_ptr<Unit>> units_;
  std::atomic<std::uint64_t> answered_ = 0;
};

}  // namespace kz3

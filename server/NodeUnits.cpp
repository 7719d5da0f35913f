/*
 * Maps unit numbers to simulated nodes and passes each request to link::Answer together with the
 * node it names. The node's Busy lock is held for the whole answer, so requests to one unit take
 * turns while other units go on. Unit takes no lock itself: whoever uses it must hold Busy. KeepIn
 * attaches the state files, one a unit.
 */
#include "server/NodeUnits.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "node/SimulatedNode.h"
#include "server/StateFolder.h"

namespace kz3 {
namespace {

// The steady clock does not jump when the system time is changed, so nodes are not moved
// backwards.
std::int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string RoomName(int number) {
  char name[32];
  // Pads to two digits: 7 gives "Room 1.07", 120 gives "Room 1.120".
  std::snprintf(name, sizeof name, "KZ3_1E Room 1.%02d", number);
  return name;
}

link::Kind ServedKind(int value) {
  const NodeValueInfo* info = FindNodeValue(value);
  if (info == nullptr) return link::Kind::kAbsent;
  switch (info->kind) {
    case ValueKind::kLive:
      return link::Kind::kLive;
    case ValueKind::kSetting:
      return link::Kind::kSetting;
    case ValueKind::kCommand:
      return link::Kind::kCommand;
  }
  return link::Kind::kAbsent;
}

// One node as the register map sees it, brought up to the real clock before every call so that
// its live values have moved as far as the time that passed.
class NodeUnits::Unit : public link::ServedNode {
 public:
  explicit Unit(const std::string& name) {
    node_.SetName(name);
    node_.SetLive(true);
    node_.AdvanceTo(MonotonicMs());
  }

  SimulatedNode& Node() { return node_; }
  // Held while the unit answers, its save of a write included.
  std::mutex& Busy() { return busy_; }

  link::Kind KindOf(int value) override { return ServedKind(value); }
  int Length(int value) override { return node_.Length(value); }
  std::vector<std::uint8_t> Read(int value) override {
    node_.AdvanceTo(MonotonicMs());
    return node_.Bytes(value);
  }
  bool Write(int value, std::span<const std::uint8_t> bytes) override {
    // Advanced before the write, so the time already passed is simulated with the old value. Any
    // result but kOk is reported as false.
    node_.AdvanceTo(MonotonicMs());
    return node_.WriteValue(value, bytes.data(), static_cast<int>(bytes.size())) ==
           SimulatedNode::kOk;
  }
  std::string Name() override { return node_.Name(); }
  std::array<std::uint8_t, link::kProgramIdBytes> ProgramId() override {
    return SimulatedNode::kProgramId;
  }

 private:
  std::mutex busy_;
  SimulatedNode node_;
};

NodeUnits::NodeUnits(int first, int count) : first_(first) {
  // Names count from 1 whatever first is: with first 10, unit 10 is "Room 1.01". Units are held by
  // pointer because their mutex cannot be moved when the vector grows.
  for (int i = 1; i <= count; ++i) units_.push_back(std::make_unique<Unit>(RoomName(i)));
}

// Defined here because destroying the units needs the complete Unit type, which the header only
// declares.
NodeUnits::~NodeUnits() = default;

std::optional<std::string> NodeUnits::KeepIn(const StateFolder& folder) {
  for (std::size_t i = 0; i < units_.size(); ++i) {
    std::scoped_lock lock(units_[i]->Busy());
    const int unit = first_ + static_cast<int>(i);
    // Stops at the first file that fails, leaving the units before it attached.
    if (auto error = units_[i]->Node().AttachStateFile(folder.FileFor(unit))) return error;
  }
  return std::nullopt;
}

link::Reply NodeUnits::Answer(const link::Request& request, bool readOnly) {
  ++answered_;
  // With first 10 and 3 nodes, unit 12 has index 2, while 9 gives -1 and 13 gives 3. Those two are
  // answered with no node and without a lock, but still count as answered.
  const int index = request.unit - first_;
  if (index < 0 || index >= static_cast<int>(units_.size()))
    return link::Answer(request, nullptr, readOnly);
  Unit& unit = *units_[static_cast<std::size_t>(index)];
  std::scoped_lock lock(unit.Busy());
  return link::Answer(request, &unit, readOnly);
}

}  // namespace kz3

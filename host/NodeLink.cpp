/*
 * Passes reads and writes on to a SimulatedNode, first moving it to the clock's present time so
 * that each call meets the node's state as of now.
 */
#include "host/NodeLink.h"

#include <algorithm>
#include <limits>

#include "clock/Clock.h"
#include "node/SimulatedNode.h"

namespace kz3 {
namespace {
// The node takes an int size; a larger one is capped rather than wrapped to a negative number.
int ClampedSize(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
}
}  // namespace

void SimulatedNodeLink::CatchUp() {
  node_.AdvanceTo(Clock::Instance().NowMs());
}

std::int32_t SimulatedNodeLink::ReadValue(int index, std::span<std::uint8_t> buffer,
                                          std::size_t& filled) {
  CatchUp();
  // Stays 0 on failure. On success an 8-byte value read into a 4-byte buffer gives min(4, 8) = 4.
  filled = 0;
  const std::int32_t status = node_.ReadValue(index, buffer.data(), ClampedSize(buffer.size()));
  if (status == SimulatedNode::kOk)
    filled = std::min(buffer.size(), static_cast<std::size_t>(node_.Length(index)));
  return status;
}

std::int32_t SimulatedNodeLink::ReadName(std::span<std::uint8_t> buffer) {
  CatchUp();
  return node_.ReadName(buffer.data(), ClampedSize(buffer.size()));
}

std::int32_t SimulatedNodeLink::WriteValue(int index, std::span<const std::uint8_t> bytes) {
  CatchUp();
  return node_.WriteValue(index, bytes.data(), ClampedSize(bytes.size()));
}

}  // namespace kz3

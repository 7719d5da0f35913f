// The host's connection to one node: the three operations its client site passes on. The
// simulated KZ3_1E node is the one link this host has; a network link would be another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kz3 {

class SimulatedNode;

class NodeLink {
 public:
  virtual ~NodeLink() = default;
  // Status 0 and the value's first bytes in buffer (filled says how many), or a non-zero status.
  virtual std::int32_t ReadValue(int index, std::span<std::uint8_t> buffer,
                                 std::size_t& filled) = 0;
  // Status 0 and the name in buffer, zero after its end when shorter.
  virtual std::int32_t ReadName(std::span<std::uint8_t> buffer) = 0;
  virtual std::int32_t WriteValue(int index, std::span<const std::uint8_t> bytes) = 0;
};

// The simulated node, brought up to the host clock before every call so that live values have
// moved as far as the time that passed (only while the node is live).
class SimulatedNodeLink : public NodeLink {
 public:
  explicit SimulatedNodeLink(SimulatedNode& node) : node_(node) {}

  std::int32_t ReadValue(int index, std::span<std::uint8_t> buffer, std::size_t& filled) override;
  std::int32_t ReadName(std::span<std::uint8_t> buffer) override;
  std::int32_t WriteValue(int index, std::span<const std::uint8_t> bytes) override;

 private:
  void CatchUp();
  SimulatedNode& node_;
};

}  // namespace kz3

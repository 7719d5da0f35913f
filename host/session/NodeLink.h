// The host's connection to one node: the three operations its client site passes on. The
// simulated KZ3_1E node runs inside the host; a Modbus TCP link reaches a node over the network.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/ModbusClient.h"

namespace kz3 {

class SimulatedNode;

using ProgramId = std::array<std::uint8_t, 8>;

// Runs one blocking call of the link and returns when it is done; timeoutMs is how long the
// call may take at most (a front end shows a busy note while it waits).
using CallRunner = std::function<void(const std::function<void()>& call, int timeoutMs)>;

class NodeLink {
 public:
  virtual ~NodeLink() = default;
  // Status 0 and the value's first bytes in buffer (filled says how many), or a non-zero status.
  virtual std::int32_t ReadValue(int index, std::span<std::uint8_t> buffer,
                                 std::size_t& filled) = 0;
  // Status 0 and the name in buffer, zero after its end when shorter.
  virtual std::int32_t ReadName(std::span<std::uint8_t> buffer) = 0;
  virtual std::int32_t WriteValue(int index, std::span<const std::uint8_t> bytes) = 0;
  virtual std::int32_t ReadProgramId(ProgramId& id) = 0;
  // Status 0 and the indices of the values the node keeps as settings, by its own list of kinds.
  virtual std::int32_t ReadSettingIndices(std::vector<int>& indices) = 0;

  // False for the simulated node in this process.
  virtual bool Remote() const = 0;
  // "sim" or "modbus://HOST:PORT/UNIT".
  virtual std::string Url() const = 0;
  // "connected", "not reachable (last status: ...)", "simulated node (in this process)".
  virtual std::string StateText() const = 0;
  // How the link's blocking calls are run (directly when none is set).
  virtual void SetCallRunner(CallRunner) {}
};

// The simulated node, brought up to the host clock before every call so that live values have
// moved as far as the time that passed (only while the node is live).
class SimulatedNodeLink : public NodeLink {
 public:
  explicit SimulatedNodeLink(SimulatedNode& node) : node_(node) {}

  std::int32_t ReadValue(int index, std::span<std::uint8_t> buffer, std::size_t& filled) override;
  std::int32_t ReadName(std::span<std::uint8_t> buffer) override;
  std::int32_t WriteValue(int index, std::span<const std::uint8_t> bytes) override;
  std::int32_t ReadProgramId(ProgramId& id) override;
  std::int32_t ReadSettingIndices(std::vector<int>& indices) override;
  bool Remote() const override { return false; }
  std::string Url() const override { return "sim"; }
  std::string StateText() const override { return "simulated node (in this process)"; }

 private:
  void CatchUp();
  SimulatedNode& node_;
};

// A node reached over Modbus TCP. Every call is one or more requests; none is retried.
class ModbusNodeLink : public NodeLink {
 public:
  ModbusNodeLink(link::NodeAddress address, int timeoutMs);

  std::int32_t ReadValue(int index, std::span<std::uint8_t> buffer, std::size_t& filled) override;
  std::int32_t ReadName(std::span<std::uint8_t> buffer) override;
  std::int32_t WriteValue(int index, std::span<const std::uint8_t> bytes) override;
  std::int32_t ReadProgramId(ProgramId& id) override;
  std::int32_t ReadSettingIndices(std::vector<int>& indices) override;
  bool Remote() const override { return true; }
  std::string Url() const override { return link::NodeUrl(client_.Address()); }
  std::string StateText() const override;
  void SetCallRunner(CallRunner runner) override { runner_ = std::move(runner); }

 private:
  template <class Call>
  std::int32_t Run(Call call);

  link::ModbusClient client_;
  int timeoutMs_;
  CallRunner runner_;
  bool running_ = false;
};

// The link a --node URL names ("sim" is node), or nullptr with why saying what is wrong.
std::unique_ptr<NodeLink> MakeNodeLink(const std::string& url, int timeoutMs, SimulatedNode& node,
                                       std::string& why);

}  // namespace kz3

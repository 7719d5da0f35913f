// The client side of the node link: a node's value calls as Modbus TCP requests to one unit.
// One connection at a time, opened when a call needs it; the lengths and kinds of the node's
// values are read once per connection (at the first call that needs them), so a value call is
// one request once the node is known, and the name and program identifier are one each.
// Nothing is retried: a call that gets no answer fails with its status and the next call starts
// afresh.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "link/LinkStatus.h"
#include "link/NodeUrl.h"
#include "link/RegisterMap.h"

struct _modbus;

namespace kz3::link {

class ModbusClient {
 public:
  ModbusClient(NodeAddress address, int timeoutMs);
  ~ModbusClient();
  ModbusClient(const ModbusClient&) = delete;
  ModbusClient& operator=(const ModbusClient&) = delete;

  // kOk and the value's first bytes in buffer (filled says how many), or a failure.
  Status ReadValue(int index, std::span<std::uint8_t> buffer, std::size_t& filled);
  // kOk and the name in buffer, zero after its end.
  Status ReadName(std::span<std::uint8_t> buffer);
  // A whole setting or command value, in one request.
  Status WriteValue(int index, std::span<const std::uint8_t> bytes);
  Status ReadProgramId(std::array<std::uint8_t, kProgramIdBytes>& id);
  // The kind of every value (Kind), as the node reported it when the connection was opened.
  Status ReadKinds(std::array<std::uint16_t, kValueCount>& kinds);

  const NodeAddress& Address() const { return address_; }
  // Another unit behind the same server (a scan's next one): the connection stays open, the
  // layout is read again when a call needs it.
  void SetUnit(int unit);
  bool Connected() const { return context_ != nullptr; }
  // The local port of the connection, 0 when there is none.
  int LocalPort() const;
  // The status of the last call (kOk before the first).
  Status LastStatus() const { return last_; }

 private:
  struct Layout {
    std::array<std::uint16_t, kValueCount> lengths{};
    std::array<std::uint16_t, kValueCount> kinds{};
  };
  // Connects when there is no connection yet.
  Status Connect();
  // Connects, and reads the layout when it is not known yet.
  Status Open();
  void Close();
  // The status of the libmodbus call that just failed; closes the connection unless the node
  // answered (an exception), so nothing late or half-read is taken for a later answer.
  Status Failed();
  Status Done(Status status) { return last_ = status; }
  Status ReadInput(int first, std::span<std::uint16_t> registers);

  NodeAddress address_;
  int timeoutMs_;
  _modbus* context_ = nullptr;
  std::optional<Layout> layout_;
  Status last_ = kOk;
};

}  // namespace kz3::link

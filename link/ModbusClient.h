// The client side of the node link: a node's value calls as Modbus TCP requests to one unit.
// One connection at a time, opened when a call needs it; the lengths and kinds of the node's
// values are read once per connection (at the first call that needs them), so a value call is
// one request once the node is known, and the name and program identifier are one each.
// Nothing is retried: a call that gets no answer fails with its status and the next call starts
// afresh. An answer is believed only when it fits its request (transaction, protocol, unit,
// function, address and count), else the call is kBadAnswer and the connection is dropped; each
// request, connecting included, ends within the timeout however the server sends its answer.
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
#include "link/TcpConnection.h"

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
  bool Connected() const { return connection_.has_value(); }
  // The local port of the connection, 0 when there is none.
  int LocalPort() const;
  // The status of the last call (kOk before the first).
  Status LastStatus() const { return last_; }

 private:
  struct Layout {
    std::array<std::uint16_t, kValueCount> lengths{};
    std::array<std::uint16_t, kValueCount> kinds{};
  };
  // Reads the layout when it is not known yet.
  Status Open();
  // A length or kind the layout gives the value that no node can mean: past the 16 registers
  // of its block, 0 for a value the node has, or a kind outside the four.
  bool Unreadable(int index) const;
  void Close();
  // The failure of a request that cannot go on: the connection is dropped with it, so that
  // nothing late, half-read or misrouted is taken for a later answer.
  Status Dropped(Status status);
  Status Done(Status status) { return last_ = status; }
  // Sends the request's PDU (function and data) to the unit, connecting first when there is no
  // connection; kOk with the answer's PDU once its frame fits the request's and its function is
  // the request's, an exception's status when the node refused it.
  Status Transact(std::span<const std::uint8_t> request, std::span<const std::uint8_t>& answer);
  Status ReadRegisters(std::uint8_t function, int first, std::span<std::uint16_t> registers);
  Status ReadInput(int first, std::span<std::uint16_t> registers);

  NodeAddress address_;
  int timeoutMs_;
  std::optional<TcpConnection> connection_;
  std::uint16_t transaction_ = 0;
  // The last answer's frame, a Modbus TCP frame at most (libmodbus's MODBUS_TCP_MAX_ADU_LENGTH,
  // whose header would bring its macros to every user of the client).
  static constexpr std::size_t kMaxFrame = 260;
  std::array<std::uint8_t, kMaxFrame> answer_{};
  std::optional<Layout> layout_;
  Status last_ = kOk;
};

}  // namespace kz3::link

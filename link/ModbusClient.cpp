/*
 * Carries out value calls as Modbus TCP requests over one connection. A public call checks its
 * arguments, has Open fetch the layout if it needs lengths or kinds, and sends its request through
 * Transact, mostly by way of ReadRegisters. Transact alone connects, builds the frame and checks
 * the answer's frame; its callers check the shape of the PDU they get back. Failures inside these
 * helpers are only returned, and the public call records the final status with Done.
 */
#include "link/ModbusClient.h"

#include <arpa/inet.h>
#include <modbus/modbus-tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

namespace kz3::link {
namespace {

// The functions the client sends.
constexpr std::uint8_t kReadHoldingRegisters = 3;
constexpr std::uint8_t kReadInputRegisters = 4;
constexpr std::uint8_t kWriteRegisters = 16;
constexpr int kLastException = 11;  // gateway target device failed to respond

// A register holds two bytes, so the 16 registers of a value's block give 32.
constexpr std::size_t kMaxValueBytes = 2 * kRegistersPerValue;

// A Modbus TCP frame: transaction, protocol, length (of what follows it), unit, then the PDU.
constexpr std::size_t kProtocolAt = 2, kLengthAt = 4, kUnitAt = 6, kHeaderBytes = 7;

// Modbus numbers are 16 bits, high byte first.
std::size_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
  // The caller makes sure that at + 1 lies inside bytes. The bytes 0x01 0x04 give 260.
  return static_cast<std::size_t>(bytes[at] << 8 | bytes[at + 1]);
}
// Bits above the low 16 are cut off without notice, so value must fit a word.
void PutWord(std::span<std::uint8_t> bytes, std::size_t at, std::size_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// libmodbus takes a dotted IPv4 address; a name is resolved here, without any shell.
std::optional<std::string> Resolve(const std::string& host) {
  // Only IPv4 stream addresses are asked for, which is what makes the cast to sockaddr_in below
  // valid. Of several addresses the first is taken.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // The text is made before the list is freed, since address points into it.
  const bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  ::freeaddrinfo(found);
  if (!ok) return std::nullopt;
  return std::string(text);
}

}  // namespace

// A timeout of 0 or less becomes 1 ms.
ModbusClient::ModbusClient(NodeAddress address, int timeoutMs)
    : address_(std::move(address)), timeoutMs_(std::max(1, timeoutMs)) {}

ModbusClient::~ModbusClient() {
  Close();
}

// The layout goes with the connection: the next one may meet a node with other lengths or kinds.
// So a layout is held only while there is a connection.
void ModbusClient::Close() {
  connection_.reset();
  layout_.reset();
}

int ModbusClient::LocalPort() const {
  return connection_ ? connection_->LocalPort() : 0;
}

// last_ is not set here; the public call does that when it passes the status to Done.
Status ModbusClient::Dropped(Status status) {
  Close();
  return status;
}

// The unit must fit one byte, as Transact sends it as such and compares the answer's unit byte
// with the whole number.
void ModbusClient::SetUnit(int unit) {
  address_.unit = unit;
  layout_.reset();
}

Status ModbusClient::Transact(std::span<const std::uint8_t> request,
                              std::span<const std::uint8_t>& answer) {
  // One deadline covers connecting, sending and both receives: with 1000 ms, a connection made
  // after 700 leaves 300 for the rest.
  const Deadline deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  if (!connection_) {
    // A name that does not resolve and a connection that is not made, even for lack of time, both
    // end as kUnreachable.
    const std::optional<std::string> ip = Resolve(address_.host);
    if (ip) connection_ = TcpConnection::Open(*ip, address_.port, deadline);
    if (!connection_) return kUnreachable;
  }
  const auto lost = [this](TcpConnection::Result result) {
    return Dropped(result == TcpConnection::Result::kTimeout ? kTimeout : kBroken);
  };
  static_assert(kMaxFrame == MODBUS_TCP_MAX_ADU_LENGTH);
  // Each request gets the next number, wrapping from 65535 to 0, so that an answer to an earlier
  // request is told apart.
  ++transaction_;
  std::array<std::uint8_t, kMaxFrame> frame{};  // protocol 0
  PutWord(frame, 0, transaction_);
  // A register read has a 5-byte request: the length field says 6 and 12 bytes are sent.
  PutWord(frame, kLengthAt, 1 + request.size());  // the unit, then the request
  frame[kUnitAt] = static_cast<std::uint8_t>(address_.unit);
  std::copy(request.begin(), request.end(), frame.begin() + kHeaderBytes);
  const std::span<const std::uint8_t> sent(frame.data(), kHeaderBytes + request.size());
  if (const auto r = connection_->Send(sent, deadline); r != TcpConnection::Result::kDone)
    return lost(r);

  // The header first: its length says how much follows.
  const std::span<std::uint8_t> received(answer_);
  if (const auto r = connection_->Receive(received.first(kHeaderBytes), deadline);
      r != TcpConnection::Result::kDone)
    return lost(r);
  // The length counts the unit and the PDU: at least a function and one byte, at most a frame.
  const std::size_t answerLength = Word(received, kLengthAt);
  // At most 254 passes, as 6 + 254 fills the 260 bytes of answer_. This must be checked before the
  // next receive, whose size comes from the server.
  if (Word(received, 0) != transaction_ || Word(received, kProtocolAt) != 0 || answerLength < 3 ||
      kUnitAt + answerLength > received.size())
    return Dropped(kBadAnswer);
  // The unit was already read as the header's last byte, hence one byte less than the length says.
  const std::span<std::uint8_t> pdu = received.subspan(kHeaderBytes, answerLength - 1);
  if (const auto r = connection_->Receive(pdu, deadline); r != TcpConnection::Result::kDone)
    return lost(r);
  if (received[kUnitAt] != address_.unit) return Dropped(kBadAnswer);

  // A refusal repeats the function with its high bit set: 0x83 for a refused 0x03. With exception
  // code 2 after it, the status becomes 0x12.
  const std::uint8_t function = request[0];
  if (pdu[0] == (function | 0x80)) {
    // The node refused it: the answer is whole, so the connection serves on.
    const int exception = pdu.size() == 2 ? pdu[1] : 0;
    // A refusal that is not exactly two bytes long counts as code 0 and ends here too.
    if (exception < 1 || exception > kLastException) return Dropped(kBadAnswer);
    return static_cast<Status>(kExceptionBase + exception);
  }
  if (pdu[0] != function) return Dropped(kBadAnswer);
  // A view into answer_, good until the next Transact overwrites it; on any other status answer is
  // left as it was.
  answer = pdu;
  return kOk;
}

// The number of registers asked for is the size of the span. Four registers must come back as 10
// bytes: function, byte count 8 and the data. The span is written only after that check, so a
// failure leaves it untouched.
Status ModbusClient::ReadRegisters(std::uint8_t function, int first,
                                   std::span<std::uint16_t> registers) {
  const std::size_t count = registers.size();
  std::array<std::uint8_t, 5> request{function};
  PutWord(request, 1, static_cast<std::size_t>(first));
  PutWord(request, 3, count);
  std::span<const std::uint8_t> answer;
  if (const Status s = Transact(request, answer); s != kOk) return s;
  // The byte count, then exactly the registers asked for.
  if (answer.size() != 2 + 2 * count || answer[1] != 2 * count) return Dropped(kBadAnswer);
  for (std::size_t k = 0; k < count; ++k)
    registers[k] = static_cast<std::uint16_t>(Word(answer, 2 + 2 * k));
  return kOk;
}

Status ModbusClient::ReadInput(int first, std::span<std::uint16_t> registers) {
  return ReadRegisters(kReadInputRegisters, first, registers);
}

// The layout is kept only once both reads have succeeded; after a failure between them the next
// call reads lengths and kinds again.
Status ModbusClient::Open() {
  if (layout_) return kOk;
  Layout layout;
  if (const Status s = ReadInput(kLengthRegisters, layout.lengths); s != kOk) return s;
  if (const Status s = ReadInput(kKindRegisters, layout.kinds); s != kOk) return s;
  layout_ = layout;
  return kOk;
}

// Needs a layout and an index in range, so callers check the index and call Open first.
bool ModbusClient::Unreadable(int index) const {
  const std::uint16_t length = layout_->lengths[static_cast<std::size_t>(index)];
  const std::uint16_t kind = layout_->kinds[static_cast<std::size_t>(index)];
  return kind > static_cast<std::uint16_t>(Kind::kCommand) || length > kMaxValueBytes ||
         (length == 0 && kind != static_cast<std::uint16_t>(Kind::kAbsent));
}

// A buffer shorter than the value gets the value's first bytes, and only the registers holding
// them are requested. On failure filled stays 0.
Status ModbusClient::ReadValue(int index, std::span<std::uint8_t> buffer, std::size_t& filled) {
  filled = 0;
  if (index < 0 || index >= kValueCount || buffer.empty()) return Done(kBadRequest);
  if (const Status s = Open(); s != kOk) return Done(s);
  if (Unreadable(index)) return Done(kBadAnswer);
  const std::size_t length = layout_->lengths[static_cast<std::size_t>(index)];
  // A value the node lacks is still asked for, so that the node itself says so.
  const std::size_t wanted = std::min(buffer.size(), length);
  // The lower bound matters for an absent value: its length 0 would ask for no registers, so one
  // is asked for. Should the node answer it after all, the call is kOk with filled 0.
  const int count = std::clamp(RegistersFor(static_cast<int>(wanted)), 1, kRegistersPerValue);
  std::array<std::uint16_t, kRegistersPerValue> registers{};
  const std::span<std::uint16_t> asked =
      std::span(registers).first(static_cast<std::size_t>(count));
  if (const Status s = ReadRegisters(kReadHoldingRegisters, FirstRegister(index), asked); s != kOk)
    return Done(s);
  RegistersToBytes(asked, buffer.first(wanted));
  filled = wanted;
  return Done(kOk);
}

// Needs no layout. A buffer shorter than kNameBytes takes the first bytes only, with no zero added
// after them.
Status ModbusClient::ReadName(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return Done(kBadRequest);
  std::array<std::uint16_t, RegistersFor(kNameBytes)> registers{};
  if (const Status s = ReadInput(kNameRegisters, registers); s != kOk) return Done(s);
  std::array<std::uint8_t, kNameBytes> name{};
  RegistersToBytes(registers, name);
  const std::size_t copied = std::min(buffer.size(), name.size());
  std::copy_n(name.begin(), copied, buffer.begin());
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(copied), buffer.end(), 0);
  return Done(kOk);
}

Status ModbusClient::ReadProgramId(std::array<std::uint8_t, kProgramIdBytes>& id) {
  std::array<std::uint16_t, RegistersFor(kProgramIdBytes)> registers{};
  if (const Status s = ReadInput(kProgramIdRegisters, registers); s != kOk) return Done(s);
  RegistersToBytes(registers, id);
  return Done(kOk);
}

// Sends nothing when the layout is already known. The kinds are handed out as read, without the
// check in Unreadable.
Status ModbusClient::ReadKinds(std::array<std::uint16_t, kValueCount>& kinds) {
  if (const Status s = Open(); s != kOk) return Done(s);
  kinds = layout_->kinds;
  return Done(kOk);
}

// The kind is not used to refuse a live value here: the request goes out and the node's exception
// becomes the status.
Status ModbusClient::WriteValue(int index, std::span<const std::uint8_t> bytes) {
  if (index < 0 || index >= kValueCount || bytes.empty() || bytes.size() > kMaxValueBytes)
    return Done(kBadRequest);
  if (const Status s = Open(); s != kOk) return Done(s);
  if (Unreadable(index)) return Done(kBadAnswer);
  // Only the value's own length is sent: an odd length's pad byte would hide one byte too many.
  const std::size_t length = layout_->lengths[static_cast<std::size_t>(index)];
  // Three bytes for a 4-byte value fail here without a request for the value. Length 0, an absent
  // value, passes so that the node itself refuses it.
  if (length != 0 && bytes.size() != length) return Done(kBadRequest);
  const auto first = static_cast<std::size_t>(FirstRegister(index));
  const auto count = static_cast<std::size_t>(RegistersFor(static_cast<int>(bytes.size())));
  // Function, address, count, byte count, then the registers: the value's bytes as they are,
  // high byte first, an odd length's pad byte 0.
  std::array<std::uint8_t, 6 + kMaxValueBytes> request{kWriteRegisters};
  PutWord(request, 1, first);
  PutWord(request, 3, count);
  request[5] = static_cast<std::uint8_t>(2 * count);
  std::ranges::copy(bytes, request.begin() + 6);
  std::span<const std::uint8_t> answer;
  // Three bytes take two registers, so 10 bytes are sent; the last is the pad, still 0 from the
  // array's initialization.
  if (const Status s = Transact(std::span(request).first(6 + 2 * count), answer); s != kOk)
    return Done(s);
  // The echo names the same registers.
  if (answer.size() != 5 || Word(answer, 1) != first || Word(answer, 3) != count)
    return Done(Dropped(kBadAnswer));
  return Done(kOk);
}

}  // namespace kz3::link

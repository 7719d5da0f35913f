/*
 * Turns a Modbus request frame into calls on a ServedNode and sends the answer. RequestLength
 * tells how long a request is, ReadRequest takes the whole frame apart, Answer picks the handler
 * that reads or writes the node, and SendReply puts the outcome on the socket. The handlers touch
 * no socket: they return a Reply holding either an exception code or registers with their start
 * address. SendReply needs the same frame the Reply was made from, because the answer repeats
 * parts of it.
 */
#include "link/RegisterServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

namespace kz3::link {
namespace {

constexpr int kMaxRead = MODBUS_MAX_READ_REGISTERS;
constexpr int kMaxWrite = MODBUS_MAX_WRITE_REGISTERS;
constexpr int kHoldingEnd = kValueCount * kRegistersPerValue;

// Big-endian word at a byte offset. A word that runs past the frame is 0, so a request cut off
// before its count gets count 0, which the handlers refuse with kExceptionValue.
int Word(std::span<const std::uint8_t> frame, std::size_t at) {
  return at + 1 < frame.size() ? frame[at] << 8 | frame[at + 1] : 0;
}

Reply Exception(int code) {
  Reply reply;
  reply.exception = code;
  return reply;
}

Reply Registers(bool input, int address) {
  Reply reply;
  reply.input = input;
  reply.address = address;
  return reply;
}

// The range is tested first, so KindOf is not called here with an index outside 0 to 59.
bool Has(ServedNode& node, int value) {
  return value >= 0 && value < kValueCount && node.KindOf(value) != Kind::kAbsent;
}

// Checks the whole range before reading, so a refused request reads no value. Address 20 with
// count 20 ends at 40: register 20 checks value 1, the step of 12 leads to register 32 and value
// 2, and the next step to 48 ends the loop.
Reply ReadHolding(const Request& request, ServedNode& node) {
  if (request.count < 1 || request.count > kMaxRead) return Exception(kExceptionValue);
  const int end = request.address + request.count;
  // One check a value: from each register checked to the first of the next value.
  for (int r = request.address; r < end; r += kRegistersPerValue - r % kRegistersPerValue) {
    if (!Has(node, r / kRegistersPerValue)) return Exception(kExceptionAddress);
  }
  Reply reply = Registers(false, request.address);
  std::array<std::uint16_t, kRegistersPerValue> block{};
  for (int r = request.address; r < end; ++r) {
    if (r == request.address || r % kRegistersPerValue == 0) {
      // Each value is read once, on its first register in the range, so its registers in one reply
      // come from the same Read. The block is refilled completely, which leaves nothing of the
      // previous value behind a shorter one.
      BytesToRegisters(node.Read(r / kRegistersPerValue), block);
    }
    reply.registers.push_back(block[r % kRegistersPerValue]);
  }
  return reply;
}

// The registers that hold N bytes, laid out as a value's; zero past the bytes given.
template <std::size_t N>
std::array<std::uint16_t, (N + 1) / 2> TextRegisters(std::span<const std::uint8_t> bytes) {
  std::array<std::uint16_t, (N + 1) / 2> registers{};
  // The cut to N is needed because first() must not be asked for more bytes than the span has, and
  // a longer text would not fit.
  BytesToRegisters(bytes.first(std::min(bytes.size(), N)), registers);
  return registers;
}

// Lengths and kinds are asked for register by register, while the name and identifier are fetched
// once, so their registers agree within a reply. An absent value still answers here, with kind 0,
// so a client can find out which values exist without running into exceptions.
Reply ReadInput(const Request& request, ServedNode& node) {
  if (request.count < 1 || request.count > kMaxRead) return Exception(kExceptionValue);
  const std::string name = node.Name();
  const auto nameRegisters = TextRegisters<kNameBytes>(
      std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  const auto programId = node.ProgramId();
  const auto idRegisters = TextRegisters<kProgramIdBytes>(programId);

  auto inputRegister = [&](int r) -> std::optional<std::uint16_t> {
    auto in = [r](int first, int count) { return r >= first && r < first + count; };
    if (in(kLengthRegisters, kValueCount)) return node.Length(r - kLengthRegisters);
    if (in(kKindRegisters, kValueCount)) {
      return static_cast<std::uint16_t>(node.KindOf(r - kKindRegisters));
    }
    if (in(kNameRegisters, RegistersFor(kNameBytes))) return nameRegisters[r - kNameRegisters];
    if (in(kProgramIdRegisters, RegistersFor(kProgramIdBytes))) {
      return idRegisters[r - kProgramIdRegisters];
    }
    // The gaps between the blocks belong to nothing. A read of 3 registers from 58 passes 58 and
    // 59, then fails as a whole at 60.
    return std::nullopt;
  };
  Reply reply = Registers(true, request.address);
  for (int r = request.address; r < request.address + request.count; ++r) {
    const std::optional<std::uint16_t> value = inputRegister(r);
    if (!value) return Exception(kExceptionAddress);
    reply.registers.push_back(*value);
  }
  return reply;
}

// Checks the request's form, then the target, then the fit to the value, and calls the node only
// when all three hold; ServedNode::Write relies on this.
Reply Write(const Request& request, ServedNode& node) {
  const bool many = request.function == kWriteMany;
  if (request.count < 1 || request.count > kMaxWrite ||
      request.written.size() != static_cast<std::size_t>(request.count)) {
    return Exception(kExceptionValue);
  }
  const int value = request.address / kRegistersPerValue;
  if (request.address >= kHoldingEnd || !Has(node, value) || node.KindOf(value) == Kind::kLive) {
    return Exception(kExceptionAddress);
  }
  const int length = node.Length(value);
  // A write must start at the value's first register and cover all of it: a value of 7 bytes takes
  // exactly 4 registers. Function 6 is accepted only for 2-byte values, so a 1-byte value needs
  // function 16 although it also fills one register.
  if (request.address != FirstRegister(value) || request.count != RegistersFor(length) ||
      (!many && length != 2)) {
    return Exception(kExceptionValue);
  }
  // The pad byte of an odd length is not part of the value.
  std::vector<std::uint8_t> bytes(length);
  RegistersToBytes(request.written, bytes);
  if (!node.Write(value, bytes)) return Exception(kExceptionFailure);
  Reply reply = Registers(false, request.address);
  // modbus_reply refuses a write outside its mapping, so the reply carries the written registers
  // to make SendReply's mapping cover them.
  reply.registers = request.written;
  return reply;
}

// The exception answer built here, not by libmodbus: it adds 0x80 to the function in a byte, so
// that a request of function 0x83 was answered as a reply of function 3 ("01 03 01"). A function
// with the high bit set keeps it, as every exception answer has it.
int SendException(modbus_t* ctx, std::span<const std::uint8_t> frame, int code) {
  const int header = modbus_get_header_length(ctx);  // MBAP and unit
  if (header < 1 || frame.size() <= static_cast<std::size_t>(header)) {
    errno = EMBBADDATA;
    return -1;
  }
  // Copying the header keeps the transaction identifier, by which the client matches the answer to
  // its request.
  std::vector<std::uint8_t> answer(frame.begin(), frame.begin() + header + 1);
  answer[header] |= 0x80;
  answer.push_back(static_cast<std::uint8_t>(code));
  constexpr std::size_t kLengthAt = 4, kLengthEnd = 6;  // the MBAP's length field
  // The length field counts what follows it: a 7-byte header, function and code make 9 bytes, less
  // 6 leaves 3.
  const std::size_t length = answer.size() - kLengthEnd;
  answer[kLengthAt] = static_cast<std::uint8_t>(length >> 8);
  answer[kLengthAt + 1] = static_cast<std::uint8_t>(length);
  const int fd = modbus_get_socket(ctx);
  for (std::size_t sent = 0; sent < answer.size();) {
    // A send may take only part of the answer, hence the loop. MSG_NOSIGNAL turns a connection
    // closed by the client into an error instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    sent += static_cast<std::size_t>(n);
  }
  return static_cast<int>(answer.size());
}

}  // namespace

std::optional<std::size_t> RequestLength(std::span<const std::uint8_t> body) {
  if (body.size() < 2) return std::nullopt;
  // Unit and function, then what libmodbus reads after the function, then a byte count's bytes.
  const auto withCount = [&](std::size_t fixed) -> std::size_t {
    // Until the byte count has arrived the result is the length up to and including it, so a
    // caller must ask again with more bytes. For function 16 with 2 registers, body[6] is 4 and
    // the length becomes 2 + 5 + 4 = 11.
    return 2 + fixed + (body.size() > 1 + fixed ? body[1 + fixed] : 0);
  };
  switch (body[1]) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      return 2 + 4;
    case 7:
    case 11:
    case 12:
    case 17:
      return 2;
    case 15:
    case 16:
      return withCount(5);
    case 22:
      return 2 + 6;
    case 23:
      return withCount(9);
    default:
      return std::nullopt;
  }
}

Request ReadRequest(std::span<const std::uint8_t> frame, int headerLength) {
  Request request;
  const auto h = static_cast<std::size_t>(headerLength);
  // A frame with no function byte gives the default request, whose function 0 Answer refuses.
  if (headerLength < 1 || frame.size() <= h) return request;
  // The unit is the last header byte. With a 7-byte header it is at 6, the function at 7, the
  // address at 8 and the count at 10.
  request.unit = frame[h - 1];
  request.function = frame[h];
  request.address = Word(frame, h + 1);
  switch (request.function) {
    case kReadHolding:
    case kReadInput:
      request.count = Word(frame, h + 3);
      break;
    case kWriteOne:
      request.count = 1;
      // A frame too short for the register leaves written empty, which Write refuses because its
      // size differs from count.
      if (frame.size() >= h + 5)
        request.written.push_back(static_cast<std::uint16_t>(Word(frame, h + 3)));
      break;
    case kWriteMany: {
      request.count = Word(frame, h + 3);
      const std::size_t bytes = frame.size() > h + 5 ? frame[h + 5] : 0;
      // A byte count that disagrees with the count leaves written empty: exception 3.
      if (bytes == 2 * static_cast<std::size_t>(request.count) && frame.size() >= h + 6 + bytes) {
        for (std::size_t at = h + 6; at < h + 6 + bytes; at += 2) {
          request.written.push_back(static_cast<std::uint16_t>(Word(frame, at)));
        }
      }
      break;
    }
    default:
      break;
  }
  return request;
}

Reply Answer(const Request& request, ServedNode* node, bool readOnly) {
  // Tested before the function, so an unserved unit gets kExceptionNoTarget whatever was asked.
  if (node == nullptr) return Exception(kExceptionNoTarget);
  switch (request.function) {
    case kReadHolding:
      return ReadHolding(request, *node);
    case kReadInput:
      return ReadInput(request, *node);
    case kWriteOne:
    case kWriteMany:
      return readOnly ? Exception(kExceptionFunction) : Write(request, *node);
    default:
      return Exception(kExceptionFunction);
  }
}

int SendReply(modbus_t* ctx, std::span<const std::uint8_t> frame, const Reply& reply) {
  if (reply.exception != 0) return SendException(ctx, frame, reply.exception);
  const int count = static_cast<int>(reply.registers.size());
  using Mapping = std::unique_ptr<modbus_mapping_t, decltype(&modbus_mapping_free)>;
  // The mapping starts at the reply's address and holds just its registers, since modbus_reply
  // decodes the frame again and looks the addresses up there. The table not asked for stays empty.
  Mapping mapping(reply.input ? modbus_mapping_new_start_address(0, 0, 0, 0, 0, 0, reply.address,
                                                                 static_cast<unsigned>(count))
                              : modbus_mapping_new_start_address(
                                    0, 0, 0, 0, reply.address, static_cast<unsigned>(count), 0, 0),
                  &modbus_mapping_free);
  if (!mapping) return -1;
  std::ranges::copy(reply.registers,
                    reply.input ? mapping->tab_input_registers : mapping->tab_registers);
  return modbus_reply(ctx, frame.data(), static_cast<int>(frame.size()), mapping.get());
}

}  // namespace kz3::link

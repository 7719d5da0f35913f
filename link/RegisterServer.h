// The server side of the register map: a request frame becomes calls on the unit's node and a
// reply, either registers (sent through libmodbus) or a Modbus exception. docs/node-link.md gives
// the rules. Deciding (Answer) is kept apart from sending (SendReply) so that a server can hold a
// node's lock while it decides and never while it waits on a slow client.
#pragma once

#include <modbus/modbus.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/ServedNode.h"

namespace kz3::link {

// Function codes the register map answers.
inline constexpr int kReadHolding = 3;
inline constexpr int kReadInput = 4;
inline constexpr int kWriteOne = 6;
inline constexpr int kWriteMany = 16;

// Exception codes it answers with.
inline constexpr int kExceptionFunction = 1;   // a function the server does not answer
inline constexpr int kExceptionAddress = 2;    // a register of no value, a live value written
inline constexpr int kExceptionValue = 3;      // a count or start the rules do not allow
inline constexpr int kExceptionFailure = 4;    // the node could not keep a write
inline constexpr int kExceptionNoTarget = 11;  // a unit this server does not serve

struct Request {
  int unit = 0;
  int function = 0;
  int address = 0;
  int count = 0;                       // registers read or written
  std::vector<std::uint16_t> written;  // functions 6 and 16, when the byte count fits
};

// The length of a request after its MBAP header (unit, function and the rest) as libmodbus
// measures it (see its modbus.c) from the function and the byte count of a write of many; nullopt
// for a function of which libmodbus reads only the code.
std::optional<std::size_t> RequestLength(std::span<const std::uint8_t> body);

// Reads a whole request frame; headerLength from modbus_get_header_length.
Request ReadRequest(std::span<const std::uint8_t> frame, int headerLength);

struct Reply {
  int exception = 0;  // 0: answer with the registers
  bool input = false;
  int address = 0;
  std::vector<std::uint16_t> registers;
};

// node is the request's unit, nullptr when this server does not serve it. A read-only server
// answers every write with exception 1: it has no write function at all.
Reply Answer(const Request& request, ServedNode* node, bool readOnly);

// Sends the reply, registers through libmodbus; -1 (errno set) when it could not be sent. A
// request whose function has the high bit set gets exception 1 with the function as it came.
int SendReply(modbus_t* ctx, std::span<const std::uint8_t> frame, const Reply& reply);

}  // namespace kz3::link

// Statuses of a call made over the node link, as the host's client site returns them. 0 is
// success; each failure has its own number so that a trace says what went wrong. The simulated
// node in the host's own process answers in the same space (1 to 5), so one function words any
// status a host call returns.
#pragma once

#include <cstdint>
#include <string>

namespace kz3::link {

enum Status : std::int32_t {
  kOk = 0,
  // The simulated node (node/SimulatedNode.h, which keeps the same numbers).
  kSimBadArgument = 1,   // null buffer, capacity or length out of range
  kSimUnknownValue = 2,  // no value with this index
  kSimNotWritable = 3,   // a live value
  kSimWrongLength = 4,   // not the value's own length
  kSimNotSaved = 5,      // its state file could not be written; the write did not happen
  // The node answered with a Modbus exception: 0x10 + the exception code.
  kExceptionBase = 0x10,
  kIllegalFunction = 0x11,    // exception 1
  kIllegalAddress = 0x12,     // exception 2: a value the node lacks, or a live value written
  kIllegalValue = 0x13,       // exception 3: not the value's own length or start
  kDeviceFailure = 0x14,      // exception 4: the node could not keep the write; nothing changed
  kGatewayNoResponse = 0x1B,  // exception 11: no such unit behind this server
  // No answer from the node.
  kTimeout = 0x20,      // no answer within the timeout; a write may or may not have happened
  kUnreachable = 0x21,  // the connection could not be made
  kBroken = 0x22,       // the connection broke during the call
  kBadAnswer = 0x23,    // an answer that does not fit the request
  kBadRequest = 0x24,   // a value index, length or buffer the link cannot send
};

// A status in words for one-line messages: "timeout: no answer (0x20)", "exception 2 (illegal
// data address) (0x12)", "not writable (3)".
std::string StatusText(std::int32_t status);

// True when the node gave no answer at all (no connection, none in time, a broken one) or its
// gateway does not serve the unit (exception 11): the node cannot be reached, exit status 2.
bool CannotReach(std::int32_t status);

}  // namespace kz3::link

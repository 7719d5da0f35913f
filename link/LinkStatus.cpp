/*
 * Turns a host call's status into words for a one-line message, and tells which statuses mean that
 * the node cannot be reached. Statuses with their own wording are matched first, then the
 * exception range above kExceptionBase; what is left is shown as a plain decimal number.
 */
#include "link/LinkStatus.h"

#include <cstdio>

namespace kz3::link {

std::string StatusText(std::int32_t status) {
  // Indexed by the exception code itself, so entry 0 is only a filler and the entries must stay in
  // step with the 1 to 11 check below.
  static constexpr const char* kExceptions[] = {
      "",
      "illegal function",
      "illegal data address",
      "illegal data value",
      "server device failure",
      "acknowledge",
      "server device busy",
      "negative acknowledge",
      "memory parity error",
      "",
      "gateway path unavailable",
      "gateway target device failed to respond",
  };
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(status) & 0xFFu);
  const std::string code = std::string(" (") + hex + ")";
  switch (status) {
    case kOk:
      return "success";
    case kSimBadArgument:
      return "bad argument (1)";
    case kSimUnknownValue:
      return "no such value (2)";
    case kSimNotWritable:
      return "not writable (3)";
    case kSimWrongLength:
      return "not the value's length (4)";
    case kSimNotSaved:
      return "the node's state could not be saved (5)";
    case kTimeout:
      return "timeout: no answer" + code;
    case kUnreachable:
      return "not reachable" + code;
    case kBroken:
      return "connection broken" + code;
    case kBadAnswer:
      return "bad answer" + code;
    case kBadRequest:
      return "bad request" + code;
    default:
      break;
  }
  // 0x14 gives 4, worded "exception 4 (server device failure) (0x14)".
  const int exception = status - kExceptionBase;
  if (exception >= 1 && exception <= 11)
    return "exception " + std::to_string(exception) + " (" + kExceptions[exception] + ")" + code;
  return "status " + std::to_string(status);
}

bool CannotReach(std::int32_t status) {
  // Other exceptions are left out because a node that refuses a request has answered it.
  return status == kUnreachable || status == kTimeout || status == kBroken ||
         status == kGatewayNoResponse;
}

}  // namespace kz3::link

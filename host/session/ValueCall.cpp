/*
 * Makes one read or write on a node link and turns its status into bytes or a one-line error with
 * an exit code.
 */
#include "host/session/ValueCall.h"

#include <array>

namespace kz3 {

Result<ValueCallResult> CallValue(NodeLink& link, const ValueCallRequest& request) {
  std::array<std::uint8_t, 2 * link::kRegistersPerValue> buffer{};
  std::size_t filled = 0;
  const std::int32_t status = request.write ? link.WriteValue(request.index, request.bytes)
                                            : link.ReadValue(request.index, buffer, filled);
  if (status != 0)
    return Error{std::string(request.write ? "write" : "read") + " of value " +
                     std::to_string(request.index) + " on " + link.Url() +
                     " failed: " + link::StatusText(status),
                 link::CannotReach(status) ? kExitUsage : kExitFailed};
  // Only the bytes the read filled are returned, not the whole buffer; after a write filled is
  // still 0.
  return ValueCallResult{{buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(filled)}};
}

}  // namespace kz3

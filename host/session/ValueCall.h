// "read" and "write": one value call on a node link, without the plug-in.
#pragma once

#include <cstdint>
#include <vector>

#include "common/Result.h"
#include "host/session/NodeLink.h"

namespace kz3 {

struct ValueCallRequest {
  bool write = false;
  int index = 0;
  std::vector<std::uint8_t> bytes;  // what a write writes
};

struct ValueCallResult {
  std::vector<std::uint8_t> bytes;  // what a read read; empty after a write
};

// The call's result, or an error naming the call, the value and the node: exit 2 when the node
// cannot be reached, 1 when it refused.
Result<ValueCallResult> CallValue(NodeLink& link, const ValueCallRequest& request);

}  // namespace kz3

// The node's state-file parser takes any bytes: it parses or names a line, and what it parses
// formats back to a text that parses to the same state.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "node/NodeState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kz3::ParsedNodeState parsed = kz3::ParseNodeState(text, "fuzz");
  if (!parsed.state) {
    if (parsed.error.rfind("fuzz:", 0) != 0) std::abort();  // errors name the file and line
    return 0;
  }
  const kz3::ParsedNodeState again = kz3::ParseNodeState(kz3::FormatNodeState(*parsed.state), "fuzz");
  if (!again.state || again.state->name != parsed.state->name ||
      again.state->settings != parsed.state->settings)
    std::abort();
  return 0;
}

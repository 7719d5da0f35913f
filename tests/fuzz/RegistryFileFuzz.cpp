// The registry-file parser takes any bytes: it parses or names a line, and a tree it parsed
// formats to a text that parses to the same text again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "registry/RegistryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RegistryParseResult parsed = ParseRegistryText(text, "fuzz");
  if (!parsed.tree) {
    if (parsed.error.rfind("fuzz:", 0) != 0 || parsed.errorLine < 1) std::abort();
    return 0;
  }
  const std::string formatted = FormatRegistryText(*parsed.tree);
  const RegistryParseResult again = ParseRegistryText(formatted, "fuzz");
  if (!again.tree || FormatRegistryText(*again.tree) != formatted) std::abort();
  return 0;
}

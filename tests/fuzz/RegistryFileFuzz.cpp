// The registry-file parser takes any bytes: it parses or names a line, and a tree it parsed
// formats to a text that parses to the same text again, with every ';' comment line still there.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "registry/RegistryFile.h"

namespace {
std::size_t CommentLines(std::string_view text) {
  std::size_t count = text.starts_with(';') ? 1 : 0;
  for (std::size_t at = text.find("\n;"); at != std::string_view::npos;
       at = text.find("\n;", at + 1))
    ++count;
  return count;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RegistryParseResult parsed = ParseRegistryText(text, "fuzz");
  if (!parsed.tree) {
    if (parsed.error.rfind("fuzz:", 0) != 0 || parsed.errorLine < 1) std::abort();
    return 0;
  }
  const std::string formatted = FormatRegistryText(*parsed.tree, parsed.comments);
  const RegistryParseResult again = ParseRegistryText(formatted, "fuzz");
  if (!again.tree || FormatRegistryText(*again.tree, again.comments) != formatted) std::abort();
  if (CommentLines(formatted) != CommentLines(text)) std::abort();
  return 0;
}

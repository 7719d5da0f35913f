// The script parser takes any bytes: a script parses, or its error names the script and a line.
// A string that parses prints (ScriptString) as a literal that parses back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/script/ScriptParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kz3::ParsedScript parsed = kz3::ParseScript(text, "fuzz");
  if (!parsed.error.empty()) {
    if (parsed.error.rfind("fuzz:", 0) != 0) std::abort();
    return 0;
  }
  for (const kz3::ScriptCommand& c : parsed.commands) {
    if (c.kind != kz3::ScriptCommand::Kind::kNodeName) continue;
    const kz3::ParsedLine again = kz3::ParseScriptLine("node name " + kz3::ScriptString(c.text), 1);
    if (!again.command || again.command->text != c.text) std::abort();
  }
  return 0;
}

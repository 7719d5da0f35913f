/*
 * Converts GUIDs to and from their braced text form. Parsing checks the whole text against a
 * pattern before it converts a digit, and StringFromGUID2 puts GuidToString's result into a
 * caller's buffer.
 */
#include "com/Guid.h"

#include <cctype>
#include <cstdio>
#include <cstring>

std::string GuidToString(REFGUID g) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::optional<GUID> GuidFromString(std::string_view text) {
  static constexpr std::string_view shape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (text.size() != shape.size()) return std::nullopt;
  std::string digits;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    if (shape[i] != 'X') {
      if (c != shape[i]) return std::nullopt;
    } else if (std::isxdigit(static_cast<unsigned char>(c))) {
      // Collects the 32 hex digits without braces and dashes, in either case, so the fields below
      // sit at fixed places: 0, 8, 12 and 16.
      digits += c;
    } else {
      return std::nullopt;
    }
  }
  auto hex = [&](size_t pos, size_t len) {
    // The loop above let through hex digits alone and a field has at most 8, so stoul neither
    // throws nor overflows 32 bits.
    return static_cast<std::uint32_t>(std::stoul(digits.substr(pos, len), nullptr, 16));
  };
  GUID g{};
  g.Data1 = hex(0, 8);
  g.Data2 = static_cast<std::uint16_t>(hex(8, 4));
  g.Data3 = static_cast<std::uint16_t>(hex(12, 4));
  for (size_t i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(hex(16 + 2 * i, 2));
  return g;
}

int StringFromGUID2(REFGUID guid, char* buffer, int capacity) {
  const std::string text = GuidToString(guid);
  const int needed = static_cast<int>(text.size()) + 1;
  // A refused buffer is left untouched; the terminator is part of the size, so 38 bytes are too
  // few.
  if (buffer == nullptr || capacity < needed) return 0;
  std::memcpy(buffer, text.c_str(), static_cast<size_t>(needed));
  return needed;
}

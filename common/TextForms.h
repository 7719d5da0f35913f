#pragma once
// The small text forms several parts of the host write: hexadecimal bytes, JSON strings, a line
// fit for a list or a terminal.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kz3 {

// "00 11 FF": uppercase hex pairs, space-separated.
std::string HexBytes(std::span<const std::uint8_t> bytes);
// A JSON string literal; bytes outside printable ASCII become \u00XX (the node's 8-bit
// characters read as Latin-1), so every line is valid JSON whatever the plug-in handled.
std::string JsonString(std::string_view text);

// Text fit for one line of a list or a terminal: trimmed, control bytes as spaces.
std::string OneLine(std::string_view text);

}  // namespace kz3

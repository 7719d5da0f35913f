#pragma once
// The small text forms several parts of the host write: hexadecimal bytes, a line fit for a list
// or a terminal, names from outside made safe.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kz3 {

// "00 11 FF": uppercase hex pairs, space-separated.
std::string HexBytes(std::span<const std::uint8_t> bytes);

// Text fit for one line of a list or a terminal: trimmed, control bytes as spaces.
std::string OneLine(std::string_view text);

// The character that starts at text[at]: its code point and length in bytes; nullopt when the
// bytes there are no well-formed UTF-8 (then the byte stands alone).
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 1;
};
std::optional<Utf8Char> Utf8At(std::string_view text, std::size_t at);

// A name from outside (a node list's label, a name read from a node) made safe for every place it
// goes: valid UTF-8 (a byte that is not, read as Latin-1, as such files and the node's own names
// are), control characters (C0, DEL, C1) as spaces, the marks that turn text around (right-to-left
// overrides and isolates) left out, trimmed, and at most maxBytes long, cut between characters.
struct CleanName {
  std::string text;
  bool cut = false;  // it was longer than maxBytes
};
CleanName CleanOutsideName(std::string_view raw, std::size_t maxBytes);

}  // namespace kz3

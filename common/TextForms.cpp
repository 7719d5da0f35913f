/*
 * Turns raw bytes and text from outside into forms fit to show, keeping no state between calls.
 * CleanOutsideName decodes with Utf8At, drops or blanks unwanted characters and encodes the rest
 * with AppendUtf8, so its result is valid UTF-8 whatever came in.
 */
#include "common/TextForms.h"

#include <cstdio>

namespace kz3 {

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", byte);
    // The space goes before every pair but the first: 0A and FF give "0A FF", and no bytes give
    // "".
    if (!text.empty()) text += ' ';
    text += pair;
  }
  return text;
}

// at must be below text.size(), as the first byte is read unchecked. E2 82 AC starts with code 2,
// becomes 0x82 and then 0x20AC, length 3.
std::optional<Utf8Char> Utf8At(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char first = byte(at);
  if (first < 0x80) return Utf8Char{first, 1};
  std::size_t length = 0;
  char32_t code = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2, code = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, code = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, code = first & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return std::nullopt;
    code = code << 6 | (byte(at + k) & 0x3F);
  }
  // Indexed by length, the smallest code that needs it. C0 80 decodes to 0, below 0x80, and is
  // refused as overlong.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return std::nullopt;
  return Utf8Char{code, length};
}

namespace {

void AppendUtf8(std::string& to, char32_t code) {
  if (code < 0x80) {
    to += static_cast<char>(code);
  } else if (code < 0x800) {
    to += static_cast<char>(0xC0 | (code >> 6));
    to += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    to += static_cast<char>(0xE0 | (code >> 12));
    to += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    to += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    to += static_cast<char>(0xF0 | (code >> 18));
    to += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    to += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    to += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool TurnsTextAround(char32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

CleanName CleanOutsideName(std::string_view raw, std::size_t maxBytes) {
  std::string text;
  for (std::size_t at = 0; at < raw.size();) {
    const std::optional<Utf8Char> c = Utf8At(raw, at);
    // A byte that is not valid UTF-8 is taken as the code of the same number: a lone E9 becomes
    // U+00E9, written C3 A9. Text can grow this way, so maxBytes is applied afterwards.
    const char32_t code = c ? c->code : static_cast<unsigned char>(raw[at]);
    at += c ? c->length : 1;
    if (TurnsTextAround(code)) continue;
    AppendUtf8(text, code < 0x20 || (code >= 0x7F && code <= 0x9F) ? U' ' : code);
  }
  CleanName name;
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return name;
  name.text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (name.text.size() > maxBytes) {
    // end is the first byte dropped; while that is a continuation byte, the cut would split a
    // character. With 61 C3 A9 and a limit of 2, end moves from 2 to 1, leaving "a".
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(name.text[end]) & 0xC0) == 0x80) --end;
    name.text.resize(end);
    // The cut may have exposed a space at the end.
    name.text.erase(name.text.find_last_not_of(' ') + 1);
    name.cut = true;
  }
  return name;
}

// Trims the ends, then blanks control characters one for one: "a\tb\r" gives "a b". The unsigned
// cast keeps UTF-8 bytes, negative where char is signed, from being blanked.
std::string OneLine(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  std::string line(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return line;
}

}  // namespace kz3

/*
 * Turns byte strings into valid UTF-8 and back; both encoders share one helper for single bytes,
 * whose two-byte form the decoder undoes.
 */
#include "common/JsonText.h"

#include <stdexcept>

#include "common/TextForms.h"

namespace kz3 {
namespace {

void AddLatin1(std::string& utf8, unsigned char byte) {
  if (byte < 0x80) {
    utf8 += static_cast<char>(byte);
  } else {
    // 0xE9 becomes 0xC3 0xA9; the lead can only be 0xC2 or 0xC3.
    utf8 += static_cast<char>(0xC0 | (byte >> 6));
    utf8 += static_cast<char>(0x80 | (byte & 0x3F));
  }
}

}  // namespace

std::string Utf8Text(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const std::optional<Utf8Char> c = Utf8At(text, at)) {
      utf8.append(text.substr(at, c->length));
      at += c->length;
    } else {
      // Steps one byte only, so valid UTF-8 right after a stray byte is still recognised.
      AddLatin1(utf8, static_cast<unsigned char>(text[at++]));
    }
  }
  return utf8;
}

std::string ByteChars(std::string_view bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (const char c : bytes) AddLatin1(utf8, static_cast<unsigned char>(c));
  return utf8;
}

std::string BytesOfChars(std::string_view chars) {
  std::string bytes;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const auto byte = static_cast<unsigned char>(chars[i]);
    if (byte < 0x80) {
      bytes += chars[i];
    } else if ((byte & 0xFE) == 0xC2 && i + 1 < chars.size()) {
      // 0xC3 0xA9 gives 0xC0 | 0x29 = 0xE9.
      bytes += static_cast<char>(((byte & 0x03) << 6) | (chars[++i] & 0x3F));
    } else {
      // Reached by any other byte from 0x80 up, and by a lead that ends the string.
      throw std::invalid_argument("not a byte");
    }
  }
  return bytes;
}

}  // namespace kz3

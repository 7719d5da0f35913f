// Text quoted for a message or a script line: in double quotes, with \" and \\ escaped and
// every byte that is not printable ASCII written \xNN, so that no control byte, NUL or escape
// sequence from a file reaches the terminal. Header only: the node, which links nothing of ours,
// and the host both use it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kz3 {

// How much of a bad token an error message shows.
inline constexpr std::size_t kShownTokenBytes = 24;

// The whole text, or its first maxBytes bytes followed by "..." inside the quotes.
inline std::string QuotedText(std::string_view text,
                              std::size_t maxBytes = std::string_view::npos) {
  const bool cut = text.size() > maxBytes;
  if (cut) text = text.substr(0, maxBytes);
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      quoted += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      quoted += escaped;
    }
  }
  return quoted + (cut ? "...\"" : "\"");
}

// A token for an error message: quoted, escaped and cut short.
inline std::string ShownToken(std::string_view token) {
  return QuotedText(token, kShownTokenBytes);
}

// Text that came from the network or a list, for a terminal: valid UTF-8 stays readable ("23 °C"),
// while every byte a terminal could act on is written \xNN: C0 controls, DEL, C1 controls both
// as raw bytes and in their UTF-8 form (C2 80 to C2 9F, which a UTF-8 terminal takes for CSI,
// OSC...), and every byte that is not part of valid UTF-8. Backslashes stay as they are: the
// result is for reading, not for parsing back.
inline std::string TerminalText(std::string_view text) {
  // The length of the valid UTF-8 sequence at text[at], 0 when there is none.
  const auto sequence = [&text](std::size_t at) -> std::size_t {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
      if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
  };
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = byte >= 0x20 && byte < 0x7F ? 1 : byte >= 0x80 ? sequence(at) : 0;
    std::size_t escaped = 1;
    if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      length = 0;  // U+0080 to U+009F: the C1 controls, escaped whole
      escaped = 2;
    }
    if (length > 0) {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    for (std::size_t i = 0; i < escaped; ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[at + i]));
      shown += hex;
    }
    at += escaped;
  }
  return shown;
}

}  // namespace kz3

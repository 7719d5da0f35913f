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

}  // namespace kz3

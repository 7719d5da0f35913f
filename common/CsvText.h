// A field of a comma-separated file (RFC 4180).
#pragma once

#include <string>

namespace kz3 {

// text as it stands, or in double quotes with its quotes doubled when it holds a comma, a quote
// or a line break.
inline std::string CsvQuoted(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace kz3

// JSON as the host writes it, through one library (nlohmann_json): reports, field tables, the
// trace, node jobs and their results, MQTT payloads. Text comes from outside (a list's labels,
// a node's 8-bit names, a plug-in's messages), and a JSON string is UTF-8 only: Utf8Text keeps
// valid UTF-8 and reads any other byte as Latin-1, as the node's own names are; ByteChars
// carries bytes unchanged, each byte the character of its value, for a peer that wants them back.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kz3 {

using Json = nlohmann::json;
// Keys in the order they were set: the lines of files people read (reports, tables, the trace).
using OrderedJson = nlohmann::ordered_json;

std::string Utf8Text(std::string_view text);
std::string ByteChars(std::string_view bytes);
// The bytes ByteChars carried; throws std::invalid_argument for a string it did not make.
std::string BytesOfChars(std::string_view chars);

// A value as one line of text; never throws (a string that is not UTF-8 shows U+FFFD).
// ascii: every character past ASCII written \uXXXX, for a file read byte by byte.
template <class JsonType>
std::string JsonText(const JsonType& value, bool ascii = false) {
  return value.dump(-1, ' ', ascii, JsonType::error_handler_t::replace);
}

}  // namespace kz3

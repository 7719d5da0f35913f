// A JSON value as the text of a message. Names come from outside (a node list, the node itself):
// a byte that is not UTF-8 becomes U+FFFD instead of stopping the monitor with an exception.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kz3 {

inline std::string JsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kz3

#pragma once
// The registry file's text: "Windows Registry Editor Version 5.00", then one section a key
// ("[HKEY_CLASSES_ROOT\CLSID\{...}]") with its values, "@" for the default value and quoted names
// for named ones, all of them quoted strings with "\\" and "\"" escaped. ';' starts a comment line.
//
// The parser is strict: anything it does not know (other hives, deletions, value types other than
// strings, other escapes, a last line without its line break) is an error naming the line, so
// that a damaged or foreign file is reported rather than half read and then overwritten.
#include <optional>
#include <string>
#include <string_view>

#include "registry/RegistryTree.h"

inline constexpr std::string_view kRegistryFileHeader = "Windows Registry Editor Version 5.00";

struct RegistryParseResult {
  std::optional<RegistryTree> tree;  // set when the text parsed
  int errorLine = 0;                 // the line at fault (1-based)
  std::string error;                 // "PATH:LINE: what is wrong"
};

// path only names the text in the error.
RegistryParseResult ParseRegistryText(std::string_view text, std::string_view path);

// The file's text for a tree: keys in name order, every key a section of its own.
std::string FormatRegistryText(const RegistryTree& tree);

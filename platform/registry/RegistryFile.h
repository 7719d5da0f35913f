#pragma once
// The registry file's text: "Windows Registry Editor Version 5.00", then one section a key
// ("[HKEY_CLASSES_ROOT\CLSID\{...}]") with its values, "@" for the default value and quoted names
// for named ones, all of them quoted strings with "\\" and "\"" escaped. ';' starts a comment line.
// Comments are kept through a rewrite with what they stand above: the file's opening comments stay
// at its top, those above a section or a value line stay above it (and go when it is removed),
// the closing ones stay at the end.
//
// The parser is strict: anything it does not know (other hives, deletions, value types other than
// strings, other escapes, a last line without its line break) is an error naming the line, so
// that a damaged or foreign file is reported rather than half read and then overwritten.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/RegistryTree.h"

inline constexpr std::string_view kRegistryFileHeader = "Windows Registry Editor Version 5.00";

// The comment lines of a file (blank lines between them kept as ""), by what they stand above.
struct RegistryComments {
  std::vector<std::string> head;  // the file's own, before the first section's
  std::map<std::string, std::vector<std::string>> aboveKey;    // by key path, in lower case
  std::map<std::string, std::vector<std::string>> aboveValue;  // by "path\nname", in lower case
  std::vector<std::string> tail;                               // after the last entry
};

struct RegistryParseResult {
  std::optional<RegistryTree> tree;  // set when the text parsed
  RegistryComments comments;
  int errorLine = 0;  // the line at fault (1-based)
  std::string error;  // "PATH:LINE: what is wrong"
};

// path only names the text in the error.
RegistryParseResult ParseRegistryText(std::string_view text, std::string_view path);

// The file's text for a tree: keys in name order, every key a section of its own, with the
// comments of the keys and values still there.
std::string FormatRegistryText(const RegistryTree& tree, const RegistryComments& comments = {});

// The words of a script line: bare words and strings in double quotes (with \", \\ and \xNN
// escapes), up to a # that starts a comment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kz3 {

struct ScriptToken {
  std::string text;  // a string's text with its escapes undone
  bool quoted = false;
};

// Splits a line into words and strings: "" or one line naming what is wrong.
std::string TokenizeScriptLine(std::string_view line, std::vector<ScriptToken>& tokens);

// A hexadecimal digit's value, -1 for any other character.
int HexDigit(char c);

}  // namespace kz3

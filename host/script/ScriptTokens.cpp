/*
 * Reads a line once from left to right, with i resting on the next unread character whenever a
 * token is complete. Tokens are appended to the caller's vector as they are finished, so those
 * before an error stay in it.
 */
#include "host/script/ScriptTokens.h"

#include "common/QuotedText.h"

namespace kz3 {
namespace {

// A carriage return counts as space, so lines ending in CR LF split like any others.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string TokenizeScriptLine(std::string_view line, std::vector<ScriptToken>& tokens) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      // Marked as quoted from the start, so an empty string still yields a token.
      ScriptToken token{"", true};
      for (++i;; ++i) {
        if (i >= line.size()) return "a string is not closed with \"";
        if (line[i] == '"') break;
        if (line[i] != '\\') {
          token.text += line[i];
          continue;
        }
        if (++i >= line.size()) return "a string is not closed with \"";
        if (line[i] == '"' || line[i] == '\\') {
          token.text += line[i];
        } else if (line[i] == 'x' && i + 2 < line.size() && HexDigit(line[i + 1]) >= 0 &&
                   HexDigit(line[i + 2]) >= 0) {
          // For \x41 this is 4 * 16 + 1 = 65, the letter A; the loop's own step then passes the
          // second digit.
          token.text += static_cast<char>(HexDigit(line[i + 1]) * 16 + HexDigit(line[i + 2]));
          i += 2;
        } else {
          return "unknown escape \"\\" + QuotedText(std::string_view(&line[i], 1)).substr(1) +
                 " in a string (use \\\", \\\\ or \\xNN)";
        }
      }
      ++i;
      if (i < line.size() && !IsSpace(line[i]) && line[i] != '#')
        return "a string must be followed by a space";
      tokens.push_back(std::move(token));
    } else {
      ScriptToken token;
      // A # ends a word even without a space before it: "5#x" gives the word 5.
      while (i < line.size() && !IsSpace(line[i]) && line[i] != '#') {
        if (line[i] == '"') return "a quote inside " + ShownToken(token.text);
        token.text += line[i++];
      }
      tokens.push_back(std::move(token));
    }
  }
  return {};
}

}  // namespace kz3

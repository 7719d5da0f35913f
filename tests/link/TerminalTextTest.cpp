// TerminalText: what of a node's text may reach a terminal as it is.
#include <gtest/gtest.h>

#include <string>

#include "common/QuotedText.h"

namespace kz3 {
namespace {

struct TextCase {
  std::string given;
  std::string shown;
};
class TerminalTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(TerminalTextCases, KeepsReadableTextAndEscapesWhatATerminalActsOn) {
  EXPECT_EQ(TerminalText(GetParam().given), GetParam().shown);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Texts, TerminalTextCases,
    ::testing::Values(
        TextCase{"KZ3_1E Room 1.01", "KZ3_1E Room 1.01"}, TextCase{"", ""},
        TextCase{"a \"b\" \\c", "a \"b\" \\c"},
        // Valid UTF-8 beyond the C1 range stays: degrees, no-break space, euro, an emoji.
        TextCase{"23 \xC2\xB0"
                 "C",
                 "23 \xC2\xB0"
                 "C"},
        TextCase{"\xC2\xA0", "\xC2\xA0"}, TextCase{"\xE2\x82\xAC", "\xE2\x82\xAC"},
        TextCase{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        TextCase{"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        // C0 controls and DEL.
        TextCase{"a\x1B[2Jb", "a\\x1B[2Jb"}, TextCase{"\x07\t\r\n", "\\x07\\x09\\x0D\\x0A"},
        TextCase{"a\0b"s, "a\\x00b"}, TextCase{"\x7F", "\\x7F"},
        // C1 controls in UTF-8, the two bytes escaped together, and as single bytes.
        TextCase{"\xC2\x9B"
                 "2J",
                 "\\xC2\\x9B2J"},
        TextCase{"\xC2\x80", "\\xC2\\x80"},
        TextCase{"\xC2\x9D"
                 "0;t\xC2\x9C",
                 "\\xC2\\x9D0;t\\xC2\\x9C"},
        TextCase{"\x9B"
                 "2J",
                 "\\x9B2J"},
        TextCase{"\x84\x9F", "\\x84\\x9F"},
        // Not UTF-8: cut short, overlong, a surrogate, past U+10FFFF, stray bytes.
        TextCase{"\xE2\x82", "\\xE2\\x82"}, TextCase{"\xC2", "\\xC2"},
        TextCase{"\xC2"
                 "A",
                 "\\xC2"
                 "A"},
        TextCase{"\xC0\xAF", "\\xC0\\xAF"}, TextCase{"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        TextCase{"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        TextCase{"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, TextCase{"\xFF\xFE", "\\xFF\\xFE"},
        TextCase{"\xE2\x1B", "\\xE2\\x1B"}));

}  // namespace
}  // namespace kz3

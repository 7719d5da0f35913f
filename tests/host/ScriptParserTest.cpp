/*
 * Tests the script language at three levels: one line, a whole script, and quoted strings. Single
 * lines go through ParseScriptLine, which is expected to give either a command or an error; one
 * table holds accepted lines, another rejected ones, and separate tests look at the parsed
 * arguments and at errors that quote hostile-looking bytes. ParseScript is checked for line
 * numbers and for the file and line in front of its error. The last test feeds the output of
 * ScriptString back into the parser, so writer and reader must agree, and compares the page dump
 * with the same quoting.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "host/sheet/Dump.h"
#include "host/script/ScriptParser.h"

namespace kz3 {
namespace {

using Kind = ScriptCommand::Kind;

// Returns the command of a line that should be valid. A parse error is reported with the line but
// does not end the test; value_or then supplies a default command, so the caller's checks compare
// fields instead of reading an empty optional.
ScriptCommand Parse(const std::string& line) {
  ParsedLine parsed = ParseScriptLine(line, 1);
  EXPECT_EQ(parsed.error, "") << line;
  return parsed.command.value_or(ScriptCommand{});
}

struct KindCase {
  const char* line;
  Kind kind;
};
class ParsesEveryCommand : public ::testing::TestWithParam<KindCase> {};

// The parser does not count lines itself: the number handed in, 7, must come back in the command,
// because the runner's messages are built on it.
TEST_P(ParsesEveryCommand, ToItsKind) {
  const ParsedLine parsed = ParseScriptLine(GetParam().line, 7);
  ASSERT_EQ(parsed.error, "");
  // An ASSERT, since the next checks dereference the optional.
  ASSERT_TRUE(parsed.command);
  EXPECT_EQ(parsed.command->kind, GetParam().kind);
  EXPECT_EQ(parsed.command->line, 7);
}

// Kinds with optional parts appear more than once: a value with and without an offset, upper and
// lower case hex, a failure target given as index, name or *, with and without a count, and a tab
// by number or caption. The last entry also has leading spaces and a trailing comment.
INSTANTIATE_TEST_SUITE_P(
    Commands, ParsesEveryCommand,
    ::testing::Values(KindCase{"node set 48[25] 01 F4", Kind::kNodeSet},
                      KindCase{"node set 10 00 0a", Kind::kNodeSet},
                      KindCase{"node name \"Room 1\"", Kind::kNodeName},
                      KindCase{"node fail read 20", Kind::kNodeFail},
                      KindCase{"node fail read name 1", Kind::kNodeFail},
                      KindCase{"node fail write * 2 after 3", Kind::kNodeFail},
                      KindCase{"node heal", Kind::kNodeHeal}, KindCase{"site reader", Kind::kSite},
                      KindCase{"pc-time \"2024-02-29 23:59:59\"", Kind::kPcTime},
                      KindCase{"open", Kind::kOpen}, KindCase{"tab \"Light 1 and 2\"", Kind::kTab},
                      KindCase{"tab 19", Kind::kTab}, KindCase{"type 214 \"500\"", Kind::kType},
                      KindCase{"click 204", Kind::kClick}, KindCase{"wait 2000", Kind::kWait},
                      KindCase{"close", Kind::kClose},
                      KindCase{"expect text 214 \"\"", Kind::kExpectText},
                      KindCase{"expect checked 210 1", Kind::kExpectChecked},
                      KindCase{"expect enabled 203 0", Kind::kExpectEnabled},
                      KindCase{"expect visible 203 1", Kind::kExpectVisible},
                      KindCase{"expect node 48[25] 11 70", Kind::kExpectNode},
                      KindCase{"expect message \"Node not available!\"", Kind::kExpectMessage},
                      KindCase{"expect no-message", Kind::kExpectNoMessage},
                      KindCase{"expect failure 54", Kind::kExpectFailure},
                      KindCase{"  print   # the page in front", Kind::kPrint}));

TEST(ScriptParser, ArgumentsLandInTheCommand) {
  ScriptCommand set = Parse("node set 48[25] 01 f4");
  EXPECT_EQ(set.number, 48);
  EXPECT_EQ(set.offset, 25);
  EXPECT_EQ(set.bytes, (std::vector<std::uint8_t>{0x01, 0xF4}));

  // The order is index, count, then the number behind "after": "55 2 after 3" gives index 55,
  // times 2 and after 3.
  ScriptCommand fail = Parse("node fail write 55 2 after 3");
  EXPECT_EQ(fail.failure.operation, FailureRule::Operation::kWrite);
  EXPECT_EQ(fail.failure.target, FailureRule::Target::kValue);
  EXPECT_EQ(fail.failure.index, 55);
  EXPECT_EQ(fail.failure.times, 2);
  EXPECT_EQ(fail.failure.after, 3);
  // Without a count, times stays empty even when "after" follows; the 1 here must not be taken for
  // the count.
  EXPECT_FALSE(Parse("node fail read name after 1").failure.times.has_value());
  EXPECT_EQ(Parse("node fail read *").failure.target, FailureRule::Target::kAny);

  // std::tm counts years from 1900 and months from 0, so 2024 becomes 124 and February becomes 1.
  ScriptCommand time = Parse("pc-time \"2024-02-29 23:59:58\"");
  EXPECT_EQ(time.time.tm_year, 124);
  EXPECT_EQ(time.time.tm_mon, 1);
  EXPECT_EQ(time.time.tm_mday, 29);
  EXPECT_EQ(time.time.tm_sec, 58);

  EXPECT_EQ(Parse("tab 3").number, 3);
  EXPECT_EQ(Parse("tab \"Pir\"").text, "Pir");
  EXPECT_EQ(Parse("expect checked 210 1").flag, true);
  EXPECT_EQ(Parse("site none").offer, SiteOffer::kNone);
  // Both quoting escapes, two \x bytes and a # inside quotes, which is text and not a comment. The
  // zero byte is appended as a char because building a std::string from a literal stops at the
  // first zero.
  EXPECT_EQ(Parse("type 214 \"a \\\"b\\\" \\\\ \\x00\\xFF # not a comment\"").text,
            std::string("a \"b\" \\ ") + '\0' + "\xFF # not a comment");
}

struct ErrorCase {
  const char* line;
  const char* error;  // a part of the message
};
class RejectsBadLines : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RejectsBadLines, NamingWhatIsWrong) {
  const ParsedLine parsed = ParseScriptLine(GetParam().line, 1);
  // A rejected line must yield no command besides its error, so a caller cannot run half a line.
  EXPECT_FALSE(parsed.command);
  EXPECT_NE(parsed.error.find(GetParam().error), std::string::npos) << parsed.error;
}

// Several entries sit one step outside a limit: a name of 51 bytes against 50, a wait of 86400001
// against 86400000, a count of 0, tab 0. 2023-02-29 fails because 2023 is no leap year, while the
// same day in 2024 is accepted in the table above.
INSTANTIATE_TEST_SUITE_P(
    Errors, RejectsBadLines,
    ::testing::Values(
        ErrorCase{"opne", "unknown command \"opne\""},
        ErrorCase{"node", "\"node\" needs one of set|name|fail|heal, found the end"},
        ErrorCase{"expect colour 1 1", "found \"colour\""},
        ErrorCase{"open now", "unexpected \"now\" after \"open\""},
        ErrorCase{"click", "\"click\" needs a control ID"}, ErrorCase{"click 2x", "found \"2x\""},
        ErrorCase{"click -1", "found \"-1\""}, ErrorCase{"click 99999999999", "at most 2147483647"},
        ErrorCase{"type 214 500", "the text to type in double quotes, found \"500\""},
        ErrorCase{"type 214 \"500", "not closed"},
        ErrorCase{"type 214 \"a\\qb\"", "unknown escape \"\\q\""},
        ErrorCase{"type 214 \"a\\x4\"", "unknown escape \"\\x\""},
        ErrorCase{"type 214 \"a\"b", "followed by a space"},
        ErrorCase{"node set 48[25]", "bytes as hexadecimal pairs, found the end"},
        ErrorCase{"node set 48[25] 1F4", "hexadecimal pairs (like 0C or FF), found \"1F4\""},
        ErrorCase{"node set 48[x] 01", "decimal offset"},
        ErrorCase{"node set 48[2 01", "V or V[O]"},
        ErrorCase{"node name \"123456789012345678901234567890123456789012345678901\"",
                  "at most 50 bytes"},
        ErrorCase{"node fail read", "a value index, name or *"},
        ErrorCase{"node fail write name", "a value index or *"},
        ErrorCase{"node fail read 20 0", "a count of at least 1"},
        ErrorCase{"node fail read 20 after", "after \"after\""},
        ErrorCase{"node fail read 20 2 after 1 3", "unexpected \"3\""},
        ErrorCase{"site some", "both|reader|writer|none, found \"some\""},
        ErrorCase{"pc-time \"2023-02-29 10:00:00\"", "valid date and time"},
        ErrorCase{"pc-time \"2024-1-1 10:00:00\"", "valid date and time"},
        ErrorCase{"pc-time \"2024-01-01 24:00:00\"", "valid date and time"},
        ErrorCase{"tab 0", "a tab number from 1"}, ErrorCase{"wait 86400001", "at most 86400000"},
        ErrorCase{"expect checked 210 2", "0|1, found \"2\""},
        ErrorCase{"expect message Node", "in double quotes"},
        ErrorCase{"\"open\"", "starts with a command"}));

// A bad token of any size and any bytes gives one short, printable line: cut and escaped.
TEST(ScriptParser, ErrorsCutAndEscapeWhatTheyQuote) {
  const std::string huge(1 << 20, '7');
  // The length 5 keeps the zero byte in "op\0ne"; without it the string would end after "op". The
  // long digit runs are added with +, as a digit written straight after \x9B would become part of
  // that hex escape.
  const std::pair<std::string, std::string> cases[] = {
      {"click " + huge + "x", "found \"777777777777777777777777...\""},
      {"click \"" + huge + "\"", "found the string \"777777777777777777777777...\""},
      {std::string("\x1B]0;owned\x07opne"), "unknown command \"\\x1B]0;owned\\x07opne\""},
      {std::string("op\0ne", 5), "unknown command \"op\\x00ne\""},
      {"expect " + std::string("\x1B[2J"), "found \"\\x1B[2J\""},
      {"type 214 \"a\\\x1B\"", "unknown escape \"\\\\x1B\""},
      {"click 2\x9B" + huge, "found \"2\\x9B7777777777777777777777...\""},
  };
  for (const auto& [line, error] : cases) {
    const ParsedLine parsed = ParseScriptLine(line, 1);
    // The failure output is cut to 200 characters, so an error that wrongly quoted the whole
    // megabyte would not flood the log.
    EXPECT_NE(parsed.error.find(error), std::string::npos) << parsed.error.substr(0, 200);
    EXPECT_LT(parsed.error.size(), 120u);
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned they fail the second. The cast prints 0x9B as 155 and not as a negative
    // number.
    for (const char c : parsed.error)
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(static_cast<unsigned char>(c));
  }
}

TEST(ScriptParser, ScriptNamesTheFileAndLineOfTheFirstError) {
  const ParsedScript ok = ParseScript("# comment\r\n\nopen\r\n  close  \n", "a.kz3");
  EXPECT_EQ(ok.error, "");
  ASSERT_EQ(ok.commands.size(), 2u);
  EXPECT_EQ(ok.commands[1].line, 4);

  const ParsedScript bad = ParseScript("open\nclick 204\nclick x\nbogus\n", "dir/b.kz3");
  EXPECT_TRUE(bad.commands.empty());
  EXPECT_EQ(bad.error, "dir/b.kz3:3: \"click\" needs a control ID, found \"x\"");
}

TEST(ScriptParser, ScriptStringsReadBackAsTheSameBytes) {
  // In ascending order no lead byte is followed by a continuation byte, so none of the bytes above
  // 0x7F forms valid UTF-8 and each counts as stray.
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  every += '\0';
  const ScriptCommand c = Parse("expect message " + ScriptString(every));
  EXPECT_EQ(c.text, every);
  EXPECT_EQ(ScriptString("a\"b\\c\n"), "\"a\\\"b\\\\c\\x0A\"");
  // Valid UTF-8 as it is; C1 controls, stray and cut bytes escaped; all read back the same.
  const struct {
    // Some literals below are split after \x9B or \xB0 because the next character, 2 or C, is a
    // hex digit and would be drawn into the escape.
    std::string text, quoted;
  } kCases[] = {
      {"21.0 \u00B0C", "\"21.0 \u00B0C\""},
      {"\u20AC \U0001F321", "\"\u20AC \U0001F321\""},
      {"\xC2\x9B"
       "2J",
       "\"\\xC2\\x9B2J\""},
      {"\xB0"
       "C \xC2",
       "\"\\xB0C \\xC2\""},
      {"\\\xC2\xB0\"", "\"\\\\\u00B0\\\"\""},
  };
  for (const auto& [text, quoted] : kCases) {
    EXPECT_EQ(ScriptString(text), quoted);
    EXPECT_EQ(Parse("expect message " + ScriptString(text)).text, text);
  }
  // dump prints its texts so.
  Window page;
  // The child has no ID set; its line in the dump shows a dash in the ID's place.
  page.children.push_back(std::make_unique<Window>());
  page.children.back()->kind = ControlKind::Static;
  page.children.back()->text = "\u00B0C";
  std::ostringstream dumped;
  PrintPage(dumped, 13, "HVAC setpt", page);
  EXPECT_EQ(dumped.str(), "Tab 13: HVAC setpt\n      - static \"\u00B0C\" enabled=1 visible=1\n");
}

}  // namespace
}  // namespace kz3

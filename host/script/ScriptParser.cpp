/*
 * Turns script text into typed commands, or into an error in words. ParseScriptLine splits a line
 * into tokens, finds the command in kCommands by its first one or two words, and passes the
 * remaining tokens to ParseArguments, which reads them through an Arguments cursor as the
 * command's kind demands. ParseScript repeats this over a whole text and gives either all of its
 * commands or the first error. A new command needs an entry in the table and a case in
 * ParseArguments.
 */
#include "host/script/ScriptParser.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

#include "common/QuotedText.h"
#include "host/script/ScriptTokens.h"

namespace kz3 {
namespace {

using Kind = ScriptCommand::Kind;

// One "wait" may cover at most a day: longer runs would only spin the timers for minutes.
constexpr std::int64_t kMaxWaitMs = 24LL * 60 * 60 * 1000;
// Counted in bytes, so a name with letters outside ASCII reaches the limit with fewer than 50 of
// them. The error text for kNodeName spells the number out again; change both together.
constexpr std::size_t kMaxNameBytes = 50;

using Token = ScriptToken;

// The whole text must be digits. Signs are refused up front because from_chars would take a '-',
// and "12x" fails because reading stops before the end. A value above max and one too big for 64
// bits both give nullopt.
std::optional<std::int64_t> Decimal(std::string_view text, std::int64_t max) {
  std::int64_t value = 0;
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// Reads the arguments of one command, left to right; the first problem is kept as the error.
class Arguments {
 public:
  // tokens holds just what follows the command's own words; command is needed for the error
  // messages alone.
  Arguments(std::vector<Token> tokens, std::string command)
      : tokens_(std::move(tokens)), command_(std::move(command)) {}

  const std::string& Error() const { return error_; }
  bool AtEnd() const { return pos_ >= tokens_.size(); }
  // A quoted token does not match, so the string "name" is not taken for the keyword name.
  bool NextIs(std::string_view word) const {
    return !AtEnd() && !tokens_[pos_].quoted && tokens_[pos_].text == word;
  }
  bool NextIsQuoted() const { return !AtEnd() && tokens_[pos_].quoted; }
  // Does not look whether a token is left; the callers ask NextIs first.
  void Skip() { ++pos_; }

  // Returns false so that a reader can return it directly. "type 5" with nothing after it ends as:
  // "type" needs the text to type in double quotes, found the end of the line.
  bool Fail(const std::string& expected) {
    if (error_.empty()) error_ = "\"" + command_ + "\" needs " + expected + ", found " + Found();
    return false;
  }

  bool Number(const std::string& what, std::int64_t max, std::int64_t& out) {
    if (AtEnd() || tokens_[pos_].quoted) return Fail(what);
    const std::string& text = tokens_[pos_].text;
    const auto value = Decimal(text, max);
    if (!value) {
      // Decimal does not say why it failed. Digits alone fail by their size, so the limit is
      // named: "wait 90000000" is told of milliseconds of at most 86400000.
      const bool digits = text.find_first_not_of("0123456789") == std::string::npos;
      return Fail(digits ? what + " of at most " + std::to_string(max) : what);
    }
    out = *value;
    ++pos_;
    return true;
  }
  // With int's own maximum as the limit, the cast below loses nothing.
  bool Int(const std::string& what, int& out) {
    std::int64_t value = 0;
    if (!Number(what, std::numeric_limits<int>::max(), value)) return false;
    out = static_cast<int>(value);
    return true;
  }

  bool String(const std::string& what, std::string& out) {
    if (!NextIsQuoted()) return Fail(what + " in double quotes");
    out = tokens_[pos_++].text;
    return true;
  }

  // On a match, out views the choice itself and not the token, so it stays good after the tokens
  // are gone as long as callers pass literals. On a miss the choices become the message, as in
  // both|reader|writer|none.
  bool Choice(std::initializer_list<std::string_view> choices, std::string_view& out) {
    std::string list;
    for (std::string_view choice : choices) {
      if (NextIs(choice)) {
        out = choice;
        ++pos_;
        return true;
      }
      list += list.empty() ? "" : "|";
      list += choice;
    }
    return Fail(list);
  }

  bool Flag(bool& out) {
    std::string_view choice;
    if (!Choice({"0", "1"}, choice)) return false;
    out = choice == "1";
    return true;
  }

  // V or V[O]: a value index with an optional byte offset.
  bool ValueRef(int& index, int& offset) {
    const std::string what = "a value as V or V[O]";
    if (AtEnd() || tokens_[pos_].quoted) return Fail(what);
    std::string_view text = tokens_[pos_].text;
    offset = 0;
    const std::size_t open = text.find('[');
    // In "20[4]" the bracket is at 2, so the offset is the 5 - 2 - 2 = 1 character after it, and
    // text shrinks to "20" for the index. "20[]" leaves no digits and is refused.
    if (open != std::string_view::npos) {
      if (text.back() != ']') return Fail(what);
      const auto o = Decimal(text.substr(open + 1, text.size() - open - 2), 255);
      if (!o) return Fail(what + " with a decimal offset");
      offset = static_cast<int>(*o);
      text = text.substr(0, open);
    }
    const auto v = Decimal(text, std::numeric_limits<int>::max());
    if (!v) return Fail(what);
    index = static_cast<int>(*v);
    ++pos_;
    return true;
  }

  // The rest of the line: one or more hexadecimal pairs.
  bool Bytes(std::vector<std::uint8_t>& out) {
    if (AtEnd()) return Fail("bytes as hexadecimal pairs");
    for (; !AtEnd(); ++pos_) {
      const Token& t = tokens_[pos_];
      // Each byte is a token of its own: "0C FF" gives 12 and 255, while "0CFF" and "C" are
      // refused.
      if (t.quoted || t.text.size() != 2 || HexDigit(t.text[0]) < 0 || HexDigit(t.text[1]) < 0)
        return Fail("bytes as hexadecimal pairs (like 0C or FF)");
      out.push_back(static_cast<std::uint8_t>(HexDigit(t.text[0]) * 16 + HexDigit(t.text[1])));
    }
    return true;
  }

  // Catches what a command left unread; an error that a reader has already set is kept.
  bool End() {
    if (AtEnd()) return true;
    if (error_.empty()) error_ = "unexpected " + Found() + " after \"" + command_ + "\"";
    return false;
  }

 private:
  std::string Found() const {
    if (AtEnd()) return "the end of the line";
    const Token& t = tokens_[pos_];
    return t.quoted ? "the string " + ShownToken(t.text) : ShownToken(t.text);
  }

  std::vector<Token> tokens_;
  std::string command_;
  std::size_t pos_ = 0;
  std::string error_;
};

bool ParseTime(std::string_view text, std::tm& time) {
  // Exactly "YYYY-MM-DD HH:MM:SS".
  constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != shape.size()) return false;
  // In shape a 'd' stands for a digit and other characters for themselves. Once this loop has
  // passed, field can take digits from fixed places without checking them.
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  auto field = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const int year = field(0, 4), month = field(5, 2), day = field(8, 2);
  const int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  // February has 29 days here, and the 29th is refused separately outside leap years: it passes
  // for 2000, which divides by 400, and fails for 2100, which divides only by 100.
  static constexpr std::array<int, 12> kDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1970 || month < 1 || month > 12 || day < 1 ||
      day > kDays[static_cast<std::size_t>(month - 1)] || (month == 2 && day == 29 && !leap) ||
      hour > 23 || minute > 59 || second > 59)
    return false;
  time = {};
  // std::tm counts years from 1900 and months from 0, so 2024-03-05 becomes 124 and 2.
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  // -1 leaves open whether daylight saving time applies, which lets mktime work it out from the
  // date.
  time.tm_isdst = -1;
  return true;
}

// Reads the operation, the target, an optional count and an optional "after" count: "read 20 2
// after 3" gives value 20, times 2 and after 3. A count left out keeps the default of FailureRule.
bool ParseFailure(Arguments& args, ScriptCommand& c) {
  std::string_view operation;
  if (!args.Choice({"read", "write"}, operation)) return false;
  FailureRule& rule = c.failure;
  rule.operation =
      operation == "read" ? FailureRule::Operation::kRead : FailureRule::Operation::kWrite;
  if (args.NextIs("*")) {
    rule.target = FailureRule::Target::kAny;
    args.Skip();
  } else if (operation == "read" && args.NextIs("name")) {
    rule.target = FailureRule::Target::kName;
    args.Skip();
  } else {
    rule.target = FailureRule::Target::kValue;
    if (!args.Int(operation == "read" ? "a value index, name or *" : "a value index or *",
                  rule.index))
      return false;
  }
  // Whatever is not "after" has to be the count, so a stray word is reported as a bad count and
  // not left for End.
  if (!args.AtEnd() && !args.NextIs("after")) {
    std::int64_t times = 0;
    if (!args.Number("a count of calls", std::numeric_limits<std::int32_t>::max(), times))
      return false;
    if (times == 0) return args.Fail("a count of at least 1");
    rule.times = times;
  }
  if (args.NextIs("after")) {
    args.Skip();
    if (!args.Number("a count of calls after \"after\"", std::numeric_limits<std::int32_t>::max(),
                     rule.after))
      return false;
  }
  return true;
}

// Fills only the members that the kind uses. The switch has no default label, so a compiler that
// checks enum switches can point out a kind without a case.
bool ParseArguments(Arguments& args, ScriptCommand& c) {
  std::string_view choice;
  switch (c.kind) {
    case Kind::kNodeSet:
    case Kind::kExpectNode:
      return args.ValueRef(c.number, c.offset) && args.Bytes(c.bytes);
    case Kind::kNodeName:
      if (!args.String("the node's name", c.text)) return false;
      if (c.text.size() > kMaxNameBytes) return args.Fail("a name of at most 50 bytes");
      return true;
    case Kind::kNodeFail:
      return ParseFailure(args, c);
    case Kind::kSite:
      if (!args.Choice({"both", "reader", "writer", "none"}, choice)) return false;
      c.offer = choice == "both"     ? SiteOffer::kBoth
                : choice == "reader" ? SiteOffer::kReader
                : choice == "writer" ? SiteOffer::kWriter
                                     : SiteOffer::kNone;
      return true;
    case Kind::kPcTime:
      if (!args.String("a date and time \"YYYY-MM-DD HH:MM:SS\"", c.text)) return false;
      if (!ParseTime(c.text, c.time))
        return args.Fail("a valid date and time \"YYYY-MM-DD HH:MM:SS\" (from 1970), not " +
                         ShownToken(c.text));
      return true;
    case Kind::kTab:
      // Quotes decide the meaning: "2" in quotes is a caption and goes to c.text, a bare 2 is a
      // tab number and goes to c.number.
      if (args.NextIsQuoted()) return args.String("a caption", c.text);
      if (!args.Int("a tab caption in double quotes or a tab number", c.number)) return false;
      if (c.number == 0) return args.Fail("a tab number from 1");
      return true;
    case Kind::kType:
      return args.Int("a control ID", c.number) && args.String("the text to type", c.text);
    case Kind::kClick:
      return args.Int("a control ID", c.number);
    case Kind::kWait:
      return args.Number("milliseconds", kMaxWaitMs, c.ms);
    case Kind::kExpectText:
      return args.Int("a control ID", c.number) && args.String("the expected text", c.text);
    case Kind::kExpectChecked:
    case Kind::kExpectEnabled:
    case Kind::kExpectVisible:
      return args.Int("a control ID", c.number) && args.Flag(c.flag);
    case Kind::kExpectMessage:
      return args.String("the expected message", c.text);
    case Kind::kExpectFailure:
      return args.Int("a value index", c.number);
    case Kind::kNodeHeal:
    case Kind::kOpen:
    case Kind::kClose:
    case Kind::kExpectNoMessage:
    case Kind::kPrint:
      // These take no arguments; a word after them is refused by End in ParseScriptLine.
      return true;
  }
  return true;
}

struct CommandName {
  std::string_view first, second;  // second is empty for one-word commands
  Kind kind;
};
// An entry with an empty second word matches on the first alone and ends the search, so a first
// word should not have both forms. The array size must follow the entries: too small does not
// compile, too large leaves a blank entry at the end.
constexpr std::array<CommandName, 21> kCommands{{
    {"node", "set", Kind::kNodeSet},
    {"node", "name", Kind::kNodeName},
    {"node", "fail", Kind::kNodeFail},
    {"node", "heal", Kind::kNodeHeal},
    {"site", "", Kind::kSite},
    {"pc-time", "", Kind::kPcTime},
    {"open", "", Kind::kOpen},
    {"tab", "", Kind::kTab},
    {"type", "", Kind::kType},
    {"click", "", Kind::kClick},
    {"wait", "", Kind::kWait},
    {"close", "", Kind::kClose},
    {"expect", "text", Kind::kExpectText},
    {"expect", "checked", Kind::kExpectChecked},
    {"expect", "enabled", Kind::kExpectEnabled},
    {"expect", "visible", Kind::kExpectVisible},
    {"expect", "node", Kind::kExpectNode},
    {"expect", "message", Kind::kExpectMessage},
    {"expect", "no-message", Kind::kExpectNoMessage},
    {"expect", "failure", Kind::kExpectFailure},
    {"print", "", Kind::kPrint},
}};

}  // namespace

// There are three results: a command, an error, or neither when the line has no tokens. Callers
// have to allow for the third.
ParsedLine ParseScriptLine(std::string_view line, int lineNumber) {
  ParsedLine parsed;
  parsed.line = lineNumber;
  std::vector<Token> tokens;
  parsed.error = TokenizeScriptLine(line, tokens);
  if (!parsed.error.empty() || tokens.empty()) return parsed;
  if (tokens[0].quoted) {
    parsed.error = "a line starts with a command, not with a string";
    return parsed;
  }
  const CommandName* name = nullptr;
  std::string known;
  for (const CommandName& c : kCommands) {
    if (c.first != tokens[0].text) continue;
    // Gathers the second words on the way, so that a miss can list them: "node foo" is told that
    // "node" needs one of set|name|fail|heal.
    known += known.empty() ? "" : "|";
    known += c.second;
    if (c.second.empty() || (tokens.size() > 1 && !tokens[1].quoted && tokens[1].text == c.second))
      name = &c;
    if (name) break;
  }
  if (name == nullptr) {
    parsed.error = known.empty() ? "unknown command " + ShownToken(tokens[0].text)
                                 : "\"" + tokens[0].text + "\" needs one of " + known + ", found " +
                                       (tokens.size() > 1 ? ShownToken(tokens[1].text)
                                                          : "the end of the line");
    return parsed;
  }
  std::string command(name->first);
  if (!name->second.empty()) command += " " + std::string(name->second);
  // Removes the command's one or two words, so the cursor starts at the first argument.
  tokens.erase(tokens.begin(), tokens.begin() + (name->second.empty() ? 1 : 2));
  ScriptCommand c;
  c.kind = name->kind;
  c.line = lineNumber;
  Arguments args(std::move(tokens), command);
  // A command is handed over only when its arguments were read and nothing is left; otherwise c,
  // perhaps half filled, is dropped.
  if (ParseArguments(args, c) && args.End()) {
    parsed.command = std::move(c);
  } else {
    parsed.error = args.Error();
  }
  return parsed;
}

ParsedScript ParseScript(std::string_view text, std::string_view name) {
  ParsedScript script;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    ParsedLine parsed = ParseScriptLine(line, lineNumber);
    if (!parsed.error.empty()) {
      script.commands.clear();
      script.error = std::string(name) + ":" + std::to_string(lineNumber) + ": " + parsed.error;
      return script;
    }
    if (parsed.command) script.commands.push_back(std::move(*parsed.command));
  }
  return script;
}

// An empty result means that the command may run on any node. "node fail" and "node heal" are let
// through as well. The message takes its words from kCommands, so it shows the command as it is
// typed.
std::string SimulatedNodeOnly(const ScriptCommand& c) {
  // They set up the node inside this host; a node elsewhere is as it is.
  if (c.kind != Kind::kNodeSet && c.kind != Kind::kNodeName && c.kind != Kind::kPcTime) return {};
  for (const CommandName& name : kCommands) {
    if (name.kind != c.kind) continue;
    std::string command(name.first);
    if (!name.second.empty()) command += " " + std::string(name.second);
    return "\"" + command + "\" works only on the simulated node (--node sim)";
  }
  return {};
}

// Writes the offset even when it is 0, so a plain 20 in the script appears as 20[0] in messages.
// Arguments::ValueRef reads both forms.
std::string ScriptValueRef(int index, int offset) {
  return std::to_string(index) + "[" + std::to_string(offset) + "]";
}


}  // namespace kz3

/*
 * Turns the node's name and settings into the text of the state file and back, and loads and saves
 * that file. On loading, ParseNodeState feeds a StateParser one line at a time, asks it what is
 * still missing and only then takes the state out. Parsing stops at the first problem, which
 * travels up as text and gains the path and line number on the way. Saving formats the whole state
 * and leaves the replacement of the file to ReplaceFile.
 */
#include "node/NodeState.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/QuotedText.h"
#include "node/NodeCatalogue.h"

namespace kz3 {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string Hex(std::uint8_t byte) {
  return {kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
}

// Gives -1 for a character that is no hexadecimal digit, so callers test the sign before using the
// result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Walks one line; every step reports what is wrong as text, empty when all is well.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}

  void SkipBlanks() {
    while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
  }
  // Blanks at the end of a line count as nothing. After a false result the position is on a
  // character that is not blank.
  bool AtEnd() {
    SkipBlanks();
    return pos_ == line_.size();
  }
  // Reads without a bounds check, so call it only after AtEnd has returned false.
  char Peek() const { return line_[pos_]; }
  // The result is a view into the line, not a copy, and is empty when only blanks are left.
  std::string_view Word() {
    SkipBlanks();
    const std::size_t start = pos_;
    while (pos_ < line_.size() && !IsBlank(line_[pos_])) ++pos_;
    return line_.substr(start, pos_ - start);
  }

  // A double-quoted string with \" \\ and \xNN escapes.
  std::string Quoted(std::string& out) {
    SkipBlanks();
    if (pos_ == line_.size() || line_[pos_] != '"') return "expected a quoted name";
    ++pos_;
    while (pos_ < line_.size()) {
      const char c = line_[pos_++];
      // The position is now just past the closing quote, so the caller's AtEnd can detect text
      // after the name.
      if (c == '"') return {};
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash as the last character has nothing to escape; the line is then reported as
      // lacking its closing quote.
      if (pos_ == line_.size()) break;
      const char escaped = line_[pos_++];
      if (escaped == '"' || escaped == '\\') {
        out.push_back(escaped);
      } else if (escaped == 'x' && pos_ + 2 <= line_.size() && HexDigit(line_[pos_]) >= 0 &&
                 HexDigit(line_[pos_ + 1]) >= 0) {
        // Both digits were checked above: \x41 gives 4 * 16 + 1 = 65, the letter A.
        out.push_back(static_cast<char>(HexDigit(line_[pos_]) * 16 + HexDigit(line_[pos_ + 1])));
        pos_ += 2;
      } else {
        return "bad escape in the name (use \\\", \\\\ or \\xNN)";
      }
    }
    return "the name has no closing quote";
  }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

// Collects the entries of a file, line by line.
class StateParser {
 public:
  // Empty when the line is well formed.
  std::string Line(std::string_view line, int number) {
    // The limit leaves room for the longest name: 50 bytes, all written as \xNN, take 200
    // characters plus 7 for the keyword, space and quotes.
    if (line.size() > kNodeStateMaxLine) {
      return "line longer than " + std::to_string(kNodeStateMaxLine) + " bytes";
    }
    for (char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      // This applies to comments too, and it refuses a carriage return, so a file with CRLF line
      // ends fails on its first line.
      if ((byte < 0x20 && c != '\t') || byte > 0x7E) {
        return "unexpected byte 0x" + Hex(byte) + " (only printable ASCII is allowed)";
      }
    }
    LineReader reader(line);
    if (reader.AtEnd() || reader.Peek() == '#') return {};
    const std::string_view keyword = reader.Word();
    if (keyword == "name") return Name(reader, number);
    if (keyword == "value") return Value(reader, number);
    return "unknown entry " + ShownToken(keyword) + " (expected name or value)";
  }

  // Empty when every entry was given.
  std::string Missing() const {
    // Line numbers start at 1, so 0 stands for a name not yet seen.
    if (nameLine_ == 0) return "the name is missing";
    // The catalogue is in index order, so the lowest missing setting is the one reported.
    for (const NodeValueInfo& info : NodeCatalogue()) {
      if (info.kind == ValueKind::kSetting && !state_.settings.contains(info.index)) {
        return "value " + std::to_string(info.index) + " is missing";
      }
    }
    return {};
  }

  // Moves the state out, so call it last, after Missing has returned empty.
  NodeState Take() { return std::move(state_); }

 private:
  std::string Name(LineReader& reader, int number) {
    if (nameLine_ != 0) {
      return "the name is given twice (first on line " + std::to_string(nameLine_) + ")";
    }
    std::string name;
    if (std::string problem = reader.Quoted(name); !problem.empty()) return problem;
    if (!reader.AtEnd()) return "unexpected text after the name";
    // The limit counts decoded bytes: \x41 is one byte here, not four.
    if (name.size() > kNodeNameMax) {
      return "the name is " + std::to_string(name.size()) + " bytes long, at most " +
             std::to_string(kNodeNameMax) + " are allowed";
    }
    state_.name = std::move(name);
    nameLine_ = number;
    return {};
  }

  std::string Value(LineReader& reader, int number) {
    const std::string_view indexText = reader.Word();
    if (indexText.empty()) return "value without an index";
    // Two digits at most keep the number within 0 to 99, so the sum below cannot overflow. A
    // leading zero is accepted: 07 means 7.
    const bool decimal = indexText.size() <= 2 && std::ranges::all_of(indexText, [](char c) {
                           return c >= '0' && c <= '9';
                         });
    if (!decimal) return "bad value index " + ShownToken(indexText);
    int index = 0;
    for (char c : indexText) index = index * 10 + (c - '0');
    const NodeValueInfo* info = FindNodeValue(index);
    if (info == nullptr) return "the node has no value " + std::to_string(index);
    // Live values and commands are refused even though the catalogue lists them: 10 passes, 2 does
    // not.
    if (info->kind != ValueKind::kSetting) {
      return "value " + std::to_string(index) + " is not a setting the node keeps";
    }
    if (auto seen = valueLines_.find(index); seen != valueLines_.end()) {
      return "value " + std::to_string(index) + " is given twice (first on line " +
             std::to_string(seen->second) + ")";
    }
    std::vector<std::uint8_t> bytes;
    while (!reader.AtEnd()) {
      const std::string_view token = reader.Word();
      if (token.size() != 2 || HexDigit(token[0]) < 0 || HexDigit(token[1]) < 0) {
        return "bad byte " + ShownToken(token) + " (expected two hexadecimal digits)";
      }
      bytes.push_back(static_cast<std::uint8_t>(HexDigit(token[0]) * 16 + HexDigit(token[1])));
    }
    // The count must match exactly, so a line cut off between two bytes is refused.
    if (static_cast<int>(bytes.size()) != info->length) {
      return "value " + std::to_string(index) + " needs " + std::to_string(info->length) +
             " bytes, found " + std::to_string(bytes.size());
    }
    state_.settings[index] = std::move(bytes);
    valueLines_[index] = number;
    return {};
  }

  NodeState state_;
  int nameLine_ = 0;
  std::map<int, int> valueLines_;
};

std::string SystemError(const std::string& path, const std::string& what, int error) {
  return path + ": " + what + " (" + std::generic_category().message(error) + ")";
}

// Null unless a test sets it; SaveNodeStateFile passes it on at each save.
SaveStepHook g_saveStepHook = nullptr;

// The folder part of a path: "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ParsedNodeState ParseNodeState(std::string_view text, std::string_view path) {
  StateParser parser;
  int number = 0;
  std::size_t pos = 0;
  std::string header;
  bool leading = true;
  while (pos < text.size()) {
    ++number;
    const std::size_t end = text.find('\n', pos);
    const std::string_view line =
        end == std::string_view::npos ? text.substr(pos) : text.substr(pos, end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    // The first line that does not start with # ends the header for good, even a blank one. Later
    // comments are accepted but not kept, so the next save drops them.
    leading = leading && line.starts_with('#');
    // The newline is added even if the file's last line had none, so the name entry cannot run on
    // into the header.
    if (leading) (header += line) += '\n';
    if (std::string problem = parser.Line(line, number); !problem.empty()) {
      return {std::nullopt, std::string(path) + ":" + std::to_string(number) + ": " + problem};
    }
  }
  if (std::string problem = parser.Missing(); !problem.empty()) {
    // Reported where the entry was still expected: past the last line.
    return {std::nullopt, std::string(path) + ":" + std::to_string(number + 1) + ": " + problem};
  }
  NodeState state = parser.Take();
  state.header = std::move(header);
  return {std::move(state), {}};
}

// Writes what ParseNodeState reads back. The header goes out unchanged, so its lines must already
// be comments ending in a newline.
std::string FormatNodeState(const NodeState& state) {
  std::string text =
      !state.header.empty()
          ? state.header
          : "# KZ3_1E node state: the name and the settings kept through power "
            "loss.\n# Rewritten whole on every accepted write. Bytes in hexadecimal.\n";
  text += "name \"";
  for (char c : state.name) {
    const auto byte = static_cast<unsigned char>(c);
    // Quotes and backslashes would otherwise end the name early or start an escape. Bytes outside
    // printable ASCII become \xNN, since the parser refuses them in raw form.
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte < 0x20 || byte > 0x7E) {
      text += "\\x" + Hex(byte);
    } else {
      text += c;
    }
  }
  text += "\"\n";
  // The map is ordered by index, so the same state gives the same text each time.
  for (const auto& [index, bytes] : state.settings) {
    text += "value " + std::to_string(index);
    for (std::uint8_t byte : bytes) text += " " + Hex(byte);
    text += '\n';
  }
  return text;
}

LoadedNodeState LoadNodeStateFile(const std::string& path) {
  LoadedNodeState loaded;
  // Failure is the starting point: each early return below reports it unless the status was
  // changed first.
  loaded.status = LoadedNodeState::Status::kFailed;
  const FileText file = ReadRegularFile(path, kNodeStateMaxFile, "a node state file");
  if (!file.error.empty()) {
    loaded.error = file.error;
    return loaded;
  }
  if (!file.exists) {
    // A missing file is acceptable only when its folder exists. Otherwise a mistyped path would
    // pass for a node that has not saved yet.
    struct stat folder {};
    if (::stat(FolderOf(path).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
      loaded.status = LoadedNodeState::Status::kMissing;  // created at the first write
    } else {
      loaded.error = SystemError(path, "cannot open", ENOENT);
    }
    return loaded;
  }
  ParsedNodeState parsed = ParseNodeState(file.text, path);
  if (!parsed.state) {
    loaded.error = std::move(parsed.error);
    return loaded;
  }
  loaded.status = LoadedNodeState::Status::kLoaded;
  loaded.state = std::move(*parsed.state);
  return loaded;
}

void SetSaveStepHookForTesting(SaveStepHook hook) {
  g_saveStepHook = hook;
}

std::optional<std::string> SaveNodeStateFile(const std::string& path, const NodeState& state) {
  std::string error = ReplaceFile(path, FormatNodeState(state), g_saveStepHook);
  if (error.empty()) return std::nullopt;
  return error;
}

}  // namespace kz3

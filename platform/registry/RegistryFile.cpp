/*
 * Turns the text of a registry file into a key tree plus the comment lines around it, and writes
 * such a pair back as text. Reading gathers sections, values and waiting comments line by line,
 * then sorts them and builds the tree, so an error on a line leaves the caller without a tree.
 * Comments are filed in maps under lower-case slots, which the writer builds again from the paths
 * and names it meets. A comment whose key or value has left the tree is therefore not looked up
 * and drops out of the new text.
 */
#include "registry/RegistryFile.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {
constexpr std::string_view kRoot = "HKEY_CLASSES_ROOT";

struct LineError {
  std::string what;
};

// Reads a quoted string starting at text[pos] == '"'; pos ends after the closing quote.
std::optional<std::string> ReadQuoted(std::string_view text, std::size_t& pos, LineError& error) {
  std::string out;
  for (++pos; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c == '\0' || c == '\r') {
      error.what = "string contains a NUL or a carriage return";
      return std::nullopt;
    }
    if (c == '\\') {
      if (pos + 1 >= text.size() || (text[pos + 1] != '\\' && text[pos + 1] != '"')) {
        error.what = "unknown escape in a string (only \\\\ and \\\" are allowed)";
        return std::nullopt;
      }
      // Steps onto the escaped character so that the append below takes it literally: a\\b in the
      // file becomes a\b, and an escaped quote does not end the string.
      ++pos;
    }
    out += text[pos];
  }
  error.what = "string is not closed";
  return std::nullopt;
}

// "[HKEY_CLASSES_ROOT\a\b]" -> "a\b".
std::optional<std::string> ParseSection(std::string_view line, LineError& error) {
  if (line.size() < 2 || line.back() != ']') {
    error.what = "section is not closed with ']'";
    return std::nullopt;
  }
  std::string_view path = line.substr(1, line.size() - 2);
  if (!path.empty() && path.front() == '-') {
    error.what = "removing keys is not supported";
    return std::nullopt;
  }
  const std::size_t split = path.find('\\');
  const std::string_view hive = path.substr(0, split);
  if (!NamesEqual(hive, kRoot)) {
    error.what = "only HKEY_CLASSES_ROOT is supported, found '" + std::string(hive) + "'";
    return std::nullopt;
  }
  const std::string_view keyPath =
      split == std::string_view::npos ? std::string_view() : path.substr(split + 1);
  // A bare [HKEY_CLASSES_ROOT] has no separator and yields "", the root. [HKEY_CLASSES_ROOT\] also
  // leaves an empty keyPath, which CheckKeyPath would accept as the root, so that case is refused
  // here.
  if (split != std::string_view::npos) {
    std::string problem =
        keyPath.empty() ? "key path has an empty key name" : CheckKeyPath(keyPath);
    if (!problem.empty()) {
      error.what = problem;
      return std::nullopt;
    }
  }
  return std::string(keyPath);
}

using NamedValues = std::vector<std::pair<std::string, std::string>>;

// A key section as the file gives it: its path and values ("" names the default value).
struct Section {
  std::string path;
  NamedValues values;
};

// '@="text"' or '"name"="text"' into values.
bool ParseValue(std::string_view line, NamedValues& values, LineError& error) {
  std::size_t pos = 0;
  std::string name;
  if (line[0] == '@') {
    pos = 1;
  } else {
    std::optional<std::string> quoted = ReadQuoted(line, pos, error);
    if (!quoted) return false;
    // Inside the program "" stands for the default value, so a quoted empty name would silently
    // become a second spelling of '@'.
    if (quoted->empty()) {
      error.what = "value name is empty (the default value is written '@')";
      return false;
    }
    name = std::move(*quoted);
  }
  if (pos >= line.size() || line[pos] != '=') {
    error.what = "expected '=' after the value name";
    return false;
  }
  ++pos;
  if (pos >= line.size() || line[pos] != '"') {
    error.what = "only string values are supported";
    return false;
  }
  std::optional<std::string> data = ReadQuoted(line, pos, error);
  if (!data) return false;
  // The caller has already cut trailing blanks, so whatever is left is real text: a ';' comment
  // behind a value is an error too.
  if (pos != line.size()) {
    error.what = "unexpected text after the value";
    return false;
  }
  values.emplace_back(std::move(name), std::move(*data));
  return true;
}

// Folds ASCII letters only, exactly as the tree compares names. Were the two to differ, a comment
// could miss its key after a change of spelling.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// CheckKeyPath refuses control characters, so the first line feed in a slot ends the path and two
// different pairs cannot share a slot. The default value of CLSID gets "clsid", a line feed and
// nothing more.
std::string ValueSlot(std::string_view keyPath, std::string_view valueName) {
  return Lower(keyPath) + '\n' + Lower(valueName);
}

// Comment lines seen since the last entry, waiting for the line they stand above.
class PendingComments {
 public:
  // Blank lines between comments are kept as one.
  void Comment(std::string_view line) {
    // Blank lines are only counted until another comment follows. Those behind the last comment
    // thus stay out of lines_, and blanks_ tells whether that comment touches the next entry.
    if (!lines_.empty() && blanks_ > 0) lines_.emplace_back();
    blanks_ = 0;
    lines_.emplace_back(line);
  }
  void Blank() {
    if (!lines_.empty()) ++blanks_;
  }
  void MoveTo(std::vector<std::string>& lines) {
    lines.insert(lines.end(), lines_.begin(), lines_.end());
    lines_.clear();
    blanks_ = 0;
  }
  // Above the first section: what touches it is the section's, what a blank line parts from it
  // is the file's own.
  void SplitAtFirstSection(std::vector<std::string>& head, std::vector<std::string>& section) {
    // own is where the section's comments begin. With "; a", a blank, "; b" and then the section,
    // own ends up at "; b" and headEnd steps back over the blank, so head gets "; a" and section
    // "; b". With a blank after "; b", own stays at the end and both go to head; with no blank at
    // all, both go to the section.
    auto own = lines_.end();
    if (blanks_ == 0) {
      own = lines_.begin();
      for (auto it = lines_.begin(); it != lines_.end(); ++it)
        if (it->empty()) own = it + 1;
    }
    auto headEnd = own;
    while (headEnd != lines_.begin() && (headEnd - 1)->empty()) --headEnd;
    head.insert(head.end(), lines_.begin(), headEnd);
    section.insert(section.end(), own, lines_.end());
    lines_.clear();
    blanks_ = 0;
  }

 private:
  std::vector<std::string> lines_;
  std::size_t blanks_ = 0;
};

void AppendLines(std::string& out, const std::map<std::string, std::vector<std::string>>& lines,
                 const std::string& slot) {
  const auto found = lines.find(slot);
  if (found == lines.end()) return;
  for (const std::string& line : found->second) {
    out += line;
    out += '\n';
  }
}

// The inverse of ReadQuoted. Line breaks and NULs would go out as they are and make a file the
// parser refuses, so the text must be free of them.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

void AppendKey(std::string& out, const RegistryKey& key, const std::string& path,
               const RegistryComments& comments) {
  const bool commented = comments.aboveKey.contains(Lower(path));
  // Every key below the root gets a section, even without values, or an empty key would be lost on
  // the next read. The root exists anyway and is written only when it has values or a comment to
  // carry.
  if (!path.empty() || key.defaultValue || !key.values.empty() || commented) {
    AppendLines(out, comments.aboveKey, Lower(path));
    out += '[';
    out += kRoot;
    if (!path.empty()) {
      out += '\\';
      out += path;
    }
    out += "]\n";
    if (key.defaultValue) {
      AppendLines(out, comments.aboveValue, ValueSlot(path, ""));
      out += '@';
      out += '=';
      AppendQuoted(out, *key.defaultValue);
      out += '\n';
    }
    for (const auto& [name, data] : key.values) {
      AppendLines(out, comments.aboveValue, ValueSlot(path, name));
      AppendQuoted(out, name);
      out += '=';
      AppendQuoted(out, data);
      out += '\n';
    }
    // When read back, this blank line finds no comment waiting and is ignored, so repeated
    // rewrites do not pile up blank lines.
    out += '\n';
  }
  for (const RegistryKey& child : key.subkeys)
    AppendKey(out, child, JoinKeyPath(path, child.name), comments);
}
}  // namespace

RegistryParseResult ParseRegistryText(std::string_view text, std::string_view path) {
  RegistryParseResult result;
  RegistryTree tree;
  // result.tree is still unset whenever this runs, which is how the caller recognizes a failure.
  auto fail = [&](int line, const std::string& what) {
    result.errorLine = line;
    result.error = std::string(path) + ":" + std::to_string(line) + ": " + what;
    return result;
  };

  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Sections are gathered first and the tree is built in its own order: keys that come in
  // descending order would each be inserted at the front of their siblings, in quadratic time.
  std::vector<Section> sections;
  RegistryComments comments;
  PendingComments pending;
  int lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    ++lineNumber;
    const std::size_t end = text.find('\n', start);
    // What is left of a cut line may still look valid, so the missing line break alone is enough
    // to refuse the file.
    if (end == std::string_view::npos)
      return fail(lineNumber, "the file ends in the middle of a line (cut off?)");
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Lets files with CR LF line ends through. Blanks inside a quoted string are not touched,
    // since the closing quote stands behind them.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);

    if (lineNumber == 1) {
      if (line != kRegistryFileHeader)
        return fail(1, "not a registry file (the first line must be \"" +
                           std::string(kRegistryFileHeader) + "\")");
      continue;
    }
    if (line.empty()) {
      pending.Blank();
      continue;
    }
    if (line[0] == ';') {
      pending.Comment(line);
      continue;
    }

    LineError error;
    if (line[0] == '[') {
      std::optional<std::string> keyPath = ParseSection(line, error);
      if (!keyPath) return fail(lineNumber, error.what);
      std::vector<std::string>& above = comments.aboveKey[Lower(*keyPath)];
      if (sections.empty())
        pending.SplitAtFirstSection(comments.head, above);
      else
        pending.MoveTo(above);
      // The lookup above created the entry. AppendKey takes the mere presence of one as a comment,
      // so an empty entry for the root would bring out a needless section.
      if (above.empty()) comments.aboveKey.erase(Lower(*keyPath));
      sections.push_back({std::move(*keyPath), {}});
    } else if (line[0] == '@' || line[0] == '"') {
      if (sections.empty()) return fail(lineNumber, "value outside of any key section");
      Section& section = sections.back();
      if (!ParseValue(line, section.values, error)) return fail(lineNumber, error.what);
      const std::string slot = ValueSlot(section.path, section.values.back().first);
      std::vector<std::string>& above = comments.aboveValue[slot];
      pending.MoveTo(above);
      if (above.empty()) comments.aboveValue.erase(slot);
    } else {
      return fail(lineNumber, "expected a [key] section, a value or a ';' comment");
    }
  }
  // Reached with no text at all or with nothing but a byte order mark, when the loop never ran.
  if (lineNumber == 0) return fail(1, "the file is empty (no registry header)");
  // Stable: of a key or value given twice, the later one still wins.
  std::ranges::stable_sort(sections, KeyPathLess, &Section::path);
  // Create returns the existing key for a repeated section, so its values are merged. Given
  // "a"="1" and later "A"="2", the tree holds the name a with the data 2: SetValue replaces the
  // data and keeps the first spelling.
  for (Section& section : sections) {
    std::ranges::stable_sort(section.values, NameLess, &NamedValues::value_type::first);
    RegistryKey& key = tree.Create(section.path);
    for (auto& [name, data] : section.values) key.SetValue(name, std::move(data));
  }
  // In a file without sections this takes all the comments, as head is filled only when a first
  // section appears.
  pending.MoveTo(comments.tail);
  result.tree = std::move(tree);
  result.comments = std::move(comments);
  return result;
}

std::string FormatRegistryText(const RegistryTree& tree, const RegistryComments& comments) {
  // The body comes first because whether it is empty decides on the blank line after the head.
  std::string body;
  AppendKey(body, tree.Root(), "", comments);
  for (const std::string& line : comments.tail) body += line + '\n';
  std::string out(kRegistryFileHeader);
  out += "\n\n";
  for (const std::string& line : comments.head) out += line + '\n';
  // The blank line keeps the file's own comments apart from the first section's.
  if (!comments.head.empty() && !body.empty()) out += '\n';
  return out + body;
}

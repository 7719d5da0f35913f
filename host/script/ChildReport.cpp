/*
 * Turns a child's report into one line of JSON and back, and sends it down a pipe. ChildReportLine
 * builds the line and WriteChildReport pushes it through a descriptor; ParseChildReport tries the
 * received text line by line until ParseLine accepts one. Parsing is a single pass of a Reader
 * over the line, and the first mismatch makes the helpers return false all the way up. The reader
 * knows only the keys that the writer emits, so a key added on one side must be added on the
 * other.
 */
#include "host/script/ChildReport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "host/session/Trace.h"
#include "link/LinkStatus.h"

namespace kz3 {
namespace {

// Used in both directions: OutcomeName finds the word for a value, ParseLine the value for a word.
constexpr std::pair<ChildReport::Outcome, const char*> kOutcomes[] = {
    {ChildReport::Outcome::kPassed, "passed"},
    {ChildReport::Outcome::kFailed, "failed"},
    {ChildReport::Outcome::kUnreachable, "unreachable"},
};

// Reads the JSON that ChildReportLine writes: one object of strings, integers and an array of
// such objects. Anything else fails the read, so a line that is not a report is not taken for one.
class Reader {
 public:
  // Holds a view and no copy, so the text must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  // Moves past c only when it is there, so after a false the caller can try another character at
  // the same place.
  bool Take(char c) {
    Skip();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool Peek(char c) {
    Skip();
    return at_ < text_.size() && text_[at_] == c;
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string value;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return value;
      if (c != '\\') {
        value += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      if (e == 'u') {
        // JsonString writes each byte outside printable ASCII as \u00XX.
        unsigned code = 0;
        if (at_ + 4 > text_.size() ||
            std::from_chars(&text_[at_], &text_[at_ + 4], code, 16).ptr != &text_[at_ + 4] ||
            code > 0xFF)
          return std::nullopt;
        at_ += 4;
        value += static_cast<char>(code);
      } else if (e == '"' || e == '\\' || e == '/') {
        value += e;
      } else {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Stops at the first character that is no digit and leaves it to the caller: "12.5" gives 12,
  // and the '.' then fails the next Take. A number too big for 64 bits gives nullopt.
  std::optional<std::int64_t> Integer() {
    Skip();
    std::int64_t value = 0;
    const char* begin = text_.data() + at_;
    const auto [end, error] = std::from_chars(begin, text_.data() + text_.size(), value);
    if (error != std::errc()) return std::nullopt;
    at_ += static_cast<std::size_t>(end - begin);
    return value;
  }

  // Calls member(key) for every key of an object; false when it is not one or member fails.
  template <class Member>
  bool Object(Member member) {
    if (!Take('{')) return false;
    // Taken before the loop because the loop wants a key first. For the same reason a trailing
    // comma, as in {"line":1,}, fails.
    if (Take('}')) return true;
    do {
      const std::optional<std::string> key = String();
      // member has to read the value itself and leave the reader at the ',' or '}' behind it.
      if (!key || !Take(':') || !member(*key)) return false;
    } while (Take(','));
    return Take('}');
  }

  bool AtEnd() {
    Skip();
    return at_ == text_.size();
  }

 private:
  // '\n' is not among the blanks: ParseChildReport has already split the text there. '\r' is, so a
  // line ending in "\r\n" still reads to its end.
  void Skip() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r'))
      ++at_;
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

// The range is checked before the cast, so 2147483648 fails the read instead of turning into
// another number.
bool IntTo(Reader& reader, auto& target) {
  const std::optional<std::int64_t> value = reader.Integer();
  if (!value || *value < -2147483648LL || *value > 2147483647LL) return false;
  target = static_cast<std::remove_reference_t<decltype(target)>>(*value);
  return true;
}

bool StringTo(Reader& reader, std::string& target) {
  std::optional<std::string> value = reader.String();
  if (!value) return false;
  target = std::move(*value);
  return true;
}

// Each object starts from a fresh FailedCall, so a key left out keeps its default, such as index
// -1. On false, calls may hold the entries read so far; ParseLine then drops the whole report.
bool FailedCalls(Reader& reader, std::vector<FailedCall>& calls) {
  if (!reader.Take('[')) return false;
  if (reader.Take(']')) return true;
  do {
    FailedCall call;
    const bool read = reader.Object([&](const std::string& key) {
      if (key == "call") return StringTo(reader, call.call);
      if (key == "index") return IntTo(reader, call.index);
      if (key == "status") return IntTo(reader, call.status);
      return false;
    });
    if (!read) return false;
    calls.push_back(std::move(call));
  } while (reader.Take(','));
  return reader.Take(']');
}

// Keeps the order of the text and does not sort. WriteLedger::Note needs ascending lists, so it is
// the writer that must supply them so.
bool Indices(Reader& reader, std::vector<int>& indices) {
  if (!reader.Take('[')) return false;
  if (reader.Take(']')) return true;
  do {
    int index = 0;
    if (!IntTo(reader, index)) return false;
    indices.push_back(index);
  } while (reader.Take(','));
  return reader.Take(']');
}

bool Strings(Reader& reader, std::vector<std::string>& strings) {
  if (!reader.Take('[')) return false;
  if (reader.Take(']')) return true;
  do {
    // The element is added first and filled in place, so a failed read leaves an empty string at
    // the end of the list.
    if (!StringTo(reader, strings.emplace_back())) return false;
  } while (reader.Take(','));
  return reader.Take(']');
}

bool Fields(Reader& reader, std::vector<ReportedField>& fields) {
  if (!reader.Take('[')) return false;
  if (reader.Take(']')) return true;
  do {
    ReportedField field;
    const bool read = reader.Object([&](const std::string& key) {
      if (key == "name") return StringTo(reader, field.name);
      if (key == "text") return StringTo(reader, field.text);
      if (key == "error") return StringTo(reader, field.error);
      return false;
    });
    if (!read) return false;
    fields.push_back(std::move(field));
  } while (reader.Take(','));
  return reader.Take(']');
}

// {3, 20} gives "[3,20]" and an empty list "[]", which Indices takes as its early case.
std::string IndexArray(const std::vector<int>& indices) {
  std::string text = "[";
  for (std::size_t i = 0; i < indices.size(); ++i)
    text += (i ? "," : "") + std::to_string(indices[i]);
  return text + "]";
}

// The outcome is the one key a report must have; the others keep their defaults when absent. Text
// after the closing brace also refuses the line.
std::optional<ChildReport> ParseLine(std::string_view line) {
  ChildReport report;
  bool hasOutcome = false;
  Reader reader(line);
  const bool read = reader.Object([&](const std::string& key) {
    if (key == "outcome") {
      std::string name;
      if (!StringTo(reader, name)) return false;
      for (const auto& [outcome, text] : kOutcomes)
        if (name == text) {
          report.outcome = outcome;
          hasOutcome = true;
        }
      return hasOutcome;
    }
    if (key == "name") return StringTo(reader, report.name);
    if (key == "programId") return StringTo(reader, report.programId);
    if (key == "line") return IntTo(reader, report.line);
    if (key == "message") return StringTo(reader, report.message);
    if (key == "failedCalls") return FailedCalls(reader, report.failedCalls);
    if (key == "written") return Indices(reader, report.writes.written);
    if (key == "notWritten") return Indices(reader, report.writes.notWritten);
    if (key == "changes") return Strings(reader, report.changes);
    if (key == "fields") return Fields(reader, report.fields);
    if (key == "driftS") {
      // Does not go through IntTo because the drift is kept in 64 bits: a clock more than about 68
      // years off does not fit in 32.
      report.driftS = reader.Integer();
      return report.driftS.has_value();
    }
    return false;
  });
  if (!read || !hasOutcome || !reader.AtEnd()) return std::nullopt;
  return report;
}

}  // namespace

// Lists indices in the order their calls failed, each once. If value 20 times out and a later
// write of it is acknowledged, Note has moved it to written, so the old timeout no longer counts.
std::vector<int> LostWrites(const WriteLedger& writes, const std::vector<FailedCall>& failedCalls) {
  std::vector<int> lost;
  for (const FailedCall& call : failedCalls)
    if (call.call == "WriteValue" && LostLink(call.status) &&
        std::ranges::find(writes.notWritten, call.index) != writes.notWritten.end() &&
        std::ranges::find(lost, call.index) == lost.end())
      lost.push_back(call.index);
  return lost;
}

// Puts index into the list that fits and takes it out of the other, so the last write decides.
// lower_bound gives the place that keeps a list ascending: 5 goes into {3, 20} before the 20.
// Noting the same result again changes nothing.
void WriteLedger::Note(int index, bool acknowledged) {
  for (std::vector<int>* list : {&written, &notWritten}) {
    const auto at = std::lower_bound(list->begin(), list->end(), index);
    const bool in = at != list->end() && *at == index;
    if (list == (acknowledged ? &written : &notWritten)) {
      if (!in) list->insert(at, index);
    } else if (in) {
      list->erase(at);
    }
  }
}

std::string CallText(const FailedCall& call) {
  return call.call + (call.index >= 0 ? " of value " + std::to_string(call.index) : "") + ": " +
         link::StatusText(call.status);
}

bool LostLink(std::int32_t status) {
  return status == link::kTimeout || status == link::kUnreachable || status == link::kBroken;
}

// A value that is not in the table is called "failed", a word that ParseLine can read back.
const char* OutcomeName(ChildReport::Outcome outcome) {
  for (const auto& [value, text] : kOutcomes)
    if (value == outcome) return text;
  return "failed";
}

// The keys up to notWritten are written even when empty. changes, fields and driftS appear only
// when they hold something; the parser leaves them at the same empty defaults.
std::string ChildReportLine(const ChildReport& report) {
  std::string line = "{\"outcome\":" + JsonString(OutcomeName(report.outcome)) +
                     ",\"name\":" + JsonString(report.name) +
                     ",\"programId\":" + JsonString(report.programId) +
                     ",\"line\":" + std::to_string(report.line) +
                     ",\"message\":" + JsonString(report.message) + ",\"failedCalls\":[";
  for (std::size_t i = 0; i < report.failedCalls.size(); ++i) {
    const FailedCall& call = report.failedCalls[i];
    line += std::string(i ? "," : "") + "{\"call\":" + JsonString(call.call) +
            ",\"index\":" + std::to_string(call.index) +
            ",\"status\":" + std::to_string(call.status) + "}";
  }
  line += "],\"written\":" + IndexArray(report.writes.written) +
          ",\"notWritten\":" + IndexArray(report.writes.notWritten);
  if (!report.changes.empty()) {
    line += ",\"changes\":[";
    for (std::size_t i = 0; i < report.changes.size(); ++i)
      line += (i ? "," : "") + JsonString(report.changes[i]);
    line += "]";
  }
  if (!report.fields.empty()) {
    line += ",\"fields\":[";
    for (std::size_t i = 0; i < report.fields.size(); ++i) {
      const ReportedField& f = report.fields[i];
      line += std::string(i ? "," : "") + "{\"name\":" + JsonString(f.name) +
              ",\"text\":" + JsonString(f.text) + ",\"error\":" + JsonString(f.error) + "}";
    }
    line += "]";
  }
  if (report.driftS) line += ",\"driftS\":" + std::to_string(*report.driftS);
  return line + "}\n";
}

std::optional<ChildReport> ParseChildReport(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A last line without '\n' is tried too: end is then npos, and substr takes all that is left.
    if (auto report = ParseLine(text.substr(0, end))) return report;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// A pipe may take just part of the line, so the rest is sent until none remains, and a signal that
// interrupts the write is no failure. After false, part of the line may already be out. The
// descriptor stays open.
bool WriteChildReport(int fd, const ChildReport& report) {
  const std::string line = ChildReportLine(report);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace kz3

// Checks a kz3-host trace: every line one flat JSON object of one of the trace's shapes, times
// that never go back, bytes as uppercase hex pairs, failed reads without bytes, and optionally how
// the first call begins after its time.
//   kz3_trace_check TRACE [--first-call PREFIX]
#include <array>
#include <cctype>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Field {
  std::string key;
  bool isString = false;
  std::string value;  // a string's text as written (escapes kept), or the number
};

// A line as a flat object of strings and integers, or nullopt.
std::optional<std::vector<Field>> ParseObject(std::string_view s) {
  std::size_t i = 0;
  auto string = [&](std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x20 || c > 0x7E) return false;
      out += s[i];
      if (c != '\\') continue;
      if (++i >= s.size()) return false;
      out += s[i];
      if (s[i] == 'u') {
        for (int k = 0; k < 4; ++k)
          if (++i >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
      } else if (std::string_view("\"\\/bfnrt").find(s[i]) == std::string_view::npos) {
        return false;
      }
    }
    return i++ < s.size();
  };
  std::vector<Field> fields;
  if (s.empty() || s[i++] != '{') return std::nullopt;
  for (;;) {
    Field f;
    if (!string(f.key) || i >= s.size() || s[i++] != ':') return std::nullopt;
    if (i < s.size() && s[i] == '"') {
      f.isString = true;
      if (!string(f.value)) return std::nullopt;
    } else {
      const std::size_t start = i;
      if (i < s.size() && s[i] == '-') ++i;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      f.value = std::string(s.substr(start, i - start));
      if (f.value.empty() || f.value == "-") return std::nullopt;
    }
    fields.push_back(std::move(f));
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    if (i < s.size() && s[i] == '}' && i + 1 == s.size()) return fields;
    return std::nullopt;
  }
}

// One shape of trace line: its second field names it; then the fields in order ('N' a number,
// 'S' a string).
struct Shape {
  const char* kind;   // "call", "message" or "action"
  const char* value;  // the call or action; nullptr for a message
  std::vector<std::pair<const char*, char>> rest;
};

const std::array<Shape, 10> kShapes{{
    {"call", "ReadValue", {{"index", 'N'}, {"capacity", 'N'}, {"status", 'N'}, {"bytes", 'S'}}},
    {"call", "ReadNodeName", {{"capacity", 'N'}, {"status", 'N'}, {"bytes", 'S'}}},
    {"call", "WriteValue", {{"index", 'N'}, {"length", 'N'}, {"status", 'N'}, {"bytes", 'S'}}},
    {"message", nullptr, {{"title", 'S'}}},
    {"action", "open", {}},
    {"action", "close", {}},
    {"action", "tab", {{"caption", 'S'}}},
    {"action", "type", {{"id", 'N'}, {"text", 'S'}}},
    {"action", "click", {{"id", 'N'}}},
    {"action", "wait", {{"ms", 'N'}}},
}};

bool HexPairs(const std::string& bytes) {
  if (bytes.empty()) return true;
  if (bytes.size() % 3 != 2) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i % 3 == 2 ? c != ' ' : !hex) return false;
  }
  return true;
}

// What is wrong with the line, or "" when it keeps the format.
std::string Check(const std::vector<Field>& fields) {
  if (fields.size() < 2 || fields[0].key != "t" || fields[0].isString || fields[0].value[0] == '-')
    return "it does not start with a time t";
  for (const Shape& shape : kShapes) {
    const Field& second = fields[1];
    if (second.key != shape.kind || !second.isString) continue;
    if (shape.value != nullptr && second.value != shape.value) continue;
    if (fields.size() != 2 + shape.rest.size()) return "fields missing or extra";
    for (std::size_t k = 0; k < shape.rest.size(); ++k) {
      const Field& f = fields[2 + k];
      if (f.key != shape.rest[k].first || f.isString != (shape.rest[k].second == 'S'))
        return std::string("expected field ") + shape.rest[k].first + " at " +
               std::to_string(3 + k);
    }
    if (std::string_view(shape.kind) != "call") return "";
    const std::string& bytes = fields.back().value;
    if (!HexPairs(bytes)) return "bytes are not uppercase hex pairs";
    const std::string& status = fields[fields.size() - 2].value;
    if (std::string_view(shape.value) != "WriteValue" && status != "0" && !bytes.empty())
      return "a failed read with bytes";
    return "";
  }
  return "not a call, message or action of the trace";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string_view(argv[2]) == "--first-call")) {
    std::cerr << "usage: kz3_trace_check TRACE [--first-call PREFIX]\n";
    return 2;
  }
  const std::string path = argv[1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << path << ": cannot read\n";
    return 1;
  }
  long long last = 0;
  bool sawCall = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    const std::string where = path + ":" + std::to_string(++number) + ": ";
    const std::optional<std::vector<Field>> fields = ParseObject(line);
    const std::string problem = fields ? Check(*fields) : "not a flat JSON object";
    if (!problem.empty()) {
      std::cerr << where << problem << ": " << line << "\n";
      return 1;
    }
    const long long t = std::stoll((*fields)[0].value);
    if (t < last) {
      std::cerr << where << "time goes back from " << last << ": " << line << "\n";
      return 1;
    }
    last = t;
    if ((*fields)[1].key != "call") continue;
    // The prefix is matched after the time, which the real clock makes vary.
    const std::string afterTime = line.substr(line.find(',') + 1);
    if (!sawCall && argc == 4 && afterTime.rfind(argv[3], 0) != 0) {
      std::cerr << where << "the first call does not start with " << argv[3] << ": " << line
                << "\n";
      return 1;
    }
    sawCall = true;
  }
  if (argc == 4 && !sawCall) {
    std::cerr << path << ": no call at all\n";
    return 1;
  }
  return 0;
}

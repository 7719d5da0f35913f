// The rules file: a JSON object of rules, each an object of its thresholds; anything left out
// keeps its default. A mistake is told as FILE:LINE.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "common/SafeFile.h"
#include "host/monitor/Alarms.h"
#include "host/trend/Trend.h"

namespace kz3 {
namespace {

constexpr std::size_t kMaxRulesBytes = 64 * 1024;
// Upper bound handed to ParseDurationMs; the message in ForTime says "7 days" in words, so the two
// have to change together.
constexpr std::int64_t kMaxForMs = 7 * 86400LL * 1000;

// The line of each key: "rule" and "rule.key". The JSON library keeps no positions, and the file
// is valid JSON by the time this runs, so strings and braces are all there is to follow.
std::map<std::string, int> KeyLines(const std::string& text) {
  std::map<std::string, int> lines;
  int line = 1, depth = 0;
  std::string rule;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
    if (c != '"') continue;
    std::string word;
    // The whole string is consumed here, so a brace or bracket inside it never changes the depth.
    // The character after a backslash is taken as it is, which keeps an escaped quote from ending
    // the string.
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') ++i;
      if (i < text.size()) word += text[i];
    }
    // i stands on the closing quote. A string is a key when a colon follows it, so string values
    // and array elements are passed over.
    const std::size_t next = text.find_first_not_of(" \t\r\n", i + 1);
    if (next == std::string::npos || text[next] != ':') continue;
    if (depth == 1) rule = word;
    const std::string key = depth == 1 ? word : rule + "." + word;
    // emplace does not overwrite: a key met twice keeps the line of its first appearance.
    if (depth <= 2) lines.emplace(key, line);
  }
  return lines;
}

// %g drops trailing zeros, so a limit reads as 0.1 or 10000 in a message, not 0.100000.
std::string Shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// name is a reference, so the string given must outlive the reader. ParseAlarmRules keeps both
// within one call.
struct RuleReader {
  const std::string& name;
  std::map<std::string, int> lines;

  Error Fault(const std::string& key, const std::string& what) const {
    const auto at = lines.find(key);
    return Error{name + ":" + std::to_string(at == lines.end() ? 1 : at->second) + ": " + what};
  }
};

// Reads one rule's object into its fields; "" or the error.
using Take = std::function<std::optional<Error>(const std::string& key, const nlohmann::json& v)>;

std::optional<Error> Number(const RuleReader& r, const std::string& key, const nlohmann::json& v,
                            double min, double max, double& to) {
  // is_number() has to come first: get<double>() throws on a value of another type. Both limits
  // are themselves allowed, and "to" stays untouched on an error.
  if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < min ||
      v.get<double>() > max)
    return r.Fault(key, "\"" + key.substr(key.find('.') + 1) + "\" needs a number from " +
                            Shown(min) + " to " + Shown(max) + ", found " + v.dump());
  to = v.get<double>();
  return std::nullopt;
}

std::optional<Error> ForTime(const RuleReader& r, const std::string& key, const nlohmann::json& v,
                             std::int64_t& to) {
  // The type test guards get<std::string>(), which throws on a non-string, so a bare 90 gets the
  // error below. "0" is settled here without the parser; with it the alarm is raised in the first
  // round that is beyond the threshold.
  const std::optional<std::int64_t> ms =
      !v.is_string()                ? std::nullopt
      : v.get<std::string>() == "0" ? std::optional<std::int64_t>(0)
                                    : ParseDurationMs(v.get<std::string>(), 1000, kMaxForMs);
  if (!ms)
    return r.Fault(key,
                   "\"for\" needs a duration as text up to 7 days (\"90s\", \"15m\", "
                   "\"1h\"), found " +
                       v.dump());
  to = *ms;
  return std::nullopt;
}

// Handles "enabled", which the rules share, and hands the other keys to take as "rule.key". take
// answers in three ways: nullopt when it has stored the value, an Error with an empty message when
// it does not know the key, and a filled Error for a bad value.
std::optional<Error> ReadRule(const RuleReader& r, const std::string& rule,
                              const nlohmann::json& body, bool& enabled, const Take& take) {
  if (!body.is_object()) return r.Fault(rule, "rule \"" + rule + "\" needs an object");
  for (const auto& [key, value] : body.items()) {
    const std::string at = rule + "." + key;
    if (key == "enabled") {
      if (!value.is_boolean()) return r.Fault(at, "\"enabled\" needs true or false");
      enabled = value.get<bool>();
      continue;
    }
    if (std::optional<Error> e = take(at, value)) {
      // The empty message is only a signal between take and this function; it is replaced here by
      // one that names the key and its line.
      if (e->message.empty()) return r.Fault(at, "rule \"" + rule + "\" has no \"" + key + "\"");
      return e;
    }
  }
  return std::nullopt;
}

// The line of the array element value of key: the first line from the key's on that holds it.
int ElementLine(const std::string& text, int keyLine, const std::string& value) {
  std::size_t at = 0;
  for (int line = 1; line < keyLine && at != std::string::npos; ++line)
    at = text.find('\n', at) + 1;
  // dump() puts the quotes and escapes back, so the search matches a whole JSON string and not the
  // start of a longer name. An element the file escapes differently is not found and gets the
  // key's line.
  const std::size_t found = text.find(nlohmann::json(value).dump(), at);
  if (found == std::string::npos) return keyLine;
  return keyLine + static_cast<int>(std::count(text.begin() + static_cast<long>(at),
                                               text.begin() + static_cast<long>(found), '\n'));
}

// Collects the names as written, without looking them up, since the sheet's fields are not at hand
// here. WritableFields checks them later, which is why each name is stored with its line.
std::optional<Error> ReadCommands(const RuleReader& r, const std::string& text,
                                  const nlohmann::json& body, AlarmRules& rules) {
  const std::string rule = kMqttCommands;
  if (!body.is_object()) return r.Fault(rule, "\"" + rule + "\" needs an object");
  for (const auto& [key, value] : body.items()) {
    const std::string at = rule + "." + key;
    if (key != "writable") return r.Fault(at, "\"" + rule + "\" has no \"" + key + "\"");
    if (!value.is_array())
      return r.Fault(at, "\"writable\" needs a list of field names (\"PAGE: LABEL\")");
    const auto keyLine = r.lines.find(at);
    for (const nlohmann::json& field : value) {
      if (!field.is_string() || field.get<std::string>().empty())
        return r.Fault(at, "\"writable\" needs field names as text, found " + field.dump());
      rules.writable.push_back(
          {field.get<std::string>(),
           ElementLine(text, keyLine == r.lines.end() ? 1 : keyLine->second, field)});
    }
  }
  return std::nullopt;
}

// Stops at the first error, and "rules" may then be partly filled. The JSON library keeps object
// keys sorted, so of several mistakes the one told is the first by rule name, not by place in the
// file.
std::optional<Error> ReadRules(const RuleReader& r, const std::string& text,
                               const nlohmann::json& doc, AlarmRules& rules) {
  if (!doc.is_object()) return Error{r.name + ":1: the rules need a JSON object"};
  // The empty Error that ReadRule reads as "no such key". It must stay empty, or a misspelt key
  // would be reported without its name and line.
  const std::optional<Error> unknown = Error{};
  for (const auto& [rule, body] : doc.items()) {
    std::optional<Error> e;
    if (rule == kRuleUnreachable) {
      auto& u = rules.unreachable;
      e = ReadRule(r, rule, body, u.enabled, [&](const std::string& at, const nlohmann::json& v) {
        if (!at.ends_with(".rounds")) return unknown;
        double n = 0;
        if (auto bad = Number(r, at, v, 1, 1000, n)) return bad;
        // Read as a double, so 3.0 passes and 2.5 is refused rather than cut to 2. The range 1 to
        // 1000 above makes the cast to int exact.
        if (n != std::floor(n))
          return std::optional<Error>(r.Fault(at, "\"rounds\" needs a whole number"));
        u.rounds = static_cast<int>(n);
        return std::optional<Error>();
      });
    } else if (rule == kRuleRoomTemperature) {
      auto& t = rules.roomTemperature;
      e = ReadRule(r, rule, body, t.enabled, [&](const std::string& at, const nlohmann::json& v) {
        if (at.ends_with(".kelvin")) return Number(r, at, v, 0.1, 50, t.kelvin);
        if (at.ends_with(".hysteresis")) return Number(r, at, v, 0, 50, t.hysteresis);
        if (at.ends_with(".for")) return ForTime(r, at, v, t.forMs);
        return unknown;
      });
      // Checked after the whole object, because the two keys come in either order and either may
      // be left at its default. {"kelvin": 0.5} alone fails, as the default hysteresis is 0.5 too:
      // the alarm would clear only at kelvin - hysteresis = 0, with the room back at its setpoint.
      if (!e && t.hysteresis >= t.kelvin)
        e = r.Fault(rule, "\"hysteresis\" needs to be less than \"kelvin\"");
    } else if (rule == kRuleCo2) {
      auto& c = rules.co2;
      e = ReadRule(r, rule, body, c.enabled, [&](const std::string& at, const nlohmann::json& v) {
        if (at.ends_with(".ppm")) return Number(r, at, v, 1, 10000, c.ppm);
        if (at.ends_with(".hysteresis")) return Number(r, at, v, 0, 10000, c.hysteresis);
        if (at.ends_with(".for")) return ForTime(r, at, v, c.forMs);
        return unknown;
      });
      // The same rule for CO2: "ppm" 40 with the default hysteresis 50 would clear only 10 ppm
      // below the setpoint.
      if (!e && c.hysteresis >= c.ppm)
        e = r.Fault(rule, "\"hysteresis\" needs to be less than \"ppm\"");
    } else if (rule == kRuleHumidity) {
      auto& h = rules.humidity;
      e = ReadRule(r, rule, body, h.enabled, [&](const std::string& at, const nlohmann::json& v) {
        if (at.ends_with(".low")) return Number(r, at, v, 0, 100, h.low);
        if (at.ends_with(".high")) return Number(r, at, v, 0, 100, h.high);
        if (at.ends_with(".hysteresis")) return Number(r, at, v, 0, 50, h.hysteresis);
        if (at.ends_with(".for")) return ForTime(r, at, v, h.forMs);
        return unknown;
      });
      // The alarm clears between low + hysteresis and high - hysteresis, and that band must have
      // some width. The defaults leave 33 to 67; 60 and 66 with hysteresis 3 would leave the
      // single point 63 and are refused. A low above high fails here as well.
      if (!e && 2 * h.hysteresis >= h.high - h.low)
        e = r.Fault(rule, "\"low\" and \"high\" need to be more than twice \"hysteresis\" apart");
    } else if (rule == kMqttCommands) {
      e = ReadCommands(r, text, body, rules);
    } else {
      // A misspelt rule is an error; passed over, it would leave the intended rule at its defaults
      // without a word.
      e = r.Fault(rule, "unknown rule \"" + rule +
                            "\" (the rules are unreachable, room-temperature, co2, humidity; "
                            "and mqtt-commands)");
    }
    if (e) return e;
  }
  return std::nullopt;
}

}  // namespace

// The parse comes first because KeyLines relies on valid JSON.
Result<AlarmRules> ParseAlarmRules(const std::string& text, const std::string& name) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    const std::size_t upTo = std::min<std::size_t>(e.byte, text.size());
    const auto line =
        1 + std::count(text.begin(), text.begin() + static_cast<long>(upTo ? upTo - 1 : 0), '\n');
    // The library's text opens with its own error id and position; what follows the first ": " is
    // kept, as the line is already given in front.
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
    if (const std::size_t colon = what.find(": "); colon != std::string::npos)
      what = what.substr(colon + 2);
    return Error{name + ":" + std::to_string(line) + ": not JSON (" + what + ")"};
  }
  AlarmRules rules;
  const RuleReader reader{name, KeyLines(text)};
  if (std::optional<Error> e = ReadRules(reader, text, doc, rules)) return *e;
  return rules;
}

// Returns the names in file order and stops at the first fault, told with the line stored by
// ReadCommands. No list in the file gives an empty result.
Result<std::vector<std::string>> WritableFields(const AlarmRules& rules,
                                                const std::vector<FieldInfo>& fields,
                                                const std::string& name) {
  std::vector<std::string> names;
  for (const AlarmRules::Writable& w : rules.writable) {
    const auto fault = [&](const std::string& what) {
      return Error{name + ":" + std::to_string(w.line) + ": " + what};
    };
    // Full names only: a command's topic is made of the name, and a short one could come to
    // mean another field when the plug-in grows one.
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == w.name) found = i;
    if (!found)
      return fault("unknown field \"" + w.name +
                   "\" (a full name \"PAGE: LABEL\" as kz3-host get --list-fields lists it)");
    std::vector<FieldAssignment> probe = {{w.name, ""}};
    // A radio field is refused even when it is writable, since the command desk passes on plain
    // numbers only. The probe with its empty value serves just to get the reason's wording from
    // CheckAssignments.
    if (const FieldInfo& f = fields[*found]; f.live || !f.writable || f.radio)
      return fault("\"" + w.name + "\" cannot be written from the broker (" +
                   (f.radio ? std::string("a choice of buttons, not a number")
                            : CheckAssignments(fields, probe)) +
                   ")");
    // A name listed twice is kept once.
    if (std::find(names.begin(), names.end(), w.name) == names.end()) names.push_back(w.name);
  }
  return names;
}

// A missing file is an error, not a silent use of the defaults. The path doubles as the name in
// the FILE:LINE messages.
Result<AlarmRules> LoadAlarmRules(const std::string& path) {
  const FileText file = ReadRegularFile(path, kMaxRulesBytes, "rules file");
  if (!file.error.empty()) return Error{file.error};
  if (!file.exists) return Error{path + ": no such rules file"};
  return ParseAlarmRules(file.text, path);
}

}  // namespace kz3

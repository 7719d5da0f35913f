/*
 * Turns jobs, reports and job ends into single JSON lines and back, and holds two small helpers
 * for jobs. The writers build a JSON object and pass it to Line; the parsers run through Parsed,
 * which turns any exception on the way into nullopt, so the helpers below it simply throw on bad
 * input. Text goes through ByteChars when written and BytesOf when read, and the two must stay
 * paired. A key added to a writer must also be added to the reader's OnlyKeys list, or the reader
 * rejects the whole line.
 */
#include "host/fleet/NodeJob.h"

#include <set>

#include "common/JsonText.h"

namespace kz3 {
namespace {

// These words are the line format, used in both directions: changing one makes lines from the
// other end unreadable.
constexpr std::pair<JobReport::Outcome, const char*> kOutcomes[] = {
    {JobReport::Outcome::kPassed, "passed"},
    {JobReport::Outcome::kFailed, "failed"},
    {JobReport::Outcome::kUnreachable, "unreachable"},
};

// A new Kind needs its row here: without one NameOf would write it as "script", and the reader
// would take it for a script job.
constexpr std::pair<NodeJob::Kind, const char*> kKinds[] = {
    {NodeJob::Kind::kScript, "script"},
    {NodeJob::Kind::kReadFields, "read-fields"},
    {NodeJob::Kind::kWriteFields, "write-fields"},
    {NodeJob::Kind::kSnapshotSave, "snapshot-save"},
    {NodeJob::Kind::kSnapshotRestore, "snapshot-restore"},
    {NodeJob::Kind::kCompare, "compare"},
    {NodeJob::Kind::kSetClock, "set-clock"},
    {NodeJob::Kind::kListFields, "list-fields"},
};

template <class Enum, std::size_t N>
const char* NameOf(const std::pair<Enum, const char*> (&names)[N], Enum value) {
  for (const auto& [v, text] : names)
    if (v == value) return text;
  // Reached only by a value that has no row in the table.
  return names[0].second;
}

template <class Enum, std::size_t N>
Enum ValueOf(const std::pair<Enum, const char*> (&names)[N], const std::string& text) {
  for (const auto& [v, name] : names)
    if (name == text) return v;
  // An unknown word rejects the line instead of falling back to some default kind or outcome.
  throw std::invalid_argument("no such name");
}

// Text byte for byte (ByteChars), so that a node's Latin-1 name, or anything else a run met,
// comes back unchanged; a string that is not such throws.
std::string BytesOf(const Json& value) {
  return BytesOfChars(value.get_ref<const std::string&>());
}

Json Texts(const std::vector<std::string>& texts) {
  Json array = Json::array();
  // dump() throws on text that is not valid UTF-8, so raw bytes are widened first: byte 0xE9 goes
  // out as the character U+00E9.
  for (const std::string& t : texts) array.push_back(ByteChars(t));
  return array;
}

std::vector<std::string> TextsOf(const Json& array) {
  std::vector<std::string> texts;
  // get_ref throws when the value is not an array, and BytesOf when an element is not a string, so
  // one bad element rejects the whole line.
  for (const Json& t : array.get_ref<const Json::array_t&>()) texts.push_back(BytesOf(t));
  return texts;
}

// Only the keys the codec writes: a line with others is not one of ours.
void OnlyKeys(const Json& object, std::initializer_list<const char*> keys) {
  // Checks this object's own keys, not those of objects nested in it, which need a call of their
  // own. A missing key passes here; at() catches it where the key is required.
  const std::set<std::string> known(keys.begin(), keys.end());
  for (const auto& [key, value] : object.get_ref<const Json::object_t&>())
    if (!known.count(key)) throw std::invalid_argument("unknown key");
}

Json ReportJson(const JobReport& r) {
  Json calls = Json::array();
  for (const FailedCall& c : r.failedCalls)
    calls.push_back({{"call", ByteChars(c.call)}, {"index", c.index}, {"status", c.status}});
  // The list becomes an object because each element is a pair that starts with a string. The keys
  // here are written even when empty; the ones added below are left out when they have nothing to
  // say, and ReportOf then keeps the field's default.
  Json json = {{"outcome", NameOf(kOutcomes, r.outcome)},
               {"name", ByteChars(r.name)},
               {"programId", ByteChars(r.programId)},
               {"line", r.line},
               {"message", ByteChars(r.message)},
               {"failedCalls", calls},
               {"written", r.writes.written},
               {"notWritten", r.writes.notWritten}};
  if (!r.changes.empty()) json["changes"] = Texts(r.changes);
  if (!r.fields.empty()) {
    Json fields = Json::array();
    for (const ReportedField& f : r.fields) {
      Json field = {{"name", ByteChars(f.name)},
                    {"text", ByteChars(f.text)},
                    {"error", ByteChars(f.error)},
                    {"unit", ByteChars(f.unit)}};
      // Tests whether there is a number, not its value: a field that reads 0 still sends 0.
      if (f.number) field["number"] = *f.number;
      fields.push_back(std::move(field));
    }
    json["fields"] = std::move(fields);
  }
  // Likewise a drift of 0 seconds is sent, which differs from no drift having been measured.
  if (r.driftS) json["driftS"] = *r.driftS;
  if (!r.differences.empty()) {
    Json differences = Json::array();
    for (const Difference& d : r.differences)
      differences.push_back({{"field", ByteChars(d.field)}, {"line", ByteChars(d.line)}});
    json["differences"] = std::move(differences);
  }
  if (r.refused) json["refused"] = true;
  return json;
}

// Only the outcome is required. The other keys are looked up with contains first, because
// operator[] on a const object is undefined for a missing key.
JobReport ReportOf(const Json& json) {
  OnlyKeys(json, {"outcome", "name", "programId", "line", "message", "failedCalls", "written",
                  "notWritten", "changes", "fields", "driftS", "differences", "refused"});
  JobReport r;
  r.outcome = ValueOf(kOutcomes, json.at("outcome").get<std::string>());
  if (json.contains("name")) r.name = BytesOf(json["name"]);
  if (json.contains("programId")) r.programId = BytesOf(json["programId"]);
  if (json.contains("line")) r.line = json["line"].get<int>();
  if (json.contains("message")) r.message = BytesOf(json["message"]);
  if (json.contains("failedCalls"))
    for (const Json& c : json["failedCalls"].get_ref<const Json::array_t&>()) {
      // Inside a list the entries are strict: at() throws when one of these three is missing.
      OnlyKeys(c, {"call", "index", "status"});
      r.failedCalls.push_back(
          {BytesOf(c.at("call")), c.at("index").get<int>(), c.at("status").get<std::int32_t>()});
    }
  if (json.contains("written")) r.writes.written = json["written"].get<std::vector<int>>();
  if (json.contains("notWritten"))
    r.writes.notWritten = json["notWritten"].get<std::vector<int>>();
  if (json.contains("changes")) r.changes = TextsOf(json["changes"]);
  if (json.contains("fields"))
    for (const Json& f : json["fields"].get_ref<const Json::array_t&>()) {
      OnlyKeys(f, {"name", "text", "error", "unit", "number"});
      // Name, text and error must be there; unit and number keep their defaults when absent.
      ReportedField field{BytesOf(f.at("name")), BytesOf(f.at("text")), BytesOf(f.at("error"))};
      if (f.contains("unit")) field.unit = BytesOf(f["unit"]);
      if (f.contains("number")) field.number = f["number"].get<double>();
      r.fields.push_back(std::move(field));
    }
  if (json.contains("driftS")) r.driftS = json["driftS"].get<std::int64_t>();
  if (json.contains("differences"))
    for (const Json& d : json["differences"].get_ref<const Json::array_t&>()) {
      OnlyKeys(d, {"field", "line"});
      r.differences.push_back({BytesOf(d.at("field")), BytesOf(d.at("line"))});
    }
  if (json.contains("refused")) r.refused = json["refused"].get<bool>();
  return r;
}

std::string Line(const Json& json) {
  // dump() without an indent stays on one line and escapes a newline inside a string as \n, so the
  // one added here is the line's only real one.
  return json.dump() + "\n";
}

// The object a line holds, or an exception: a line of ours is one object and nothing after it.
Json ObjectOf(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  Json json = Json::parse(line);
  // A bare number, string or array is valid JSON too and would get this far.
  if (!json.is_object()) throw std::invalid_argument("not an object");
  return json;
}

// Catches the JSON library's exceptions as well as those thrown here, since both derive from
// std::exception. The parsed object is a temporary, so read must return a value that owns its
// data.
template <class T, class Read>
std::optional<T> Parsed(std::string_view line, Read read) {
  try {
    return read(ObjectOf(line));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool WritesTheNode(const NodeJob& job) {
  switch (job.kind) {
    case NodeJob::Kind::kScript:
      // A script counts as writing even when dryRun is set.
      return true;
    case NodeJob::Kind::kWriteFields:
    case NodeJob::Kind::kSnapshotRestore:
    case NodeJob::Kind::kSetClock:
      // A dry run of these three leaves the node as it is.
      return !job.dryRun;
    case NodeJob::Kind::kReadFields:
    case NodeJob::Kind::kSnapshotSave:
    case NodeJob::Kind::kCompare:
    case NodeJob::Kind::kListFields:
      // These read the node; a snapshot save writes a file, not the node.
      break;
  }
  return false;
}

Result<std::vector<std::pair<std::string, std::string>>> SplitAssignments(
    const std::vector<std::string>& given) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& text : given) {
    // The first '=' splits, so "A=B=C" gives the field "A" and the value "B=C". "A=" gives an
    // empty value and "=5" an empty field; neither is an error here.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return Error{"\"" + text + "\" is no FIELD=VALUE"};
    pairs.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  return pairs;
}

std::string JobLine(const NodeJob& job) {
  Json assignments = Json::array();
  // Each pair goes out as a two-element array, not as an object key, so order and repeated fields
  // survive.
  for (const auto& [field, value] : job.assignments)
    assignments.push_back({ByteChars(field), ByteChars(value)});
  Json json = {{"kind", NameOf(kKinds, job.kind)},
               {"url", ByteChars(job.url)},
               {"file", ByteChars(job.file)},
               {"fields", Texts(job.fields)},
               {"assignments", assignments},
               {"dryRun", job.dryRun},
               {"asShown", job.asShown},
               {"replace", job.replace},
               {"trace", ByteChars(job.trace)},
               {"timeoutMs", job.timeoutMs}};
  // Sent only when set, so that an empty path and no path at all stay distinct for the reader.
  if (job.statePath) json["statePath"] = ByteChars(*job.statePath);
  if (job.registry) json["registry"] = ByteChars(*job.registry);
  if (job.modulePath) json["modulePath"] = ByteChars(*job.modulePath);
  return Line(json);
}

std::optional<NodeJob> ParseJobLine(std::string_view line) {
  return Parsed<NodeJob>(line, [](const Json& json) {
    // The last three keys may be missing; the rest are read with at(), so a job line without one
    // of them is rejected rather than run with a default.
    OnlyKeys(json, {"kind", "url", "file", "fields", "assignments", "dryRun", "asShown", "replace",
                    "trace", "timeoutMs", "statePath", "registry", "modulePath"});
    NodeJob job;
    job.kind = ValueOf(kKinds, json.at("kind").get<std::string>());
    job.url = BytesOf(json.at("url"));
    job.file = BytesOf(json.at("file"));
    job.fields = TextsOf(json.at("fields"));
    for (const Json& a : json.at("assignments").get_ref<const Json::array_t&>())
      job.assignments.emplace_back(BytesOf(a.at(0)), BytesOf(a.at(1)));
    job.dryRun = json.at("dryRun").get<bool>();
    job.asShown = json.at("asShown").get<bool>();
    job.replace = json.at("replace").get<bool>();
    job.trace = BytesOf(json.at("trace"));
    job.timeoutMs = json.at("timeoutMs").get<int>();
    if (json.contains("statePath")) job.statePath = BytesOf(json["statePath"]);
    if (json.contains("registry")) job.registry = BytesOf(json["registry"]);
    if (json.contains("modulePath")) job.modulePath = BytesOf(json["modulePath"]);
    return job;
  });
}

// The bare report, without the exit status that JobEndLine wraps around it; the two forms are not
// interchangeable, as each parser rejects the other's keys.
std::string JobReportLine(const JobReport& report) {
  return Line(ReportJson(report));
}

std::optional<JobReport> ParseJobReport(std::string_view line) {
  return Parsed<JobReport>(line, ReportOf);
}

std::string JobEndLine(const JobEnd& end) {
  return Line({{"status", end.status}, {"report", ReportJson(end.report)}});
}

std::optional<JobEnd> ParseJobEndLine(std::string_view line) {
  return Parsed<JobEnd>(line, [](const Json& json) {
    OnlyKeys(json, {"status", "report"});
    // Both keys are required, and ReportOf checks the nested report's keys itself. A bad report
    // makes the whole end nullopt, its status included.
    return JobEnd{json.at("status").get<int>(), ReportOf(json.at("report"))};
  });
}

}  // namespace kz3

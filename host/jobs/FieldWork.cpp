// Fields by name: read through the plug-in's own pages, or typed into them and written with each
// page's own Write, then read back.
#include <cstdio>
#include <sstream>

#include "host/jobs/JobRecorder.h"
#include "host/jobs/NodeWork.h"
#include "host/snapshot/Snapshot.h"

namespace kz3 {
// Tries the assignments on a simulated session before the node is written, and returns the text
// each field would show, index for index with assignments. A refusal by the page ends it at once,
// while values that would show differently are gathered first, so that one message names them all.
Result<std::vector<std::string>> Wanted(const NodeJob& job, const JobContext& run,
                                        const std::vector<FieldInfo>& fields,
                                        const std::vector<FieldAssignment>& assignments,
                                        const NodeState* settings, std::ostream& notes,
                                        std::vector<ReportedField>* refused) {
  HostSession sim(run.registryPath, run.registryHint, SimulatedOptionsOf(job));
  if (!sim.Ok()) return Error{sim.Error()};
  // With the node's own settings loaded, the prediction starts from what the node holds; without
  // them it starts from whatever the simulated session begins with.
  if (settings)
    for (const auto& [index, bytes] : settings->settings) sim.Node().SetBytes(index, 0, bytes);
  Result<std::vector<std::string>> shown = PredictShown(sim, fields, assignments);
  // Refused by the page: that node fails (1); a value shown otherwise is refused as usage (2).
  if (!shown) return Error{"refused, nothing written: " + shown.Failure().message, kExitFailed};
  std::string otherwise;
  std::vector<ReportedField> fieldsOtherwise;
  for (std::size_t i = 0; i < assignments.size(); ++i)
    if (!ShowsTyped(assignments[i].value, (*shown)[i])) {
      // If a typed "21.57" came back as "21.6" and ShowsTyped did not accept that, the reason
      // would read: "21.57" would show as "21.6".
      const std::string why =
          "\"" + assignments[i].value + "\" would show as \"" + (*shown)[i] + "\"";
      otherwise += "\n  " + assignments[i].name + ": " + why;
      fieldsOtherwise.push_back({assignments[i].name, (*shown)[i], why});
    }
  if (otherwise.empty()) return shown;
  // The caller's list is filled only when the job is turned away for this reason. With asShown the
  // same lines become a note and the shown texts are returned for writing.
  if (!job.asShown && refused) *refused = std::move(fieldsOtherwise);
  if (!job.asShown)
    return Error{"refused, nothing written: a field would show another value than typed" +
                 otherwise + "\n(--as-shown writes them as they would show)"};
  notes << "written as they show:" << otherwise << "\n";
  return shown;
}

Result<std::vector<FieldInfo>> SimulatedFields(const NodeJob& job, const JobContext& run) {
  HostSession session(run.registryPath, run.registryHint, SimulatedOptionsOf(job));
  if (!session.Ok()) return Error{session.Error()};
  return ListSheetFields(session);
}

// Keeps the order and any repeats of given, so name i of the result belongs to name i asked for.
// The first name FindField cannot settle ends the whole list.
Result<std::vector<std::string>> FullNames(const std::vector<FieldInfo>& fields,
                                           const std::vector<std::string>& given) {
  std::vector<std::string> names;
  for (const std::string& name : given) {
    const Result<std::size_t> found = FindField(fields, name);
    if (!found) return found.Failure();
    names.push_back(fields[*found].name);
  }
  return names;
}

Result<std::vector<FieldAssignment>> Assignments(
    const std::vector<FieldInfo>& fields,
    const std::vector<std::pair<std::string, std::string>>& given) {
  std::vector<FieldAssignment> assignments;
  for (const auto& [name, value] : given) {
    const Result<std::size_t> found = FindField(fields, name);
    if (!found) return found.Failure();
    // Compared by the resolved name, not as typed, so two spellings that FindField leads to the
    // same field are caught as a repeat.
    for (const FieldAssignment& a : assignments)
      if (a.name == fields[*found].name) return Error{a.name + " is given twice"};
    assignments.push_back({fields[*found].name, value});
  }
  // Runs once all names are resolved, since it judges the assignments together; an empty text
  // means no objection.
  if (std::string why = CheckAssignments(fields, assignments); !why.empty()) return Error{why};
  return assignments;
}

int ReadFieldsOne(const NodeJob& job, JobContext& run, const std::vector<std::string>& names,
                  FieldRow& row) {
  JobRecorder child(run.report, run.err);
  row.url = job.url;
  // One empty text per name is set up front, so the row keeps its full width even when the session
  // or the read fails. The loop below fills it by index, which needs the readings in the order of
  // names.
  row.texts.assign(names.size(), "");
  HostSession session(run.registryPath, run.registryHint, NodeOptionsOf(job));
  child.Watch(session);
  if (!session.Ok()) {
    row.reason = session.Error();
    child.Err() << "kz3-host: " << session.Error() << "\n";
    return child.Finish(kExitUsage);
  }
  const Result<std::vector<FieldReading>> read = ReadNodeFields(session, names);
  if (!read) {
    row.reason = read.Failure().message;
    child.Err() << "kz3-host: " << row.reason << "\n";
    return child.Finish(kExitUsage);
  }
  for (std::size_t i = 0; i < read->size(); ++i) {
    const FieldReading& r = (*read)[i];
    child.Report().fields.push_back({r.name, r.text, r.error, r.unit, r.number});
    row.texts[i] = r.text;
    // Only the first failing field gives the row its reason, but the loop goes on, so the other
    // values are still reported. One failed field is enough to make the node end with kExitFailed.
    if (!r.error.empty() && row.reason.empty()) row.reason = r.name + ": " + r.error;
  }
  if (!row.reason.empty()) child.Err() << "kz3-host: cannot read " << row.reason << "\n";
  return child.Finish(row.reason.empty() ? kExitOk : kExitFailed);
}

// Reads the node's settings, has Wanted try the values on a simulation loaded with them, and only
// then calls SetNodeFields. A failure in either earlier step returns before that call, which is
// why those messages can say that nothing was written.
int WriteFieldsOne(const NodeJob& job, JobContext& run, const std::vector<FieldInfo>& fields,
                   const std::vector<FieldAssignment>& assignments) {
  JobRecorder child(run.report, run.err);
  std::ostream& notes = run.report ? child.Err() : run.out;
  HostSession session(run.registryPath, run.registryHint, NodeOptionsOf(job));
  child.Watch(session);
  JobReport& report = child.Report();
  // Each failure's words go into the report as they are, without the program's name.
  if (!session.Ok()) {
    report.message = session.Error();
    child.Err() << "kz3-host: " << session.Error() << "\n";
    return child.Finish(kExitUsage);
  }
  std::string error;
  std::int32_t status = 0;
  const std::optional<Snapshot> settings = ReadSnapshot(session.Link(), error, &status);
  if (!settings) {
    // A status still 0 means the read failed without giving a call's status, so no failed call is
    // recorded, only the message.
    if (status != 0) report.failedCalls.push_back({"ReadValue", -1, status});
    report.message = "nothing written: " + error;
    child.Err() << "kz3-host: " << report.message << "\n";
    return child.Finish(kExitFailed);
  }
  // Wanted gets the report's own field list, so on a refusal the report already holds each field
  // with the text it would have shown.
  const Result<std::vector<std::string>> wanted =
      Wanted(job, run, fields, assignments, &settings->state, notes, &report.fields);
  if (!wanted) {
    child.Err() << "kz3-host: " << wanted.Failure().message << "\n";
    // The whole reason, each field's "would show as" included, for whoever reads the report.
    report.message = wanted.Failure().message;
    // Set only for values that would show differently; a refusal by the page itself carries
    // kExitFailed and leaves this false.
    report.refused = wanted.Failure().exitStatus == kExitUsage;
    return child.Finish(wanted.Failure().exitStatus);
  }
  const SetOutcome outcome = SetNodeFields(session, fields, assignments, *wanted, job.dryRun);
  // Copied before outcome.error is looked at, so a write that failed partway still reports what
  // was written and which calls failed.
  report.writes = outcome.writes;
  report.failedCalls = outcome.failedCalls;
  report.changes = ChangeLines(outcome, job.dryRun);
  for (const FieldChange& c : outcome.changes)
    report.fields.push_back({c.name, c.after, "", c.unit, FieldNumber(c.after)});
  if (job.dryRun) run.out << "dry run, nothing written:\n";
  for (const std::string& line : report.changes) run.out << line << "\n";
  if (!outcome.error.empty()) {
    report.message = outcome.error;
    child.Err() << "kz3-host: " << outcome.error << "\n";
    return child.Finish(kExitFailed);
  }
  return child.Finish(kExitOk);
}

// With before "20", wanted "21" and after "20", a field Setpoint in C gives: Setpoint (C): "20" ->
// "21", reads back "20", provided that something was written.
std::vector<std::string> ChangeLines(const SetOutcome& outcome, bool dryRun) {
  std::vector<std::string> lines;
  for (const FieldChange& c : outcome.changes) {
    const std::string name = c.unit.empty() ? c.name : c.name + " (" + c.unit + ")";
    std::string line = ShowsTyped(c.wanted, c.before)
                           ? name + ": \"" + c.before + "\", no change"
                           : name + ": \"" + c.before + "\" -> \"" + c.wanted + "\"";
    // A node that did not take the value must not read as changed.
    const bool change = !ShowsTyped(c.wanted, c.before);
    // Tested first, because without a write the value read back says nothing about the node taking
    // it. The test looks at the whole outcome, not at this field's own write.
    if (!dryRun && change && outcome.writes.written.empty())
      line += ", not written";
    else if (!dryRun && c.after.empty())
      line += ", not read back";
    else if (!dryRun && !ShowsTyped(c.wanted, c.after))
      line += ", reads back \"" + c.after + "\"";
    lines.push_back(std::move(line));
  }
  return lines;
}

// Under a minute only seconds are shown, under a day the time, and beyond that days as well: 45
// gives "+45 s", -3725 gives "-01:02:05 (-3725 s)", 90061 gives "+1 d 01:01:01 (90061 s)". Zero
// has no sign.
std::string DriftText(std::int64_t seconds) {
  const char* sign = seconds < 0 ? "-" : seconds > 0 ? "+" : "";
  // The sign is printed apart, so the divisions work on a magnitude; a negative remainder would
  // put a minus into each part.
  const long long s = seconds < 0 ? -seconds : seconds;
  char text[64];
  if (s < 60)
    std::snprintf(text, sizeof text, "%s%lld s", sign, s);
  else if (s < 86400)
    std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld (%lld s)", sign, s / 3600, s / 60 % 60,
                  s % 60, static_cast<long long>(seconds));
  else
    std::snprintf(text, sizeof text, "%s%lld d %02lld:%02lld:%02lld (%lld s)", sign, s / 86400,
                  s / 3600 % 24, s / 60 % 60, s % 60, static_cast<long long>(seconds));
  return text;
}

}  // namespace kz3

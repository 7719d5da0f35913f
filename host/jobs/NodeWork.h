// Each kind of node job's work on one node, as a worker runs it (NodeJobRunner.h) and as a
// command given one node (--node) runs it in its own process. With run.report set, what happened
// to the node is gathered there; the words a run prints as its result go to run.out.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/Result.h"
#include "host/jobs/JobContext.h"
#include "host/sheet/FieldAccess.h"
#include "node/NodeState.h"

namespace kz3 {

// A node's row of get's table: each field's text in the order asked (empty where it could not be
// read) and the reason of the first that could not.
struct FieldRow {
  std::string url, label, name;
  std::vector<std::string> texts;
  std::string reason;  // empty when every field was read
};

// Every field of the sheet, read off a simulated node with the job's plug-in.
Result<std::vector<FieldInfo>> SimulatedFields(const NodeJob& job, const JobContext& run);
// The full names of the names given (each full or short); an error names the first that fits
// none or more than one.
Result<std::vector<std::string>> FullNames(const std::vector<FieldInfo>& fields,
                                           const std::vector<std::string>& given);
// FIELD, VALUE each, FIELD full or short; the checks of CheckAssignments.
Result<std::vector<FieldAssignment>> Assignments(
    const std::vector<FieldInfo>& fields,
    const std::vector<std::pair<std::string, std::string>>& given);

// What each field will show, from the plug-in on a simulated node holding settings (factory
// ones when null): a value the page would show otherwise than typed is refused (exit 2, nothing
// written) unless the job writes as shown, which notes says; so is one the page refuses (a
// message box, a disabled edit: exit 1). otherwise, when given, receives each field refused for
// showing another value: its name, what it would show, and the refusal in words.
Result<std::vector<std::string>> Wanted(const NodeJob& job, const JobContext& run,
                                        const std::vector<FieldInfo>& fields,
                                        const std::vector<FieldAssignment>& assignments,
                                        const NodeState* settings, std::ostream& notes,
                                        std::vector<ReportedField>* otherwise = nullptr);

// Read fields: the fields (full names) read into row.
int ReadFieldsOne(const NodeJob& job, JobContext& run, const std::vector<std::string>& names,
                  FieldRow& row);
// Write fields: what each field will show is found on a simulated node holding this node's own
// settings, since a page may take a value or not by its other fields (a level only with its
// output on, a calendar's start before its stop).
int WriteFieldsOne(const NodeJob& job, JobContext& run, const std::vector<FieldInfo>& fields,
                   const std::vector<FieldAssignment>& assignments);
// Snapshot save or restore of job.file.
int SnapshotOne(const NodeJob& job, JobContext& run);
// Compare with the snapshot job.file: 0 the same, 1 differs (each difference in the report), 2
// not compared. names: only these fields (full names); empty: all.
int CompareOne(const NodeJob& job, JobContext& run, const std::vector<std::string>& names);
// Set the node's clock from this machine's.
int ClockOne(const NodeJob& job, JobContext& run);
// Run the script job.file on the virtual clock.
int ScriptOne(const NodeJob& job, JobContext& run);

// set's words for its changes: "PAGE: LABEL (UNIT): "OLD" -> "NEW"" a field that changes (on a
// dry run: would), or "PAGE: LABEL (UNIT): "OLD", no change"; after a write, with ", reads back
// "TEXT"" or ", not read back" when the node does not show the new value.
std::vector<std::string> ChangeLines(const SetOutcome& outcome, bool dryRun);
// "+2 d 03:04:05 (183845 s)", "-00:03:19 (-199 s)", "-12 s", "0 s".
std::string DriftText(std::int64_t seconds);

}  // namespace kz3

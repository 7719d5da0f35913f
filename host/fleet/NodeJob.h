// A node job: one piece of work on one node, as a value, and what became of it. The batch, the
// field commands, snapshots and the monitor hand jobs to the worker pool (Worker.h); a worker runs
// each in its own process on a session of its own and answers with the job's report. Between them
// the job and the report travel as one JSON line each; both ends of that codec are here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Result.h"
#include "host/sheet/CallRecord.h"

namespace kz3 {

struct NodeJob {
  enum class Kind {
    kScript,           // file: the script, run on the virtual clock
    kReadFields,       // fields: read as the sheet shows them
    kWriteFields,      // assignments: typed into their pages and written, read back
    kSnapshotSave,     // file: the snapshot to write (a new file)
    kSnapshotRestore,  // file: the snapshot to put back
    kCompare,          // file: the snapshot to compare with; fields: only these
    kSetClock,         // the node's clock from this machine's
    kListFields,       // every field of the sheet, on a simulated node (url "sim")
  };
  Kind kind = Kind::kScript;
  std::string url;  // the node: modbus://HOST:PORT/UNIT, or "sim"
  std::string file;
  std::vector<std::string> fields;                           // names, full or short
  std::vector<std::pair<std::string, std::string>> assignments;  // field, value as typed
  bool dryRun = false;
  bool asShown = false;  // write values the page shows otherwise as it shows them
  bool replace = false;  // the file it writes may replace one already there
  std::string trace;     // a trace of the run to this file; empty: none
  // How the run reaches the plug-in and the node.
  std::optional<std::string> statePath;  // a simulated node's state file
  std::optional<std::string> registry;
  std::optional<std::string> modulePath;
  int timeoutMs = 1000;
  bool operator==(const NodeJob&) const = default;
};

// A field as the job read it: its text (and number and unit when it shows one), or why it could
// not be read.
struct ReportedField {
  std::string name, text, error;
  std::string unit = {};
  std::optional<double> number = {};
  bool operator==(const ReportedField&) const = default;
};

// A field that differs between a snapshot and the node, in the sheet's words.
struct Difference {
  std::string field;  // "PAGE: LABEL"; "value V offset O" for bytes no page shows
  std::string line;   // the line compare prints for it
  bool operator==(const Difference&) const = default;
};

struct JobReport {
  enum class Outcome { kPassed, kFailed, kUnreachable };
  Outcome outcome = Outcome::kFailed;
  std::string name;       // as the node holds it; empty when it was not read
  std::string programId;  // "93 4B 5A 33 5F 31 45 2E"; empty when it was not read
  int line = 0;           // the failing script line; 0 when none
  std::string message;    // the failure, as the run told it to people
  std::vector<FailedCall> failedCalls;
  WriteLedger writes;
  // snapshot restore, set, set-clock: each change made (on a dry run: that would be), in words
  std::vector<std::string> changes = {};
  // read and write: the fields read (write: read back), in the order asked; list: every field
  std::vector<ReportedField> fields = {};
  // set-clock: the node's clock minus this machine's before the set, in seconds
  std::optional<std::int64_t> driftS = {};
  // compare: each difference
  std::vector<Difference> differences = {};
  // write: refused before anything was written (a value the page would show otherwise)
  bool refused = false;
  bool operator==(const JobReport&) const = default;
};

// Whether the job may write to its node: a script, or a write, restore or clock set that is no
// dry run.
bool WritesTheNode(const NodeJob& job);

// FIELD=VALUE each, as typed, split at its first '=' into a write job's assignments; an error
// naming the first that is none.
Result<std::vector<std::pair<std::string, std::string>>> SplitAssignments(
    const std::vector<std::string>& given);

// A job's end as the worker sends it: the run's exit status and its report.
struct JobEnd {
  int status = 0;
  JobReport report;
  bool operator==(const JobEnd&) const = default;
};

// One JSON object a line, '\n' at its end. Text is carried byte for byte (a node's 8-bit name
// included): every byte a character U+0000 to U+00FF.
std::string JobLine(const NodeJob& job);
std::string JobEndLine(const JobEnd& end);
std::string JobReportLine(const JobReport& report);
// nullopt for a line that is not one.
std::optional<NodeJob> ParseJobLine(std::string_view line);
std::optional<JobEnd> ParseJobEndLine(std::string_view line);
std::optional<JobReport> ParseJobReport(std::string_view line);

}  // namespace kz3

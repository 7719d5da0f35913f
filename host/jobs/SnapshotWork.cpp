// A node's settings kept in a snapshot file, put back, or compared with one, in the sheet's words.
#include <algorithm>

#include "host/fleet/NodeLock.h"
#include "host/jobs/JobRecorder.h"
#include "host/jobs/NodeWork.h"
#include "host/jobs/RunFiles.h"
#include "host/jobs/SnapshotRun.h"
#include "common/QuotedText.h"
#include "common/TextForms.h"

namespace kz3 {
namespace {

void PrintLines(const std::vector<ResultLine>& lines, std::ostream& out, std::ostream& err) {
  for (const ResultLine& line : lines) {
    if (line.error)
      err << "kz3-host: " << line.text << "\n";
    else
      out << line.text << "\n";
  }
}

// Collects the change lines first and prints them after, so the caller gets the same lines that
// were shown. A failed diff changes only the wording and not the restore's exit status.
void PrintChanges(const RestoreChangesCall& changes, const RestoreResult& restored,
                  std::vector<std::string>& changeLines, std::ostream& out, std::ostream& err) {
  const bool dryRun = restored.dryRun;
  if (const Result<DiffResult> diff = changes(restored); diff) {
    for (const DiffRow& row : diff->rows) changeLines.push_back(DiffLine(row));
  } else {
    // Without the sheet, the bytes: a change is never left out.
    err << "kz3-host: the changes cannot be shown in the sheet's words: " << diff.Failure().message
        << "\n";
    for (const RestoredValue& v : restored.values)
      if (v.written && (dryRun || v.fault == RestoredValue::Fault::kNone))
        changeLines.push_back("value " + std::to_string(v.index) + ": " + HexBytes(v.held) +
                              " -> " + HexBytes(v.wanted));
  }
  // Only the printed copy goes through TerminalText; the kept lines stay as they were built.
  for (const std::string& line : changeLines)
    out << (dryRun ? "would change " : "changed ") << TerminalText(line) << "\n";
  if (changeLines.empty()) out << "no change\n";
}

// A restore's changes in the sheet's words, from the snapshot at path.
Result<DiffResult> Changes(const NodeJob& job, const JobContext& run, const RestoreResult& done) {
  const Result<Snapshot> snapshot = LoadSnapshot(done.path);
  if (!snapshot) return snapshot.Failure();
  return RestoreChanges({"", "", run.registryPath, run.registryHint, NodeOptionsOf(job)},
                        *snapshot, done);
}

// Restore of one node, holding its lock unless a batch that started it does.
int RestoreOne(const NodeJob& job, JobContext& run, NodeLink& link, JobRecorder& child) {
  // Declared at function level so that the lock covers the writes, their checks and the wording of
  // the changes.
  std::optional<FileLock> lock;
  // Only a remote node is locked: a simulated one lives in this process. A dry run takes the lock
  // as well.
  if (!run.report && link.Remote()) {
    bool busy = false;
    std::string error;
    lock = TakeNodeLock(link.Url(), busy, error);
    if (!lock) {
      child.Err() << "kz3-host: "
                  << (busy ? link.Url() + ": another run on this machine holds the node" : error)
                  << "\n";
      return kExitUsage;
    }
  }
  std::vector<std::string> changes;
  const int status = RestoreSnapshot(
      link, job.file, job.dryRun, run.out, child.Err(),
      [&](const RestoreResult& done) { return Changes(job, run, done); }, &changes);
  // Kept whatever the status: a restore that failed on some values still reports those it did
  // change.
  child.Changed(std::move(changes));
  return status;
}

}  // namespace

int SaveSnapshot(NodeLink& link, const std::string& path, std::ostream& out, std::ostream& err,
                 Existing existing) {
  // The call without streams picks the overload that does the work and returns a Result; this one
  // adds the words and the exit status.
  const Result<SnapshotSaveResult> saved = SaveSnapshot(link, path, existing);
  PrintLines(SaveLines(saved), out, err);
  return saved ? kExitOk : saved.Failure().exitStatus;
}

int RestoreSnapshot(NodeLink& link, const std::string& path, bool dryRun, std::ostream& out,
                    std::ostream& err, const RestoreChangesCall& changes,
                    std::vector<std::string>* kept) {
  const Result<RestoreResult> restored = RestoreSnapshot(link, path, dryRun);
  PrintLines(RestoreLines(restored), out, err);
  // Without a result there is nothing to compare, so kept is left untouched and the failure's own
  // exit status is passed on.
  if (!restored) return restored.Failure().exitStatus;
  std::vector<std::string> changeLines;
  if (changes) PrintChanges(changes, *restored, changeLines, out, err);
  if (kept) *kept = std::move(changeLines);
  // One failed index is enough for kExitFailed: with 10 values written and 1 failing its check,
  // the other 9 stay on the node and the run still fails.
  return restored->FailedIndices().empty() ? kExitOk : kExitFailed;
}

// Save and restore share the opening of the link and then part by kind. Both use the watched link,
// so that Finish can judge from its calls whether the node answered, and both end through Finish
// while the link is still alive.
int SnapshotOne(const NodeJob& job, JobContext& run) {
  JobRecorder child(run.report, run.err);  // a node job's report of what follows
  SimulatedNode node;
  const std::unique_ptr<NodeLink> link = PlainLink(NodeOptionsOf(job), node, child.Err());
  if (!link) return child.Finish(kExitUsage);
  NodeLink& watched = child.Watch(*link);
  if (job.kind == NodeJob::Kind::kSnapshotSave)
    return child.Finish(SaveSnapshot(watched, job.file, run.out, child.Err(),
                                     job.replace ? Existing::kReplace : Existing::kRefuse));
  return child.Finish(RestoreOne(job, run, watched, child));
}

// Reads the node into a snapshot in memory and compares it with the one in job.file. Each step
// that fails ends with kExitUsage, which keeps "not compared" apart from "differs".
int CompareOne(const NodeJob& job, JobContext& run, const std::vector<std::string>& names) {
  JobRecorder child(run.report, run.err);
  SimulatedNode simulated;
  const std::unique_ptr<NodeLink> link = PlainLink(NodeOptionsOf(job), simulated, child.Err());
  if (!link) return child.Finish(kExitUsage);
  NodeLink& watched = child.Watch(*link);
  const Result<Snapshot> reference = LoadSnapshot(job.file);
  if (!reference) {
    child.Err() << "kz3-host: " << reference.Failure().message << "\n";
    return child.Finish(kExitUsage);
  }
  std::string error;
  // Read through the watched link, so a node that answers no call is reported as unreachable and
  // not just as failed.
  const std::optional<Snapshot> node = ReadSnapshot(watched, error);
  if (!node) {
    child.Err() << "kz3-host: " << error << "\n";
    return child.Finish(kExitUsage);
  }
  // The file's snapshot goes first and the node's second, which sets the direction in which each
  // difference is told.
  const Result<DiffResult> diff = DiffSnapshots(
      {"", "", run.registryPath, run.registryHint, NodeOptionsOf(job)}, *reference, *node);
  if (!diff) {
    child.Err() << "kz3-host: " << diff.Failure().message << "\n";
    return child.Finish(kExitUsage);
  }
  std::vector<std::string> lines;
  for (const DiffRow& row : diff->rows) {
    // Built in the form of a full field name, so page "Output" and label "Level" give "Output:
    // Level", which can be matched against names.
    const std::string name = row.page.empty() ? row.label : row.page + ": " + row.label;
    // A row without a page belongs to no field, so it shows only when the whole node is compared;
    // asking for certain fields drops it.
    const bool asked = names.empty() || (!row.page.empty() && std::find(names.begin(), names.end(),
                                                                        name) != names.end());
    if (!asked) continue;
    lines.push_back(DiffLine(row));
    // The report gets the name beside the line, so a reader of the report need not take the line
    // apart to find the field.
    child.Report().differences.push_back({name, lines.back()});
  }
  for (const std::string& line : lines) run.out << line << "\n";
  if (lines.empty()) run.out << "no differences\n";
  // Read before lines is moved into the report on the next line; asked afterwards, it could no
  // longer be relied on.
  const bool differs = !lines.empty();
  child.Changed(std::move(lines));
  // A difference ends with a status other than 0, so the report's outcome is kFailed even though
  // the node answered; the differences listed in it tell why.
  return child.Finish(differs ? kExitFailed : kExitOk);
}

}  // namespace kz3

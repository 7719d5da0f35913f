/*
 * Wraps saving, restoring and comparing snapshots as three functions for the host window, and
 * turns their results into plain lines and rows. Each asks the session for its link when it is
 * called, not when the model is made.
 */
#include "host/snapshot/SnapshotModel.h"

#include "host/session/HostSession.h"
#include "host/snapshot/Snapshot.h"
#include "host/snapshot/SnapshotDiff.h"

namespace kz3 {

namespace {

// The error mark of the single lines is dropped here; ok alone carries success.
kz3qt::SnapshotOutcome OutcomeOf(bool ok, const std::vector<ResultLine>& lines) {
  kz3qt::SnapshotOutcome outcome{ok, {}};
  for (const ResultLine& line : lines) outcome.lines.push_back(line.text);
  return outcome;
}

}  // namespace

kz3qt::SnapshotModel MakeSnapshotModel(HostSession& session) {
  kz3qt::SnapshotModel model;
  model.save = [&session](const std::string& path) {
    // An existing file at path is replaced with no question asked here.
    const Result<SnapshotSaveResult> saved = SaveSnapshot(session.Link(), path, Existing::kReplace);
    return OutcomeOf(saved.Ok(), SaveLines(saved));
  };
  model.restore = [&session](const std::string& path, bool dryRun) {
    const Result<RestoreResult> restored = RestoreSnapshot(session.Link(), path, dryRun);
    // A restore that ran but left even one value failed is not ok.
    return OutcomeOf(restored && restored->FailedIndices().empty(), RestoreLines(restored));
  };
  model.compare = [&session](const std::string& path, std::string& error) {
    std::vector<kz3qt::SnapshotDiffRow> rows;
    const std::optional<Snapshot> node = ReadSnapshot(session.Link(), error);
    if (!node) return rows;
    const Result<Snapshot> file = LoadSnapshot(path);
    if (!file) {
      error = file.Failure().message;
      return rows;
    }
    DiffRequest request{"", "", session.RegistryPath(), session.RegistryHint(), {}};
    if (const std::string module = session.ModulePath(); !module.empty())
      request.options.modulePath = module;
    // The node goes first, so a row's a becomes the node's text and b the snapshot's.
    const Result<DiffResult> diff = DiffSnapshots(request, *node, *file);
    if (!diff) {
      error = diff.Failure().message;
      return rows;
    }
    for (const DiffRow& row : diff->rows) rows.push_back({row.page, row.label, row.a, row.b});
    return rows;
  };
  return model;
}

}  // namespace kz3

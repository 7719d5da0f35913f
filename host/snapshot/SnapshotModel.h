#pragma once
// The host window's node snapshots: what the host does for them, on the window's node, free of
// Qt. Each runs on the UI thread; the host's own blocking-call runner keeps the window live.
#include <functional>
#include <string>
#include <vector>

namespace kz3qt {

// What a save or restore printed: its lines, and whether it succeeded.
struct SnapshotOutcome {
  bool ok = false;
  std::vector<std::string> lines;
};

// One difference between the node and a snapshot file, as the sheet shows it.
struct SnapshotDiffRow {
  std::string page, label, nodeText, snapshotText;
};

struct SnapshotModel {
  std::function<SnapshotOutcome(const std::string& path)> save;
  // With dryRun, the lines of what it would write; nothing is written.
  std::function<SnapshotOutcome(const std::string& path, bool dryRun)> restore;
  // The rows, none when equal; error set to one line when the diff cannot be made.
  std::function<std::vector<SnapshotDiffRow>(const std::string& path, std::string& error)> compare;
};

}  // namespace kz3qt

namespace kz3 {

class HostSession;

// The functions act on session's node and plug-in; session must outlive them.
kz3qt::SnapshotModel MakeSnapshotModel(HostSession& session);

}  // namespace kz3

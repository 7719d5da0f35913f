// Node snapshots: a node's name and settings saved in the node state format (so a snapshot loads
// as a --state file), with a header naming the program identifier, the node and the time; and
// restored onto a node of the same program.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "host/session/NodeLink.h"
#include "node/NodeState.h"

namespace kz3 {

struct Snapshot {
  ProgramId programId{};
  NodeState state;
};

// The node's program identifier, name and every setting it lists as one. nullopt, with error
// set to one line naming what could not be read, when any read fails (and status, when given, to
// the failed call's).
std::optional<Snapshot> ReadSnapshot(NodeLink& link, std::string& error,
                                     std::int32_t* status = nullptr);

// The file's text: header comments, then the node state.
std::string FormatSnapshot(const Snapshot& snapshot, const std::string& url, std::time_t when);

// A snapshot file: its state and the program identifier of its header; an error naming the path
// when it cannot be read or is no snapshot.
Result<Snapshot> LoadSnapshot(const std::string& path);

struct SnapshotSaveResult {
  std::string url, path;
  Snapshot snapshot;
};

// "snapshot save": the node read whole, then path replaced whole. An error (exit 1, no file
// written) when a read or the save fails; exit 2 when the node cannot be reached.
Result<SnapshotSaveResult> SaveSnapshot(NodeLink& link, const std::string& path,
                                        Existing existing);

// One setting restore found different from the node's or could not handle.
struct RestoredValue {
  enum class Fault { kNone, kUnreadable, kWriteFailed, kReadBackFailed, kReadsBackOther };
  int index = 0;
  std::vector<std::uint8_t> held, wanted;  // the node's before, and the snapshot's
  bool written = false;                    // written (or, on a dry run, would be)
  Fault fault = Fault::kNone;
  std::int32_t status = 0;         // of the call that failed
  std::vector<std::uint8_t> back;  // kReadsBackOther: what the node holds after the write
};

struct RestoreResult {
  std::string path, url;
  bool dryRun = false;
  std::vector<RestoredValue> values;  // in index order
  std::vector<int> FailedIndices() const;
};

// "snapshot restore": writes every setting whose bytes differ from the node's and reads each
// back; a value that fails does not stop the others. An error (exit 2, nothing written) when the
// snapshot cannot be used or is of another program.
Result<RestoreResult> RestoreSnapshot(NodeLink& link, const std::string& path, bool dryRun);

// The words of a result, for the terminal and the host window alike: one line each, error lines
// apart (without the program's name).
struct ResultLine {
  bool error = false;
  std::string text;
};
std::vector<ResultLine> SaveLines(const Result<SnapshotSaveResult>& saved);
std::vector<ResultLine> RestoreLines(const Result<RestoreResult>& restored);

}  // namespace kz3

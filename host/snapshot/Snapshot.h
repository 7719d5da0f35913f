// Node snapshots: a node's name and settings saved in the node state format (so a snapshot loads
// as a --state file), with a header naming the program identifier, the node and the time; and
// restored onto a node of the same program.
#pragma once

#include <ctime>
#include <optional>
#include <ostream>
#include <string>

#include "host/session/NodeLink.h"
#include "node/NodeState.h"

namespace kz3 {

struct Snapshot {
  ProgramId programId{};
  NodeState state;
};

// The node's program identifier, name and every setting it lists as one. nullopt, with error
// set to one line naming what could not be read, when any read fails.
std::optional<Snapshot> ReadSnapshot(NodeLink& link, std::string& error);

// The file's text: header comments, then the node state.
std::string FormatSnapshot(const Snapshot& snapshot, const std::string& url, std::time_t when);

// A snapshot file: its state and the program identifier of its header. nullopt, with error set
// to one line naming the path, when it cannot be read or is no snapshot.
std::optional<Snapshot> LoadSnapshot(const std::string& path, std::string& error);

// "snapshot save": exit 0, or 1 with one line on err and no file written.
int SaveSnapshot(NodeLink& link, const std::string& path, std::ostream& out, std::ostream& err);

// "snapshot restore": writes every setting whose bytes differ from the node's and reads each
// back. Exit 0; 1 naming every value whose write or check failed; 2 when the snapshot cannot be
// used or is of another program (nothing written).
int RestoreSnapshot(NodeLink& link, const std::string& path, bool dryRun, std::ostream& out,
                    std::ostream& err);

}  // namespace kz3

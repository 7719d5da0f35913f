// A snapshot saved or put back on one node, in words: what a snapshot job prints as its result.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/Result.h"
#include "common/SafeFile.h"
#include "host/session/NodeLink.h"
#include "host/snapshot/Snapshot.h"
#include "host/snapshot/SnapshotDiff.h"

namespace kz3 {

// "snapshot save": exit 0, or 1 with one line on err and no file written.
int SaveSnapshot(NodeLink& link, const std::string& path, std::ostream& out, std::ostream& err,
                 Existing existing = Existing::kRefuse);
// "snapshot restore": one line a value written; exit 1 naming every value whose write or check
// failed; 2 when the snapshot cannot be used or is of another program (nothing written).
// With changes: then what it changed (would change) in the sheet's words, kept in changeLines
// too, or "no change"; in bytes when the sheet cannot be had.
using RestoreChangesCall = std::function<Result<DiffResult>(const RestoreResult&)>;
int RestoreSnapshot(NodeLink& link, const std::string& path, bool dryRun, std::ostream& out,
                    std::ostream& err, const RestoreChangesCall& changes = nullptr,
                    std::vector<std::string>* changeLines = nullptr);

}  // namespace kz3

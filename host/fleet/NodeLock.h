// One run at a time on a node from this machine: a lock file per node URL in the user's runtime
// folder, held for the node's whole run, so that two batches or restores never interleave writes.
#pragma once

#include <optional>
#include <string>

#include "common/Result.h"
#include "common/SafeFile.h"

namespace kz3 {

// $XDG_RUNTIME_DIR/kz3/locks, else /tmp/kz3-UID/locks; made if need be, mode 0700 and owned by
// the user (a folder someone else made or opened up is refused).
Result<std::string> NodeLockFolder();

// The lock file's path (without FileLock's ".lock") for a node URL: the URL made a safe name.
std::string NodeLockPath(const std::string& folder, const std::string& url);

// The node's lock, without waiting. nullopt with busy set when another run holds it, or with
// error set when the lock cannot be taken at all.
std::optional<FileLock> TakeNodeLock(const std::string& url, bool& busy, std::string& error);

}  // namespace kz3

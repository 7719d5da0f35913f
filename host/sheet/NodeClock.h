// A node's clock through the "Set time / date" page: read against this machine's time, and set
// with the page's own send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/sheet/CallRecord.h"
#include "host/session/HostSession.h"

namespace kz3 {

struct ClockOutcome {
  std::string nodeBefore, nodeAfter;        // "2024-03-04 09:00:00", as the page shows it
  std::optional<std::int64_t> driftS;       // node minus this machine, before the set
  std::optional<std::int64_t> driftAfterS;  // after it, read back through a fresh sheet
  WriteLedger writes;
  std::vector<FailedCall> failedCalls;
  std::string error;  // empty when the node's clock reads back within kClockSlackS
};

// A set clock may read back a tick or two off: the page sends whole seconds and the node's
// fields move at its timer.
constexpr std::int64_t kClockSlackS = 2;

// Reads the node's clock and this machine's as the page shows them; unless dryRun, sends this
// machine's time with the page's button, then reads the node's clock back.
ClockOutcome SetNodeClock(HostSession& session, bool dryRun);

}  // namespace kz3

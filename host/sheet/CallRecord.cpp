/*
 * Tracks which written values the node took and finds those whose fate is unknown because the link
 * was lost.
 */
#include "host/sheet/CallRecord.h"

#include <algorithm>

#include "link/LinkStatus.h"

namespace kz3 {

// Gives each index once, in the order the calls failed. A value that timed out and was
// acknowledged on a later try is left out, since Note has moved it to written.
std::vector<int> LostWrites(const WriteLedger& writes, const std::vector<FailedCall>& failedCalls) {
  std::vector<int> lost;
  for (const FailedCall& call : failedCalls)
    if (call.call == "WriteValue" && LostLink(call.status) &&
        std::ranges::find(writes.notWritten, call.index) != writes.notWritten.end() &&
        std::ranges::find(lost, call.index) == lost.end())
      lost.push_back(call.index);
  return lost;
}

void WriteLedger::Note(int index, bool acknowledged) {
  for (std::vector<int>* list : {&written, &notWritten}) {
    const auto at = std::lower_bound(list->begin(), list->end(), index);
    const bool in = at != list->end() && *at == index;
    // Note(20, true) after Note(20, false) adds 20 to written and erases it from notWritten.
    if (list == (acknowledged ? &written : &notWritten)) {
      if (!in) list->insert(at, index);
    } else if (in) {
      list->erase(at);
    }
  }
}

std::string CallText(const FailedCall& call) {
  return call.call + (call.index >= 0 ? " of value " + std::to_string(call.index) : "") + ": " +
         link::StatusText(call.status);
}

bool LostLink(std::int32_t status) {
  return status == link::kTimeout || status == link::kUnreachable || status == link::kBroken;
}

}  // namespace kz3

// What became of the calls a run made on its node: the calls that failed, and the values it wrote
// with whether the node took them. Kept by the script runner, the sheet's field access and the
// clock page, and carried in a node job's report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kz3 {

// A call on the node that returned a non-zero status: "ReadValue", "ReadNodeName", "WriteValue"
// (the plug-in's calls on the site) or "ReadProgramId", "ReadKinds" (the host's own reads).
struct FailedCall {
  std::string call;
  int index = -1;  // -1 when the call has none
  std::int32_t status = 0;
  bool operator==(const FailedCall&) const = default;
};

// The values a run wrote, each by its last WriteValue: acknowledged by the node or not (refused,
// failed, or lost with the connection). Both ascending, an index in at most one of them.
struct WriteLedger {
  std::vector<int> written;
  std::vector<int> notWritten;
  void Note(int index, bool acknowledged);
  bool operator==(const WriteLedger&) const = default;
};

// "WriteValue of value 20: exception 1 (illegal function) (0x11)".
std::string CallText(const FailedCall& call);

// Whether status is the link's own failure (timeout, no connection, broken connection): the node
// was lost, whatever it would have answered.
bool LostLink(std::int32_t status);

// The values among writes.notWritten whose WriteValue lost the link: the node may well have done
// them. A write the node answered with a refusal is not among them.
std::vector<int> LostWrites(const WriteLedger& writes, const std::vector<FailedCall>& failedCalls);

}  // namespace kz3

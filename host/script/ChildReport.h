// What a batch child (kz3-host script or snapshot save|restore run for one node) tells the batch
// that started it: one JSON object on a line, on a pipe of its own (--result-fd N). The parent
// judges a node from this and the child's wait status only, never from the words on stderr.
// Both ends of the format live here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// A field as the node's child read it: its text, or why it could not be read.
struct ReportedField {
  std::string name, text, error;
  bool operator==(const ReportedField&) const = default;
};

struct ChildReport {
  enum class Outcome { kPassed, kFailed, kUnreachable };
  Outcome outcome = Outcome::kFailed;
  std::string name;       // as the node holds it; empty when it was not read
  std::string programId;  // "93 4B 5A 33 5F 31 45 2E"; empty when it was not read
  int line = 0;           // the failing script line; 0 when none
  std::string message;    // the failure, as the child told it to people
  std::vector<FailedCall> failedCalls;
  WriteLedger writes;
  // snapshot restore: each change made (on a dry run: that would be), in the sheet's words
  std::vector<std::string> changes = {};
  // get: the fields read (set: read back), in the order asked
  std::vector<ReportedField> fields = {};
  // set-clock: the node's clock minus this machine's before the set, in seconds
  std::optional<std::int64_t> driftS = {};
  bool operator==(const ChildReport&) const = default;
};

// "passed", "failed", "unreachable": the words of the batch report too.
const char* OutcomeName(ChildReport::Outcome outcome);

// The report as one line of JSON, '\n' at its end.
std::string ChildReportLine(const ChildReport& report);
// The first line of text that is a report; nullopt when none is.
std::optional<ChildReport> ParseChildReport(std::string_view text);

// Writes the line to the descriptor fd (the child's end of the pipe); false when it could not.
bool WriteChildReport(int fd, const ChildReport& report);

}  // namespace kz3

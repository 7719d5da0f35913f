/*
 * Copies a node's name and settings into a snapshot file, and puts the settings of such a file
 * back onto a node. SaveSnapshot checks the path, reads the node with ReadSnapshot, turns the
 * result into text with FormatSnapshot and only then writes, so a failed read ends it before the
 * file is touched. RestoreSnapshot goes the other way: LoadSnapshot, a comparison of program
 * identifiers, then read, compare, write and read back for one setting at a time. SaveLines and
 * RestoreLines turn either outcome into printable lines without touching the node again.
 */
#include "host/snapshot/Snapshot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "common/TextForms.h"
#include "common/SafeFile.h"
#include "common/TimeText.h"
#include "host/session/Trace.h"
#include "link/RegisterMap.h"
#include "node/NodeCatalogue.h"

namespace kz3 {
namespace {

// FormatSnapshot writes this prefix and LoadSnapshot searches for it, so a change here makes files
// saved earlier fail to load for want of a program identifier.
constexpr const char* kProgramLine = "# program ";
// A register carries two bytes, so this is the room ReadWhole needs for the longest value a link
// can read.
constexpr std::size_t kMaxValueBytes = 2 * link::kRegistersPerValue;

// Takes one group of up to two hex digits for each byte of the identifier. The %n count includes
// the skipped blank: for "93 4B" the first round uses 2 characters, the second 3, so at goes 0, 2,
// 5. Text that runs out before the last byte gives nullopt.
std::optional<ProgramId> ParseProgramId(const std::string& text) {
  ProgramId id{};
  std::size_t at = 0;
  for (std::uint8_t& byte : id) {
    unsigned value = 0;
    int used = 0;
    if (std::sscanf(text.c_str() + at, " %2x%n", &value, &used) != 1) return std::nullopt;
    byte = static_cast<std::uint8_t>(value);
    at += static_cast<std::size_t>(used);
  }
  // Only blanks may follow the last byte, so an identifier that is too long is refused, not cut.
  if (text.find_first_not_of(' ', at) != std::string::npos) return std::nullopt;
  return id;
}

// Reads one value at whatever length the node gives it, leaving the length check to the caller.
// bytes is replaced on failure too, by as much as was filled; with nothing filled it ends up
// empty, which RestoreChanges takes as a value that was not read.
std::int32_t ReadWhole(NodeLink& link, int index, std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, kMaxValueBytes> buffer{};
  std::size_t filled = 0;
  const std::int32_t status = link.ReadValue(index, buffer, filled);
  bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(filled));
  return status;
}

std::string ValueName(int index) {
  return "value " + std::to_string(index);
}

}  // namespace

// The result is all or nothing: the first failed call or mismatch ends the read. Only a failed
// call sets *status; a mismatch between node and program leaves it as the caller had it.
std::optional<Snapshot> ReadSnapshot(NodeLink& link, std::string& error, std::int32_t* status) {
  Snapshot snapshot;
  const auto failed = [&](const std::string& what, std::int32_t s) {
    error = "cannot read " + what + " of " + link.Url() + ": " + link::StatusText(s);
    if (status) *status = s;
    return std::nullopt;
  };
  if (std::int32_t s = link.ReadProgramId(snapshot.programId); s != 0)
    return failed("the program identifier", s);
  std::array<std::uint8_t, kNodeNameMax> name{};
  if (std::int32_t s = link.ReadName(name); s != 0) return failed("the name", s);
  // The name ends at its first zero byte; when there is none, find gives the end and the whole
  // buffer is the name.
  snapshot.state.name.assign(name.begin(), std::find(name.begin(), name.end(), 0));
  std::vector<int> indices;
  if (std::int32_t s = link.ReadSettingIndices(indices); s != 0)
    return failed("the kinds of the values", s);
  // The node's settings must be its program's, each of its length: else the file would be one
  // that restore, and a node loading it as its state, refuse.
  const auto disagrees = [&](int index, const std::string& why) {
    error = ValueName(index) + " of " + link.Url() + ": " + why;
    return std::nullopt;
  };
  // Finds settings the node leaves out, before any value is read. The loop below finds those it
  // lists beyond its program's, so the two together make the sets equal.
  for (const NodeValueInfo& info : NodeCatalogue())
    if (info.kind == ValueKind::kSetting && std::ranges::count(indices, info.index) == 0)
      return disagrees(info.index, "its program keeps it as a setting, the node does not");
  for (int index : indices) {
    const NodeValueInfo* info = FindNodeValue(index);
    // Tested before the read, so an index the catalogue does not know costs no call, and info can
    // be used for the length below.
    if (info == nullptr || info->kind != ValueKind::kSetting)
      return disagrees(index, "the node keeps it as a setting, its program does not");
    std::vector<std::uint8_t> bytes;
    if (std::int32_t s = ReadWhole(link, index, bytes); s != 0) return failed(ValueName(index), s);
    if (bytes.size() != static_cast<std::size_t>(info->length))
      return disagrees(index, "the node gives " + std::to_string(bytes.size()) +
                                  " bytes, its program " + std::to_string(info->length));
    snapshot.state.settings[index] = std::move(bytes);
  }
  return snapshot;
}

std::string FormatSnapshot(const Snapshot& snapshot, const std::string& url, std::time_t when) {
  // The title has to stay in front of the program line: LoadSnapshot looks for that line with a
  // line break before it, and so would not find it at the very start of the file. The time is
  // multiplied by 1000 because it comes in seconds and is formatted from milliseconds.
  return "# kz3-host snapshot\n" + std::string(kProgramLine) + HexBytes(snapshot.programId) +
         "\n# node " + url + "\n# saved " + LocalScreenText(static_cast<std::int64_t>(when) * 1000) + "\n" +
         FormatNodeState(snapshot.state);
}

// The state is parsed before the header is looked at, so a file with both wrong reports the
// state's error. A missing file has its own test, as ReadRegularFile can return one with no error
// text.
Result<Snapshot> LoadSnapshot(const std::string& path) {
  const FileText file = ReadRegularFile(path, kNodeStateMaxFile, "a snapshot");
  if (!file.error.empty() || !file.exists)
    return Error{file.error.empty() ? path + ": no such snapshot" : file.error};
  ParsedNodeState parsed = ParseNodeState(file.text, path);
  if (!parsed.state) return Error{parsed.error};
  Snapshot snapshot;
  snapshot.state = std::move(*parsed.state);
  // The leading line break ties the match to the start of a line. In a file from FormatSnapshot
  // the title is 19 characters, so at is 19 and the identifier starts at 19 + 1 + 10 = 30. If no
  // line break follows, the count handed to substr is huge and it takes the rest of the text.
  const std::size_t at = file.text.find(std::string("\n") + kProgramLine);
  std::optional<ProgramId> id;
  if (at != std::string::npos) {
    const std::size_t start = at + 1 + std::string(kProgramLine).size();
    id = ParseProgramId(file.text.substr(start, file.text.find('\n', start) - start));
  }
  if (!id)
    return Error{path + ": no program identifier (\"" + kProgramLine +
                 "93 4B ...\"): not a snapshot"};
  snapshot.programId = *id;
  return snapshot;
}

Result<SnapshotSaveResult> SaveSnapshot(NodeLink& link, const std::string& path,
                                        Existing existing) {
  // A file that cannot be kept costs the node nothing.
  if (std::string refused = CheckSavable(path, existing); !refused.empty())
    return Error{refused, kExitUsage};
  std::string error;
  // Starts at 0 because ReadSnapshot sets it for failed calls only; the exit code below is chosen
  // from it.
  std::int32_t status = 0;
  std::optional<Snapshot> snapshot = ReadSnapshot(link, error, &status);
  if (!snapshot)
    return Error{error + "; no snapshot written",
                 link::CannotReach(status) ? kExitUsage : kExitFailed};
  // The time is taken once the reads are done, so the header gives the end of the read, not its
  // start.
  const std::string text = FormatSnapshot(*snapshot, link.Url(), std::time(nullptr));
  if (std::string failed = SaveFile(path, text, existing); !failed.empty())
    return Error{failed, kExitFailed};
  return SnapshotSaveResult{link.Url(), path, std::move(*snapshot)};
}

// Works on a dry run as well, where the one possible fault is a value that could not be read.
std::vector<int> RestoreResult::FailedIndices() const {
  std::vector<int> failed;
  for (const RestoredValue& v : values)
    if (v.fault != RestoredValue::Fault::kNone) failed.push_back(v.index);
  return failed;
}

// Nothing is written until the file has loaded and both identifiers match. From there on a failure
// belongs to a single value and is recorded in the result, so a returned result does not mean that
// all went well; FailedIndices tells. The snapshot's name is not written.
Result<RestoreResult> RestoreSnapshot(NodeLink& link, const std::string& path, bool dryRun) {
  const Result<Snapshot> snapshot = LoadSnapshot(path);
  if (!snapshot) return snapshot.Failure();
  ProgramId nodeId{};
  if (std::int32_t s = link.ReadProgramId(nodeId); s != 0)
    return Error{"cannot read the program identifier of " + link.Url() + ": " +
                 link::StatusText(s)};
  if (nodeId != snapshot->programId)
    return Error{path + " is a snapshot of program " + HexBytes(snapshot->programId) + ", " +
                 link.Url() + " runs " + HexBytes(nodeId) + "; nothing written"};
  RestoreResult result{path, link.Url(), dryRun, {}};
  using Fault = RestoredValue::Fault;
  for (const auto& [index, wanted] : snapshot->state.settings) {
    RestoredValue value;
    value.index = index;
    value.wanted = wanted;
    // Stores a copy of value as it stands at the call, so held, written and back must be filled in
    // before it.
    const auto fail = [&](Fault fault, std::int32_t status) {
      value.fault = fault;
      value.status = status;
      result.values.push_back(value);
    };
    if (std::int32_t s = ReadWhole(link, index, value.held); s != 0) {
      fail(Fault::kUnreadable, s);
      continue;
    }
    // An equal setting is neither written nor recorded, so empty values mean the node already held
    // the whole snapshot.
    if (value.held == wanted) continue;
    if (dryRun) {
      value.written = true;
      result.values.push_back(value);
      continue;
    }
    if (std::int32_t s = link.WriteValue(index, wanted); s != 0) {
      fail(Fault::kWriteFailed, s);
      continue;
    }
    // Set before the read back, so that a fault found there is still recorded as a value that was
    // written.
    value.written = true;
    if (std::int32_t s = ReadWhole(link, index, value.back); s != 0) {
      fail(Fault::kReadBackFailed, s);
    } else if (value.back != wanted) {
      // The status is 0 because the calls succeeded; the bytes in back tell what went wrong.
      fail(Fault::kReadsBackOther, 0);
    } else {
      result.values.push_back(value);
    }
  }
  return result;
}

std::vector<ResultLine> SaveLines(const Result<SnapshotSaveResult>& saved) {
  if (!saved) return {{true, saved.Failure().message}};
  return {{false, "saved " + std::to_string(saved->snapshot.state.settings.size()) +
                      " settings of " + saved->url + " to " + saved->path}};
}

// One value can give two lines, since what was written and what failed are told apart. With wanted
// 02 and back 01, value 7 gives "wrote value 7: 02" and then the error "value 7: reads back as
// 01".
std::vector<ResultLine> RestoreLines(const Result<RestoreResult>& restored) {
  if (!restored) return {{true, restored.Failure().message}};
  std::vector<ResultLine> lines;
  for (const RestoredValue& v : restored->values) {
    const std::string name = ValueName(v.index);
    if (v.written && restored->dryRun)
      lines.push_back(
          {false, "would write " + name + ": " + HexBytes(v.held) + " -> " + HexBytes(v.wanted)});
    else if (v.written)
      lines.push_back({false, "wrote " + name + ": " + HexBytes(v.wanted)});
    switch (v.fault) {
      case RestoredValue::Fault::kNone:
        break;
      case RestoredValue::Fault::kUnreadable:
        lines.push_back({true, name + ": cannot read it: " + link::StatusText(v.status)});
        break;
      case RestoredValue::Fault::kWriteFailed:
        lines.push_back({true, name + ": write failed: " + link::StatusText(v.status)});
        break;
      case RestoredValue::Fault::kReadBackFailed:
        lines.push_back({true, name + ": cannot read it back: " + link::StatusText(v.status)});
        break;
      case RestoredValue::Fault::kReadsBackOther:
        lines.push_back({true, name + ": reads back as " + HexBytes(v.back)});
        break;
    }
  }
  const std::vector<int> failed = restored->FailedIndices();
  // Without failures there is no closing line, so a restore that found nothing to change returns
  // no lines at all.
  if (failed.empty()) return lines;
  std::string list;
  for (const int index : failed) list += (list.empty() ? "" : ", ") + std::to_string(index);
  lines.push_back({true, "restore of " + restored->path + " onto " + restored->url +
                             " failed for values " + list});
  return lines;
}

}  // namespace kz3

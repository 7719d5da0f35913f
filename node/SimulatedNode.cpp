/*
 * Carries out the host's reads and writes on the node's stored bytes and moves the same bytes on
 * with time. A write is checked, saved if a state file is attached, stored and then acted on, in
 * that order, so a refused write leaves the values as they were. AttachStateFile takes settings
 * and name from a file and sets statePath_, which turns saving on. AdvanceTo turns host
 * milliseconds into whole seconds for the room model.
 */
#include "node/SimulatedNode.h"

#include <algorithm>
#include <cstdio>

#include "node/NodeClock.h"
#include "node/NodeState.h"

namespace kz3 {
namespace {

constexpr int kFirstResetCommand = 11;  // V20[14]: 11, 12, 13 reset lights 1, 2, 3

// Picks out the settings, which together with the name and header make up what is saved. A value
// of another kind is left out, so a later attach does not bring it back.
NodeState StateOf(const NodeValues& values, const std::string& name, const std::string& header) {
  NodeState state{name, {}, header};
  for (const NodeValueInfo& info : NodeCatalogue()) {
    if (info.kind == ValueKind::kSetting) state.settings[info.index] = values[info.index];
  }
  return state;
}

}  // namespace

std::string SimulatedNode::ProgramIdText() {
  std::string text;
  for (std::uint8_t byte : kProgramId) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

SimulatedNode::SimulatedNode() : values_(FactoryValues()), name_("KZ3_1E Room 1.01") {}

std::int32_t SimulatedNode::ReadValue(int index, std::uint8_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return kBadArgument;
  if (!Has(index)) return kUnknownValue;
  const std::vector<std::uint8_t>& bytes = values_[index];
  // A short buffer gets the first bytes and still kOk, and a long one keeps its old content past
  // the value: a 10-byte value read into 4 bytes gives its first 4.
  std::copy_n(bytes.begin(), std::min(static_cast<int>(bytes.size()), capacity), buffer);
  return kOk;
}

std::int32_t SimulatedNode::ReadName(std::uint8_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return kBadArgument;
  const int copied = std::min(static_cast<int>(name_.size()), capacity);
  std::copy_n(name_.begin(), copied, buffer);
  // Zero after the name, so the caller finds its end and never sees stale bytes.
  std::fill(buffer + copied, buffer + capacity, 0);
  return kOk;
}

std::int32_t SimulatedNode::WriteValue(int index, const std::uint8_t* bytes, int length) {
  if (bytes == nullptr || length <= 0) return kBadArgument;
  const NodeValueInfo* info = FindNodeValue(index);
  if (info == nullptr) return kUnknownValue;
  if (info->kind == ValueKind::kLive) return kNotWritable;
  if (length != info->length) return kWrongLength;

  std::vector<std::uint8_t> written(bytes, bytes + length);
  if (!statePath_.empty()) {
    // Saved before it takes effect: a write the node cannot keep does not happen.
    NodeValues next = values_;
    next[index] = written;
    if (auto error = SaveNodeStateFile(statePath_, StateOf(next, name_, header_))) {
      lastSaveError_ = *error;
      return kNotSaved;
    }
  }
  values_[index] = std::move(written);
  // Runs after the store because it reads the command from values_. It also runs after the save,
  // so what a command changes in other values is not in the file just written.
  ActOnCommand(index);
  return kOk;
}

void SimulatedNode::ActOnCommand(int index) {
  const std::vector<std::uint8_t>& bytes = values_[index];
  switch (index) {
    case node_value::kClockSet:
      values_[node_value::kClock] = bytes;
      break;
    case node_value::kSettings: {
      // The command byte stays as written; the sender withdraws it with 0 later.
      const int light = bytes[settings_byte::kRunningHoursReset] - kFirstResetCommand;
      // Commands 11 to 13 give lights 0 to 2. The withdrawing 0 gives -11 and, like other bytes
      // outside that range, resets nothing.
      if (light < 0 || light > 2) break;
      const std::vector<std::uint8_t>& timing = values_[node_value::kTiming];
      std::vector<std::uint8_t>& climate = values_[node_value::kClimate];
      // A counter takes two bytes, so light 2 starts 4 bytes past light 0. Copying the initial
      // value byte by byte keeps its byte order.
      const int counter = climate_byte::kRunningHours + 2 * light;
      climate[counter] = timing[timing_byte::kRunningHoursInitial];
      climate[counter + 1] = timing[timing_byte::kRunningHoursInitial + 1];
      // Without this, seconds gathered toward the old count's next hour would be credited to the
      // new count.
      room_.RestartRunningHours(light);
      break;
    }
    case node_value::kFireAlarmReset:
      // A repeated 1 counts again even when no alarm is raised; another byte here leaves both
      // alarm and count alone.
      if (bytes[1] == 1) {
        fireAlarm_ = false;
        ++fireAlarmResets_;
      }
      break;
    default:
      break;
  }
}

bool SimulatedNode::Has(int index) const {
  return FindNodeValue(index) != nullptr;
}

int SimulatedNode::Length(int index) const {
  const NodeValueInfo* info = FindNodeValue(index);
  return info == nullptr ? 0 : info->length;
}

bool SimulatedNode::Writable(int index) const {
  const NodeValueInfo* info = FindNodeValue(index);
  return info != nullptr && info->kind != ValueKind::kLive;
}

std::vector<std::uint8_t> SimulatedNode::Bytes(int index) const {
  return Has(index) ? values_[index] : std::vector<std::uint8_t>{};
}

bool SimulatedNode::SetBytes(int index, int offset, std::span<const std::uint8_t> bytes) {
  if (!Has(index) || offset < 0) return false;
  std::vector<std::uint8_t>& value = values_[index];
  // The offset is tested first so that the subtraction cannot wrap below zero. In a 10-byte value
  // at offset 8, two bytes fit and three are refused; nothing is written in part.
  if (static_cast<std::size_t>(offset) > value.size() || bytes.size() > value.size() - offset) {
    return false;
  }
  std::ranges::copy(bytes, value.begin() + offset);
  return true;
}

void SimulatedNode::SetName(std::string_view name) {
  name_.assign(name.substr(0, kNodeNameMax));
}

std::string SimulatedNode::Name() const {
  return name_;
}

// Setting the state it already has keeps the time base and the pending milliseconds, so repeated
// calls lose no time.
void SimulatedNode::SetLive(bool live) {
  // Time counts from the first AdvanceTo after the change, never across a stretch spent still.
  if (live != live_) {
    lastMs_.reset();
    pendingMs_ = 0;
  }
  live_ = live;
}

void SimulatedNode::AdvanceTo(std::int64_t hostMs) {
  // The first reading, a reading while still and one that runs backwards just set a new base: the
  // values do not move and a part-second is dropped.
  if (!live_ || !lastMs_ || hostMs < *lastMs_) {
    lastMs_ = hostMs;
    pendingMs_ = 0;
    return;
  }
  // Unsigned, so that any two clock readings give their distance without overflow.
  const std::uint64_t elapsed =
      static_cast<std::uint64_t>(hostMs) - static_cast<std::uint64_t>(*lastMs_);
  lastMs_ = hostMs;
  const std::uint64_t total = elapsed + static_cast<std::uint64_t>(pendingMs_);
  const auto seconds = static_cast<std::int64_t>(total / 1000);
  // The remainder is carried so that frequent calls lose nothing: 400 ms pending and 1700 elapsed
  // make 2100, which gives the room 2 seconds and leaves 100.
  pendingMs_ = static_cast<std::int64_t>(total % 1000);
  room_.Advance(values_, seconds);
}

void SimulatedNode::SetClock(int year, int month, int day, int hour, int minute, int second) {
  values_[node_value::kClock] = EncodeClock({year, month, day, hour, minute, second});
}

std::optional<std::string> SimulatedNode::AttachStateFile(const std::string& path) {
  statePath_.clear();  // whatever happens below, a file that failed to load is never written
  // Given up before the new lock is asked for, so that this node's own lock cannot stand in the
  // way when the same file is attached again.
  stateLock_.reset();
  const std::string target = FollowLinks(path);
  // Said now: a file that cannot be saved would make the node refuse every write.
  if (std::string problem = CheckReplaceable(target); !problem.empty()) return problem;
  // A second process on the same file would save its stale copy over this one's writes.
  std::string error;
  std::optional<FileLock> lock = FileLock::Take(target, FileLock::Wait::kNo, error);
  if (!lock) return error;
  // Read once the lock is held, so that another process attaching the file cannot save between the
  // load and the lock.
  LoadedNodeState loaded = LoadNodeStateFile(target);
  switch (loaded.status) {
    case LoadedNodeState::Status::kFailed:
      return loaded.error;
    case LoadedNodeState::Status::kLoaded:
      name_ = std::move(loaded.state.name);
      header_ = std::move(loaded.state.header);
      // Settings the file does not list keep their present bytes.
      for (auto& [index, bytes] : loaded.state.settings) values_[index] = std::move(bytes);
      break;
    case LoadedNodeState::Status::kMissing:
      break;
  }
  // Set last, since a non-empty path is what makes WriteValue save. The early returns above leave
  // the node unsaved, with its values untouched.
  statePath_ = target;
  stateLock_ = std::move(lock);
  return std::nullopt;
}

}  // namespace kz3

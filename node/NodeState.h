// The node's saved state: its name and every setting, one entry a line in a small text file.
//
//   # comment
//   name "KZ3_1E Room 1.01"        printable ASCII; \" \\ and \xNN escapes
//   value 10 23 28                 a setting's index and all its bytes, two hex digits each
//
// Every setting and the name appear exactly once, so a file cut short is refused, not half used.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/SafeFile.h"

namespace kz3 {

struct NodeState {
  std::string name;
  std::map<int, std::vector<std::uint8_t>> settings;  // by value index
  // The comment lines the file began with ('\n' after each), kept through a save: a snapshot's
  // header stays when a node runs on it. Empty: the node's own header is written.
  std::string header = {};
};

inline constexpr std::size_t kNodeStateMaxLine = 256;
inline constexpr std::size_t kNodeStateMaxFile = 64 * 1024;

// Either a state or the one-line error "PATH:LINE: what is wrong".
struct ParsedNodeState {
  std::optional<NodeState> state;
  std::string error;
};

ParsedNodeState ParseNodeState(std::string_view text, std::string_view path);

std::string FormatNodeState(const NodeState& state);

struct LoadedNodeState {
  enum class Status { kLoaded, kMissing, kFailed };
  Status status = Status::kMissing;
  NodeState state;    // when kLoaded
  std::string error;  // when kFailed, one line naming the path
};

LoadedNodeState LoadNodeStateFile(const std::string& path);

// Replaces PATH whole or not at all (see ReplaceFile: its mode and owner are kept, a file the
// user may not write is not replaced). nullopt on success, else one line naming the path.
std::optional<std::string> SaveNodeStateFile(const std::string& path, const NodeState& state);

// The steps of a save, for tests that stop the writer at each one as a crash would.
using SaveStep = FileSaveStep;
using SaveStepHook = FileSaveStepHook;
void SetSaveStepHookForTesting(SaveStepHook hook);

}  // namespace kz3

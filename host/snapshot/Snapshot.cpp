#include "host/snapshot/Snapshot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "common/SafeFile.h"
#include "host/session/Trace.h"
#include "link/RegisterMap.h"
#include "node/NodeCatalogue.h"

namespace kz3 {
namespace {

constexpr const char* kProgramLine = "# program ";
constexpr std::size_t kMaxValueBytes = 2 * link::kRegistersPerValue;

std::string LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
  return text.data();
}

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
  if (text.find_first_not_of(' ', at) != std::string::npos) return std::nullopt;
  return id;
}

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

std::optional<Snapshot> ReadSnapshot(NodeLink& link, std::string& error) {
  Snapshot snapshot;
  const auto failed = [&](const std::string& what, std::int32_t status) {
    error = "cannot read " + what + " of " + link.Url() + ": " + StatusText(status);
    return std::nullopt;
  };
  if (std::int32_t s = link.ReadProgramId(snapshot.programId); s != 0)
    return failed("the program identifier", s);
  std::array<std::uint8_t, kNodeNameMax> name{};
  if (std::int32_t s = link.ReadName(name); s != 0) return failed("the name", s);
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
  for (const NodeValueInfo& info : NodeCatalogue())
    if (info.kind == ValueKind::kSetting && std::ranges::count(indices, info.index) == 0)
      return disagrees(info.index, "its program keeps it as a setting, the node does not");
  for (int index : indices) {
    const NodeValueInfo* info = FindNodeValue(index);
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
  return "# kz3-host snapshot\n" + std::string(kProgramLine) + HexBytes(snapshot.programId) +
         "\n# node " + url + "\n# saved " + LocalTime(when) + "\n" +
         FormatNodeState(snapshot.state);
}

std::optional<Snapshot> LoadSnapshot(const std::string& path, std::string& error) {
  const FileText file = ReadRegularFile(path, kNodeStateMaxFile, "a snapshot");
  if (!file.error.empty() || !file.exists) {
    error = file.error.empty() ? path + ": no such snapshot" : file.error;
    return std::nullopt;
  }
  ParsedNodeState parsed = ParseNodeState(file.text, path);
  if (!parsed.state) {
    error = parsed.error;
    return std::nullopt;
  }
  Snapshot snapshot;
  snapshot.state = std::move(*parsed.state);
  const std::size_t at = file.text.find(std::string("\n") + kProgramLine);
  std::optional<ProgramId> id;
  if (at != std::string::npos) {
    const std::size_t start = at + 1 + std::string(kProgramLine).size();
    id = ParseProgramId(file.text.substr(start, file.text.find('\n', start) - start));
  }
  if (!id) {
    error = path + ": no program identifier (\"" + kProgramLine + "93 4B ...\"): not a snapshot";
    return std::nullopt;
  }
  snapshot.programId = *id;
  return snapshot;
}

int SaveSnapshot(NodeLink& link, const std::string& path, std::ostream& out, std::ostream& err) {
  std::string error;
  const std::optional<Snapshot> snapshot = ReadSnapshot(link, error);
  if (!snapshot) {
    err << "kz3-host: " << error << "; no snapshot written\n";
    return 1;
  }
  const std::string text = FormatSnapshot(*snapshot, link.Url(), std::time(nullptr));
  if (std::string failed = ReplaceFile(path, text); !failed.empty()) {
    err << "kz3-host: " << failed << "\n";
    return 1;
  }
  out << "saved " << snapshot->state.settings.size() << " settings of " << link.Url() << " to "
      << path << "\n";
  return 0;
}

int RestoreSnapshot(NodeLink& link, const std::string& path, bool dryRun, std::ostream& out,
                    std::ostream& err) {
  std::string error;
  const std::optional<Snapshot> snapshot = LoadSnapshot(path, error);
  if (!snapshot) {
    err << "kz3-host: " << error << "\n";
    return 2;
  }
  ProgramId nodeId{};
  if (std::int32_t s = link.ReadProgramId(nodeId); s != 0) {
    err << "kz3-host: cannot read the program identifier of " << link.Url() << ": " << StatusText(s)
        << "\n";
    return 2;
  }
  if (nodeId != snapshot->programId) {
    err << "kz3-host: " << path << " is a snapshot of program " << HexBytes(snapshot->programId)
        << ", " << link.Url() << " runs " << HexBytes(nodeId) << "; nothing written\n";
    return 2;
  }
  std::vector<std::string> failures;
  const auto fail = [&](int index, const std::string& why) {
    err << "kz3-host: " << ValueName(index) << ": " << why << "\n";
    failures.push_back(std::to_string(index));
  };
  for (const auto& [index, wanted] : snapshot->state.settings) {
    std::vector<std::uint8_t> held;
    if (std::int32_t s = ReadWhole(link, index, held); s != 0) {
      fail(index, "cannot read it: " + StatusText(s));
      continue;
    }
    if (held == wanted) continue;
    if (dryRun) {
      out << "would write " << ValueName(index) << ": " << HexBytes(held) << " -> "
          << HexBytes(wanted) << "\n";
      continue;
    }
    if (std::int32_t s = link.WriteValue(index, wanted); s != 0) {
      fail(index, "write failed: " + StatusText(s));
      continue;
    }
    out << "wrote " << ValueName(index) << ": " << HexBytes(wanted) << "\n";
    std::vector<std::uint8_t> back;
    if (std::int32_t s = ReadWhole(link, index, back); s != 0) {
      fail(index, "cannot read it back: " + StatusText(s));
    } else if (back != wanted) {
      fail(index, "reads back as " + HexBytes(back));
    }
  }
  if (failures.empty()) return 0;
  std::string list;
  for (const std::string& index : failures) list += (list.empty() ? "" : ", ") + index;
  err << "kz3-host: restore of " << path << " onto " << link.Url() << " failed for values " << list
      << "\n";
  return 1;
}

}  // namespace kz3

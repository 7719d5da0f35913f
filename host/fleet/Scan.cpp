#include "host/fleet/Scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/fleet/NodeList.h"
#include "host/session/RegistryLocations.h"
#include "host/session/Trace.h"

namespace kz3 {
namespace {

// Which registered plug-in serves a program identifier, as a short column.
std::string ServedBy(const std::vector<RegistryLocation>& order, const std::string& programId,
                     std::vector<std::string>& errors) {
  const RegistryLookup lookup = FindRegisteredPlugin(order, programId);
  if (!lookup.error.empty()) {
    errors.push_back(lookup.error);
    return "registry-unreadable";
  }
  if (!lookup.found) return "no-plug-in";
  return "plug-in(" + lookup.found->location.name + ")";
}

// The unit the client is set to, asked on the client's connection, which stays open.
std::optional<ScannedNode> AskUnit(link::ModbusClient& client) {
  const link::NodeAddress& address = client.Address();
  std::array<std::uint8_t, link::kProgramIdBytes> id{};
  if (client.ReadProgramId(id) != link::kOk) return std::nullopt;
  std::array<std::uint8_t, link::kNameBytes> name{};
  if (client.ReadName(name) != link::kOk) return std::nullopt;
  const auto end = std::find(name.begin(), name.end(), 0);
  return ScannedNode{link::NodeUrl(address), HexBytes(id), std::string(name.begin(), end)};
}

}  // namespace

std::optional<ScannedNode> AskUnit(const link::NodeAddress& address, int timeoutMs) {
  link::ModbusClient client(address, timeoutMs);
  return AskUnit(client);
}

std::vector<std::optional<ScannedNode>> AskNodes(
    const std::vector<link::NodeAddress>& addresses, int timeoutMs, int jobs,
    const std::function<void(int done, int total)>& progress) {
  const int total = static_cast<int>(addresses.size());
  std::vector<std::optional<ScannedNode>> answers(addresses.size());
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  const auto worker = [&] {
    // One connection a worker while its units are behind the same server, as on a gateway.
    std::unique_ptr<link::ModbusClient> client;
    for (int i = next++; i < total; i = next++) {
      const link::NodeAddress& address = addresses[static_cast<std::size_t>(i)];
      if (client && client->Address().host == address.host &&
          client->Address().port == address.port)
        client->SetUnit(address.unit);
      else
        client = std::make_unique<link::ModbusClient>(address, timeoutMs);
      answers[static_cast<std::size_t>(i)] = AskUnit(*client);
      const int finished = ++done;
      if (progress) progress(finished, total);
    }
  };
  {
    std::vector<std::jthread> workers;
    for (int j = 0; j < std::min(jobs, total); ++j) workers.emplace_back(worker);
  }
  return answers;
}

std::vector<ScannedNode> ScanUnits(const ScanRequest& request,
                                   const std::function<void(int done, int total)>& progress) {
  std::vector<link::NodeAddress> addresses;
  for (int unit = request.firstUnit; unit <= request.lastUnit; ++unit) {
    addresses.push_back(request.server);
    addresses.back().unit = unit;
  }
  std::vector<ScannedNode> found;
  for (std::optional<ScannedNode>& answer :
       AskNodes(addresses, request.timeoutMs, request.jobs, progress))
    if (answer) found.push_back(std::move(*answer));
  return found;
}

ScanResult ScanServer(const ScanRequest& request, const std::string& registryPath,
                      const std::function<void(int done, int total)>& progress) {
  const auto start = std::chrono::steady_clock::now();
  ScanResult result;
  // One connection first: a gateway that is not there would otherwise cost every unit its
  // timeout and read as a building of silent units.
  link::NodeAddress first = request.server;
  first.unit = request.firstUnit;
  link::ModbusClient probe(first, request.timeoutMs);
  std::array<std::uint8_t, link::kProgramIdBytes> id{};
  if (probe.ReadProgramId(id) == link::kUnreachable) {
    result.unreached = true;
    return result;
  }
  std::vector<ScannedNode> found = ScanUnits(request, progress);
  result.asked = request.lastUnit - request.firstUnit + 1;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<RegistryLocation> order = LookupOrder(registryPath);
  std::map<std::string, std::string> served;  // one lookup per program identifier
  for (ScannedNode& node : found) {
    auto [it, fresh] = served.try_emplace(node.programId);
    if (fresh) it->second = ServedBy(order, node.programId, result.errors);
    result.rows.push_back({std::move(node), it->second});
  }
  return result;
}

std::string CheckScanSave(const ScanRequest& request) {
  struct stat info {};
  if (request.savePath.empty() || request.force || ::lstat(request.savePath.c_str(), &info) != 0)
    return {};
  return request.savePath + ": already there; --force to replace it";
}

Result<Done> SaveScan(const ScanRequest& request, const ScanResult& result) {
  std::vector<ListedNode> listed;
  for (const ScanRow& row : result.rows) listed.push_back({row.node.url, row.node.name});
  const std::string comment =
      "kz3-host scan of " + request.server.host + ":" + std::to_string(request.server.port) +
      ", units " + std::to_string(request.firstUnit) + "-" + std::to_string(request.lastUnit);
  if (std::string error = SaveNodeList(request.savePath, listed, comment); !error.empty())
    return Error{error};
  return Done{};
}

}  // namespace kz3

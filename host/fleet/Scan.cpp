#include "host/fleet/Scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/QuotedText.h"
#include "host/fleet/NodeList.h"
#include "host/session/RegistryLocations.h"
#include "host/session/Trace.h"

namespace kz3 {
namespace {

// Which registered plug-in serves a program identifier, as a short column.
std::string ServedBy(const std::vector<RegistryLocation>& order, const std::string& programId,
                     std::ostream& err) {
  const RegistryLookup lookup = FindRegisteredPlugin(order, programId);
  if (!lookup.error.empty()) {
    err << "kz3-host: " << lookup.error << "\n";
    return "registry-unreadable";
  }
  if (!lookup.found) return "no-plug-in";
  return "plug-in(" + lookup.found->location.name + ")";
}

}  // namespace

std::optional<link::NodeAddress> ScanServerAddress(std::string server) {
  if (server.ends_with('/')) server.pop_back();
  const std::size_t hostStart = server.find("://");
  if (hostStart == std::string::npos || server.find('/', hostStart + 3) != std::string::npos)
    return std::nullopt;
  std::string why;
  return link::ParseNodeUrl(server + "/1", why);
}

namespace {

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

int RunScan(const ScanRequest& request, const std::string& registryPath, std::ostream& out,
            std::ostream& err) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<ScannedNode> found = ScanUnits(request);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const std::vector<RegistryLocation> order = LookupOrder(registryPath);
  std::map<std::string, std::string> served;  // one lookup per program identifier
  std::vector<ListedNode> listed;
  for (const ScannedNode& node : found) {
    auto [it, fresh] = served.try_emplace(node.programId);
    if (fresh) it->second = ServedBy(order, node.programId, err);
    out << node.url << "  " << node.programId << "  \"" << TerminalText(node.name) << "\"  "
        << it->second << "\n";
    listed.push_back({node.url, node.name});
  }
  char summary[128];
  std::snprintf(summary, sizeof summary, "%zu of %d units answered in %.1f s\n", found.size(),
                request.lastUnit - request.firstUnit + 1, seconds);
  out << summary;
  if (request.savePath.empty()) return 0;
  const std::string comment =
      "kz3-host scan of " + request.server.host + ":" + std::to_string(request.server.port) +
      ", units " + std::to_string(request.firstUnit) + "-" + std::to_string(request.lastUnit);
  if (std::string error = SaveNodeList(request.savePath, listed, comment); !error.empty()) {
    err << "kz3-host: " << error << "\n";
    return 2;
  }
  return 0;
}

}  // namespace kz3

#include "host/fleet/Scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/fleet/GatewayScheduler.h"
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

constexpr int kMaxRefusals = 3;  // a unit refused more often by a busy gateway did not answer

// The unit the client is set to, asked on the client's connection, which stays open: kOk with
// its answer, else the first failure.
link::Status AskUnit(link::ModbusClient& client, std::optional<ScannedNode>& answer) {
  const link::NodeAddress& address = client.Address();
  std::array<std::uint8_t, link::kProgramIdBytes> id{};
  if (const link::Status status = client.ReadProgramId(id); status != link::kOk) return status;
  std::array<std::uint8_t, link::kNameBytes> name{};
  if (const link::Status status = client.ReadName(name); status != link::kOk) return status;
  const auto end = std::find(name.begin(), name.end(), 0);
  answer = ScannedNode{link::NodeUrl(address), HexBytes(id), std::string(name.begin(), end)};
  return link::kOk;
}

// A connection a gateway would not take (refused, or accepted and closed at once) is its limit of
// clients when it served others of ours meanwhile, not the unit's silence.
bool Refused(link::Status status) {
  return status == link::kUnreachable || status == link::kBroken;
}

}  // namespace

std::optional<ScannedNode> AskUnit(const link::NodeAddress& address, int timeoutMs) {
  link::ModbusClient client(address, timeoutMs);
  std::optional<ScannedNode> answer;
  AskUnit(client, answer);
  return answer;
}

std::vector<std::optional<ScannedNode>> AskNodes(const std::vector<link::NodeAddress>& addresses,
                                                 int timeoutMs, int jobs,
                                                 const ScanProgressCall& progress, int perGateway) {
  const int total = static_cast<int>(addresses.size());
  std::vector<std::optional<ScannedNode>> answers(addresses.size());
  std::vector<std::string> gatewayOf;
  for (const link::NodeAddress& address : addresses)
    gatewayOf.push_back(address.host + ":" + std::to_string(address.port));
  std::mutex lock;
  std::condition_variable freed;
  GatewayScheduler scheduler(gatewayOf, perGateway);
  // Connections stay open between units of their gateway, as a gateway's clients keep them.
  std::map<std::string, std::vector<std::unique_ptr<link::ModbusClient>>> idle;
  std::vector<int> refusals(addresses.size());
  int done = 0;
  const auto worker = [&] {
    std::unique_lock held(lock);
    for (;;) {
      std::optional<std::size_t> next = scheduler.Next();
      if (!next) {
        if (!scheduler.Waiting()) return;
        freed.wait(held);
        continue;
      }
      const link::NodeAddress& address = addresses[*next];
      std::vector<std::unique_ptr<link::ModbusClient>>& open = idle[gatewayOf[*next]];
      std::unique_ptr<link::ModbusClient> client;
      const bool reused = !open.empty();
      if (reused) {
        client = std::move(open.back());
        open.pop_back();
      }
      held.unlock();
      if (client)
        client->SetUnit(address.unit);
      else
        client = std::make_unique<link::ModbusClient>(address, timeoutMs);
      std::optional<ScannedNode> answer;
      link::Status status = AskUnit(*client, answer);
      // A kept connection the gateway closed meanwhile (its idle limit, say): once on a new one.
      if (reused && status == link::kBroken) status = AskUnit(*client, answer);
      held.lock();
      if (scheduler.Shared(*next) && Refused(status) && ++refusals[*next] <= kMaxRefusals) {
        scheduler.Refused(*next);  // its connection is dropped: the gateway had no room for it
        continue;
      }
      answers[*next] = std::move(answer);
      // Its gateway still counted: the gateway's next unit is asked at once, it is not idle.
      const std::size_t busy = scheduler.Busy();
      idle[gatewayOf[*next]].push_back(std::move(client));
      scheduler.Done(*next);
      // The room its end made is this thread's next unit: the waiting ones are woken only to
      // end, not once a unit each (on a few cores that herd costs the bus's time).
      if (!scheduler.Waiting()) freed.notify_all();
      ++done;
      if (progress) progress({done, total, busy, scheduler.Gateways()});
    }
  };
  {
    std::vector<std::jthread> workers;
    for (int j = 0; j < std::min(jobs, total); ++j) workers.emplace_back(worker);
  }
  return answers;
}

std::vector<ScannedNode> ScanUnits(const ScanRequest& request, const ScanProgressCall& progress) {
  std::vector<link::NodeAddress> addresses = request.listed;
  for (const link::NodeAddress& server : request.servers) {
    for (int unit = request.firstUnit; unit <= request.lastUnit; ++unit) {
      addresses.push_back(server);
      addresses.back().unit = unit;
    }
  }
  std::vector<ScannedNode> found;
  for (std::optional<ScannedNode>& answer :
       AskNodes(addresses, request.timeoutMs, request.jobs, progress, request.perGateway))
    if (answer) found.push_back(std::move(*answer));
  return found;
}

ScanResult ScanServer(const ScanRequest& request, const std::string& registryPath,
                      const ScanProgressCall& progress) {
  const auto start = std::chrono::steady_clock::now();
  ScanResult result;
  // One connection to each server first: a gateway that is not there would otherwise cost every
  // unit its timeout and read as a building of silent units. A list's gateways are asked unit by
  // unit.
  for (const link::NodeAddress& server : request.servers) {
    link::NodeAddress first = server;
    first.unit = request.firstUnit;
    link::ModbusClient probe(first, request.timeoutMs);
    std::array<std::uint8_t, link::kProgramIdBytes> id{};
    if (probe.ReadProgramId(id) == link::kUnreachable)
      result.unreached.push_back(server.host + ":" + std::to_string(server.port));
  }
  if (!result.unreached.empty()) return result;
  std::vector<ScannedNode> found = ScanUnits(request, progress);
  result.asked = static_cast<int>(request.listed.size() + request.servers.size() *
                                                               (request.lastUnit - request.firstUnit + 1));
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
  if (request.savePath.empty()) return {};
  return CheckSavable(request.savePath, request.force ? Existing::kReplace : Existing::kRefuse);
}

Result<Done> SaveScan(const ScanRequest& request, const ScanResult& result) {
  std::vector<ListedNode> listed;
  for (const ScanRow& row : result.rows) listed.push_back({row.node.url, row.node.name});
  UniqueLabels(listed);
  std::string comment = "kz3-host scan of ";
  if (!request.listed.empty()) {
    comment += "the nodes of " + request.listName;
  } else {
    for (const link::NodeAddress& server : request.servers)
      comment += server.host + ":" + std::to_string(server.port) + ", ";
    comment += "units " + std::to_string(request.firstUnit) + "-" + std::to_string(request.lastUnit);
  }
  if (std::string error = SaveNodeList(request.savePath, listed, comment,
                                       request.force ? Existing::kReplace : Existing::kRefuse);
      !error.empty())
    return Error{error};
  return Done{};
}

}  // namespace kz3

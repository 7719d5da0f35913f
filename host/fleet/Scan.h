// kz3-host scan: which units behind Modbus TCP servers (gateways) answer as KZ3_1E nodes, asked
// several at a time, each worker thread with its own link client.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "link/ModbusClient.h"

namespace kz3 {

struct ScanRequest {
  std::vector<link::NodeAddress> servers;  // the gateways, host and port; the unit is ignored
  int firstUnit = link::kFirstUnit;
  int lastUnit = link::kLastUnit;
  int timeoutMs = 1000;
  int jobs = 8;
  int perGateway = 1;                     // units asked at once behind one gateway
  std::vector<link::NodeAddress> listed;  // --nodes: these instead of servers' units
  std::string listName;                   // --nodes as given, for the saved list's comment
  std::string savePath;                   // --save FILE; empty: none
  bool force = false;                     // --force: --save may replace a list already there
};

struct ScannedNode {
  std::string url;
  std::string programId;  // hexadecimal pairs
  std::string name;       // as the node holds it, up to its first zero byte
};

// How far a scan is: units asked, of all; gateways asking a unit now, of all.
struct ScanProgress {
  int done = 0, total = 0;
  std::size_t gatewaysBusy = 0, gateways = 0;
};
using ScanProgressCall = std::function<void(const ScanProgress&)>;

// One unit asked for its program identifier and name; nullopt when it did not answer both.
std::optional<ScannedNode> AskUnit(const link::NodeAddress& address, int timeoutMs);

// Each address asked as AskUnit does, jobs at a time and at most perGateway behind one gateway
// (GatewayScheduler.h); the answers in the order of addresses. A unit whose connection its
// gateway would not take while it served others is asked again later. progress runs on the
// worker threads after each address.
std::vector<std::optional<ScannedNode>> AskNodes(const std::vector<link::NodeAddress>& addresses,
                                                 int timeoutMs, int jobs,
                                                 const ScanProgressCall& progress = nullptr,
                                                 int perGateway = 1);

// Every unit of the range on each server (or of listed) that answered with its program
// identifier and name, server by server in unit order.
std::vector<ScannedNode> ScanUnits(const ScanRequest& request,
                                   const ScanProgressCall& progress = nullptr);

// A node that answered, and which registered plug-in serves its program: "plug-in(user)",
// "no-plug-in", or "registry-unreadable".
struct ScanRow {
  ScannedNode node;
  std::string servedBy;
};

struct ScanResult {
  std::vector<std::string> unreached;  // "HOST:PORT" of each server that could not be reached:
                                       // then none was asked
  std::vector<ScanRow> rows;        // in unit order
  int asked = 0;                    // units asked
  double seconds = 0;               // how long the asking took
  std::vector<std::string> errors;  // a registry that could not be read, one line each
};

// The scan, each answer looked up in the registries of registryPath (the user's, then the
// machine's). A server that refuses the connection or never answers it is found at once, before
// any unit of any server is asked. progress as for ScanUnits.
ScanResult ScanServer(const ScanRequest& request, const std::string& registryPath,
                      const ScanProgressCall& progress = nullptr);

// Empty when --save may be written: no file there, or --force; else one line (exit 2).
std::string CheckScanSave(const ScanRequest& request);

// The list a scan saves: its nodes, labelled by name (a name several nodes share with their URL
// too, as UniqueLabels does), under a comment naming the scan. An error when the file cannot be
// written.
Result<Done> SaveScan(const ScanRequest& request, const ScanResult& result);

}  // namespace kz3

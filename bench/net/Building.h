// A building for the network benchmarks: kz3-node gateways of 50 nodes each on 127.0.0.1, each
// with a serial bus (--bus-delay) that tallies what it carried, and the node list over them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "net/Servers.h"

namespace kz3bench {

namespace fs = std::filesystem;

constexpr int kNodesPerGateway = 50;

// What one gateway's bus carried, from the line it says when it stops.
struct BusLoad {
  double requests = 0;
  double heldS = 0;
};

inline std::optional<BusLoad> ReadBusLoad(const fs::path& log) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    unsigned long long requests = 0, heldUs = 0;
    if (std::sscanf(line.c_str(), "bus: %llu requests, %llu us held", &requests, &heldUs) == 2)
      return BusLoad{static_cast<double>(requests), heldUs / 1e6};
  }
  return std::nullopt;
}

// A folder of its own for a run: the gateways' logs, the node list, the registry, the backups.
class Building {
 public:
  Building(int nodes, int busDelayMs)
      : folder_(fs::temp_directory_path() / ("kz3-bench-building-" + std::to_string(::getpid()))) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (int first = 0; first < nodes; first += kNodesPerGateway) {
      const int count = std::min(kNodesPerGateway, nodes - first);
      const fs::path log = folder_ / ("gateway-" + std::to_string(gateways_.size()) + ".log");
      // Few TCP connections, as real gateways accept.
      auto& gateway =
          gateways_.emplace_back(StartGateway({"--nodes", std::to_string(count), "--bus-delay",
                                               std::to_string(busDelayMs), "--max-clients", "8"},
                                              log));
      logs_.push_back(log);
      up_ = up_ && gateway->Listening();
      for (int unit = 1; unit <= count; ++unit)
        urls_.push_back("modbus://127.0.0.1:" + std::to_string(gateway->Port()) + "/" +
                        std::to_string(unit));
    }
  }
  ~Building() {
    gateways_.clear();
    fs::remove_all(folder_);
  }
  Building(const Building&) = delete;
  Building& operator=(const Building&) = delete;

  bool Up() const { return up_; }
  const std::vector<std::string>& Urls() const { return urls_; }
  int Gateways() const { return static_cast<int>(gateways_.size()); }
  fs::path Path(const std::string& name) const { return folder_ / name; }

  // The node list, gateway after gateway, or shuffled (a fixed seed: every run the same order).
  fs::path WriteList(bool shuffled) const {
    std::vector<std::string> urls = urls_;
    if (shuffled) std::shuffle(urls.begin(), urls.end(), std::mt19937(33));
    const fs::path list = Path("building.txt");
    std::ofstream out(list);
    for (const std::string& url : urls) out << url << "\n";
    return list;
  }

  // Stops every gateway; what each bus carried (nullopt when one did not say).
  std::optional<std::vector<BusLoad>> Stop() {
    for (auto& gateway : gateways_) gateway->Stop();
    std::vector<BusLoad> loads;
    for (const fs::path& log : logs_) {
      const std::optional<BusLoad> load = ReadBusLoad(log);
      if (!load) return std::nullopt;
      loads.push_back(*load);
    }
    return loads;
  }

 private:
  fs::path folder_;
  std::vector<std::unique_ptr<ServerProcess>> gateways_;
  std::vector<fs::path> logs_;
  std::vector<std::string> urls_;
  bool up_ = true;
};

// The bus-bound ideal: the time the busiest bus was held.
inline double SlowestBus(const std::vector<BusLoad>& loads) {
  double slowest = 0;
  for (const BusLoad& load : loads) slowest = std::max(slowest, load.heldS);
  return slowest;
}

}  // namespace kz3bench

// A building as it is: nodes behind kz3-node gateways with a serial bus each (--bus-delay), and
// kz3-host's scan, snapshot save and batch over its node list, each against the bus-bound ideal:
// the time the busiest bus was held for what the run sent, as the gateways themselves count it.
// No run can end before its slowest bus is done; what it takes beyond that is the tool's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "net/Building.h"

namespace {

using Clock = std::chrono::steady_clock;
using kz3bench::Building;
using kz3bench::BusLoad;
using kz3bench::kNodesPerGateway;
namespace fs = std::filesystem;

enum class Job { kScan, kSave, kBatch };

// kz3-host's command line for the job over the list, one job a gateway at once (the default).
std::vector<std::string> Command(Job job, const Building& building, const fs::path& list) {
  std::vector<std::string> argv = {KZ3_HOST_PATH, "--registry", building.Path("registry")};
  const std::vector<std::string> many = {"--nodes", list, "-j",
                                         std::to_string(building.Gateways())};
  switch (job) {
    case Job::kScan:
      argv.push_back("scan");
      break;
    case Job::kSave:
      argv.insert(argv.end(), {"snapshot", "save", building.Path("backups")});
      break;
    case Job::kBatch: {
      // One tab, one Write: the heating setpoint applied.
      const fs::path script = building.Path("setpoint.kz3");
      std::ofstream(script) << "open\ntab \"HVAC setpt\"\ntype 308 \"21\"\nclick 204\nclose\n";
      argv.insert(argv.end(), {"batch", script});
      break;
    }
  }
  argv.insert(argv.end(), many.begin(), many.end());
  return argv;
}

// args: nodes, the bus's turnaround in ms.
void BuildingRun(benchmark::State& state, Job job, bool shuffled) {
  const int nodes = static_cast<int>(state.range(0));
  const int busDelayMs = static_cast<int>(state.range(1));
  std::vector<double> seconds, ideal, requests;
  for (auto _ : state) {
    Building building(nodes, busDelayMs);
    if (!building.Up() ||
        !kz3bench::RunQuietly({KZ3_HOST_PATH, "--registry", building.Path("registry"), "register",
                               KZ3_MODULE_PATH})) {
      state.SkipWithError("the gateways did not start or the plug-in did not register");
      return;
    }
    const std::vector<std::string> argv = Command(job, building, building.WriteList(shuffled));
    const Clock::time_point start = Clock::now();
    const bool passed = kz3bench::RunQuietly(argv, std::chrono::seconds(600));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const std::optional<std::vector<BusLoad>> loads = building.Stop();
    if (!passed || !loads) {
      state.SkipWithError(passed ? "a gateway did not say what its bus carried"
                                 : "the run did not pass on every node");
      return;
    }
    double slowest = 0, sent = 0;
    for (const BusLoad& load : *loads) {
      slowest = std::max(slowest, load.heldS);
      sent += load.requests;
    }
    state.SetIterationTime(took);
    seconds.push_back(took);
    ideal.push_back(slowest);
    requests.push_back(sent);
  }
  auto& c = state.counters;
  c["gateways"] = (nodes + kNodesPerGateway - 1) / kNodesPerGateway;
  c["requests_per_node"] = kz3bench::Median(requests) / nodes;
  c["seconds"] = kz3bench::Median(seconds);
  c["ideal_s"] = kz3bench::Median(ideal);
  c["vs_ideal"] = c["seconds"] / c["ideal_s"];
  c["budget_max_vs_ideal"] = job == Job::kBatch ? 1.25 : 1.15;
}

// A building of 1000 nodes behind 20 gateways on a fast bus; the list in gateway order, and in
// random order (the scheduler, not the list, must spread the work).
void LargeBuilding(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({1000, 10})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}
// The growth table: a small building, and the large one on a slow bus.
void GrowthBuilding(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({200, 10})
      ->Args({1000, 40})
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
}

BENCHMARK_CAPTURE(BuildingRun, Scan, Job::kScan, false)->Apply(LargeBuilding);
BENCHMARK_CAPTURE(BuildingRun, ScanShuffled, Job::kScan, true)->Apply(LargeBuilding);
BENCHMARK_CAPTURE(BuildingRun, SnapshotSave, Job::kSave, false)->Apply(LargeBuilding);
BENCHMARK_CAPTURE(BuildingRun, SnapshotSaveShuffled, Job::kSave, true)->Apply(LargeBuilding);
BENCHMARK_CAPTURE(BuildingRun, Batch, Job::kBatch, false)->Apply(LargeBuilding);
BENCHMARK_CAPTURE(BuildingRun, BatchShuffled, Job::kBatch, true)->Apply(LargeBuilding);

BENCHMARK_CAPTURE(BuildingRun, GrowthBuildingScan, Job::kScan, true)->Apply(GrowthBuilding);
BENCHMARK_CAPTURE(BuildingRun, GrowthBuildingSave, Job::kSave, true)->Apply(GrowthBuilding);
BENCHMARK_CAPTURE(BuildingRun, GrowthBuildingBatch, Job::kBatch, true)->Apply(GrowthBuilding);

}  // namespace

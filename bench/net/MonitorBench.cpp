// The monitor over a building (net/Building.h): a round of every node read in the gateway
// poller's workers, against the bus-bound ideal the gateways tally; and the monitor's own CPU
// (history, alarms, its loop) beyond the polling, the poller run alone being the peer.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "host/monitor/GatewayPoller.h"
#include "host/monitor/Monitor.h"
#include "net/Building.h"

namespace {

using Clock = std::chrono::steady_clock;
using kz3bench::Building;
using kz3bench::kNodesPerGateway;
constexpr int kRounds = 3;
constexpr std::int64_t kEveryMs = 10000;

double SelfCpuS() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::vector<kz3::ListedNode> Nodes(const Building& building) {
  std::vector<kz3::ListedNode> nodes;
  for (const std::string& url : building.Urls()) nodes.push_back({url, ""});
  return nodes;
}

// The building's gateways up and the plug-in registered; false after saying why.
bool Ready(benchmark::State& state, const Building& building) {
  if (building.Up() && kz3bench::RunQuietly({KZ3_HOST_PATH, "--registry", building.Path("registry"),
                                             "register", KZ3_MODULE_PATH}))
    return true;
  state.SkipWithError("the gateways did not start or the plug-in did not register");
  return false;
}

std::unique_ptr<kz3::GatewayPoller> PollerOf(const Building& building) {
  kz3::PoolOptions pool;
  pool.program = KZ3_HOST_PATH;
  pool.job.registry = building.Path("registry");
  return std::make_unique<kz3::GatewayPoller>(Nodes(building), pool,
                                              kz3::MonitorColumns(building.Path("registry"), {}));
}

bool AllRead(const std::vector<kz3::NodeReading>& readings) {
  for (const kz3::NodeReading& r : readings)
    if (!r.ok) return false;
  return true;
}

// args: nodes, the bus's turnaround in ms. Rounds back to back, the workers started in the first.
void MonitorRounds(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  Building building(nodes, static_cast<int>(state.range(1)));
  if (!Ready(state, building)) return;
  double took = 0;
  bool read = true;
  for (auto _ : state) {
    std::unique_ptr<kz3::GatewayPoller> poller = PollerOf(building);
    const Clock::time_point start = Clock::now();
    for (int round = 0; round < kRounds; ++round) read = AllRead(poller->Poll()) && read;
    took = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(took);
  }
  const std::optional<std::vector<kz3bench::BusLoad>> loads = building.Stop();
  if (!read || !loads) {
    state.SkipWithError(read ? "a gateway did not say what its bus carried" : "a node unread");
    return;
  }
  double requests = 0;
  for (const kz3bench::BusLoad& load : *loads) requests += load.requests;
  auto& c = state.counters;
  c["gateways"] = building.Gateways();
  c["requests_per_node"] = requests / nodes / kRounds;
  c["round_s"] = took / kRounds;
  c["ideal_round_s"] = kz3bench::SlowestBus(*loads) / kRounds;
  c["vs_ideal"] = c["round_s"] / c["ideal_round_s"];
  c["budget_max_vs_ideal"] = 1.2;
}

// args: nodes, the bus's turnaround in ms. The monitor every 10 s for 30 s, its history in the
// building's folder (a round longer than the period makes the next one late: fewer rounds); the
// peer is as many rounds of the poller alone. Only this process's
// CPU is counted (the workers' is the polling's, the same in both).
void MonitorOwnCpu(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  Building building(nodes, static_cast<int>(state.range(1)));
  if (!Ready(state, building)) return;
  double pollingCpu = 0, monitorCpu = 0, monitorWall = 0;
  bool read = true;
  int rounds = 0;
  for (auto _ : state) {
    {
      std::unique_ptr<kz3::GatewayPoller> poller = PollerOf(building);
      auto history = kz3::History::OpenForWriting(building.Path("history.sqlite"));
      if (!history) {
        state.SkipWithError(history.Failure().message.c_str());
        return;
      }
      kz3::MonitorOptions options;
      options.nodes = Nodes(building);
      options.everyMs = kEveryMs;
      options.forMs = kEveryMs * kRounds;
      int up = 0;
      kz3::MonitorCalls calls;
      calls.onRound = [&](const kz3::RoundView& view) { up += view.up; };
      const double cpu = SelfCpuS();
      const Clock::time_point start = Clock::now();
      const kz3::Result<kz3::MonitorEnd> end = kz3::RunMonitor(options, *poller, **history, calls);
      monitorWall = std::chrono::duration<double>(Clock::now() - start).count();
      monitorCpu = SelfCpuS() - cpu;
      rounds = end ? end->rounds : 0;
      read = rounds > 0 && up == nodes * rounds;
    }
    // The peer: as many rounds of the poller alone.
    std::unique_ptr<kz3::GatewayPoller> poller = PollerOf(building);
    const double cpu = SelfCpuS();
    for (int round = 0; round < rounds; ++round) read = AllRead(poller->Poll()) && read;
    pollingCpu = SelfCpuS() - cpu;
    state.SetIterationTime(monitorWall);
  }
  if (!read) {
    state.SkipWithError("a node unread, or a round missing");
    return;
  }
  auto& c = state.counters;
  c["rounds"] = rounds;
  c["polling_cpu_s"] = pollingCpu;
  c["monitor_cpu_s"] = monitorCpu;
  c["own_cpu_share"] = std::max(0.0, monitorCpu - pollingCpu) / monitorWall;
  c["budget_max_own_cpu_share"] = 0.05;
}

// A building of 1000 nodes behind 20 gateways on a fast bus.
void LargeBuilding(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({1000, 10})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}

BENCHMARK(MonitorRounds)->Apply(LargeBuilding);
BENCHMARK(MonitorOwnCpu)->Apply(LargeBuilding);

}  // namespace

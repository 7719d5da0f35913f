// kz3-host's scan and batch over nodes that kz3-node serves on loopback, each against the same
// work done one node at a time in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/Process.h"
#include "host/fleet/Batch.h"
#include "host/fleet/Scan.h"
#include "net/Servers.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// What a node of a batch may cost the host in CPU, the batch and its workers together (ms); a
// node with the plug-in, its sheet and a short script measured 1.5 ms on a two-core machine.
constexpr double kHostCpuMsANode = 2;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Scanning: how long, and how many asks were in flight on average.
struct Asked {
  double seconds = 0;
  double inFlight = 0;
  int answered = 0;
};

Asked Ask(const std::vector<kz3::link::NodeAddress>& addresses, int jobs, int perGateway) {
  // A worker reports after each address: its asks ran from the start to its last report.
  std::mutex mutex;
  std::map<std::thread::id, Clock::time_point> lastReport;
  const Clock::time_point start = Clock::now();
  const auto answers = kz3::AskNodes(
      addresses, 1000, jobs,
      [&](const kz3::ScanProgress&) {
        std::scoped_lock lock(mutex);
        lastReport[std::this_thread::get_id()] = Clock::now();
      },
      perGateway);
  Asked asked;
  asked.seconds = SecondsSince(start);
  double busy = 0;
  for (const auto& [thread, last] : lastReport)
    busy += std::chrono::duration<double>(last - start).count();
  asked.inFlight = busy / asked.seconds;
  for (const auto& answer : answers) asked.answered += answer.has_value();
  return asked;
}

// `units` units of 127.0.0.1:port.
std::vector<kz3::link::NodeAddress> Units(int port, int units) {
  std::vector<kz3::link::NodeAddress> addresses;
  for (int unit = 1; unit <= units; ++unit) addresses.push_back({"127.0.0.1", port, unit});
  return addresses;
}

// The growth benchmarks' numbers of nodes.
void BuildingSizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10)->Arg(100)->Arg(1000);
}

// A building: kz3-node servers of at most 200 nodes each, and every node's address.
struct Fleet {
  std::vector<std::unique_ptr<kz3bench::ServerProcess>> servers;
  std::vector<kz3::link::NodeAddress> nodes;
  bool up = true;
};

Fleet StartFleet(int nodes) {
  constexpr int kPerServer = 200;
  Fleet fleet;
  for (int first = 0; first < nodes; first += kPerServer) {
    const int count = std::min(kPerServer, nodes - first);
    auto& server =
        fleet.servers.emplace_back(kz3bench::StartNode({"--nodes", std::to_string(count)}));
    fleet.up = fleet.up && server->Listening();
    for (const auto& address : Units(server->Port(), count)) fleet.nodes.push_back(address);
  }
  return fleet;
}

// Asking every address one at a time; through the scheduler with scan's default -j but one at a
// time a gateway (its default --per-gateway), which must cost no more than asking them in turn;
// and -j 8 with --per-gateway 8, the parallel case. `served` must answer each time.
void ScanFigures(benchmark::State& state, const std::vector<kz3::link::NodeAddress>& addresses,
                 int served) {
  constexpr int kJobs = 8;  // scan's default -j
  // On loopback every ask is work for this machine's cores: no more of them run at once.
  const double cores = std::thread::hardware_concurrency();
  std::vector<double> serial, scheduled, parallel, inFlight, oneAGateway, parallelRatio;
  bool queuedFirst = false;
  for (auto _ : state) {
    // The two one-at-a-time runs side by side, in turn first: each iteration's ratio then sees
    // the same machine, whatever else it is doing meanwhile.
    queuedFirst = !queuedFirst;
    Asked queued, one;
    if (queuedFirst) queued = Ask(addresses, kJobs, 1);
    one = Ask(addresses, 1, 1);
    if (!queuedFirst) queued = Ask(addresses, kJobs, 1);
    const Asked many = Ask(addresses, kJobs, kJobs);
    if (one.answered != served || queued.answered != served || many.answered != served) {
      state.SkipWithError("not every served unit answered");
      return;
    }
    state.SetIterationTime(many.seconds);
    serial.push_back(one.seconds);
    scheduled.push_back(queued.seconds);
    parallel.push_back(many.seconds);
    inFlight.push_back(many.inFlight);
    oneAGateway.push_back(queued.seconds / one.seconds);
    const double concurrency = std::min<double>(many.inFlight, cores);
    parallelRatio.push_back(many.seconds / (one.seconds / concurrency));
  }
  auto& c = state.counters;
  c["j1_ms"] = kz3bench::Median(serial) * 1e3;
  c["j8_one_a_gateway_ms"] = kz3bench::Median(scheduled) * 1e3;
  c["j8_ms"] = kz3bench::Median(parallel) * 1e3;
  c["in_flight"] = kz3bench::Median(inFlight);
  c["concurrency"] = std::min<double>(c["in_flight"], cores);
  // Medians of each iteration's ratio.
  c["scan_ratio"] = kz3bench::Median(parallelRatio);
  c["budget_max_scan_ratio"] = 1.3;
  c["one_a_gateway_ratio"] = kz3bench::Median(oneAGateway);
  c["budget_max_one_a_gateway_ratio"] = 1.1;
}

// A full gateway's units asked, 200 of them served.
void ScanGateway(benchmark::State& state) {
  auto server = kz3bench::StartNode({"--nodes", "200"});
  if (!server->Listening()) {
    state.SkipWithError("kz3-node did not start");
    return;
  }
  ScanFigures(state, Units(server->Port(), 247), 200);
}
BENCHMARK(ScanGateway)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

// Every node of a building, through one list.
void GrowthScan(benchmark::State& state) {
  const Fleet fleet = StartFleet(static_cast<int>(state.range(0)));
  if (!fleet.up) {
    state.SkipWithError("kz3-node did not start");
    return;
  }
  ScanFigures(state, fleet.nodes, static_cast<int>(fleet.nodes.size()));
}
BENCHMARK(GrowthScan)
    ->Apply(BuildingSizes)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// CPU time of this process, and of its children that ended and were waited for (a batch's
// workers, once the batch is done), in seconds.
double CpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The servers of a building: their resident memory once every node answered, and their start-up.
void GrowthServers(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  std::vector<double> kb, ms;
  for (auto _ : state) {
    const Fleet fleet = StartFleet(nodes);
    double total = 0, started = 0;
    for (const auto& server : fleet.servers) {
      kz3bench::Bare bare = kz3bench::BareClient(server->Port(), 1);
      for (const auto& address : fleet.nodes)
        if (bare && address.port == server->Port())
          kz3bench::BareRead(bare.get(), address.unit, 16 * 20, 16);
      total += static_cast<double>(kz3bench::ResidentKb(server->Pid()));
      started += server->StartMs();
    }
    if (!fleet.up) {
      state.SkipWithError("kz3-node did not start");
      return;
    }
    state.SetIterationTime(started / 1e3);
    kb.push_back(total);
    ms.push_back(started);
  }
  state.counters["servers"] = (nodes + 199) / 200;
  state.counters["resident_kb"] = kz3bench::Median(kb);
  state.counters["start_ms"] = kz3bench::Median(ms);
}
BENCHMARK(GrowthServers)
    ->Apply(BuildingSizes)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The batch of a short script with -j 2 against the same batch one node at a time (both in
// workers, each started once), and against what one process a node costs. Its budget is what the
// host itself costs a node, the batch and its workers together: on two cores the server and the
// batch share them with the workers, so the rate measures the machine as much as the tool.
void BatchOfNodes(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  constexpr int kJobs = 2;
  const Fleet fleet = StartFleet(nodes);
  if (!fleet.up) {
    state.SkipWithError("kz3-node did not start");
    return;
  }
  const fs::path script =
      fs::temp_directory_path() / ("kz3-bench-" + std::to_string(::getpid()) + ".kz3");
  std::ofstream(script) << "open\ntab \"HVAC actual\"\nclose\n";
  kz3::BatchRequest request;
  request.job.file = script;
  request.program = KZ3_HOST_PATH;
  request.job.modulePath = KZ3_MODULE_PATH;
  // kz3-node without a bus answers every node on its own, as devices on the network do.
  request.perGateway = kJobs;
  request.nodeTimeoutS = 30;
  for (const auto& address : fleet.nodes)
    request.nodes.push_back({kz3::link::NodeUrl(address), ""});
  // Nodes a second; 0 unless every node passed.
  const auto batchRate = [&](int jobs, double* runnerCpu, double* hostCpu) {
    request.jobs = jobs;
    const Clock::time_point start = Clock::now();
    const double runnerBefore = CpuSeconds();
    const double workersBefore = CpuSeconds(RUSAGE_CHILDREN);
    const kz3::Result<kz3::BatchOutcome> outcome = kz3::RunChildren(request);
    const double seconds = SecondsSince(start);
    if (runnerCpu) *runnerCpu = CpuSeconds() - runnerBefore;
    if (hostCpu)
      *hostCpu = (CpuSeconds() - runnerBefore + CpuSeconds(RUSAGE_CHILDREN) - workersBefore) / nodes;
    return outcome && static_cast<int>(outcome->Passed()) == nodes ? nodes / seconds : 0;
  };
  std::vector<double> manyRate, oneRate, processRate, runnerCpu, hostCpu;
  bool manyFirst = true;
  for (auto _ : state) {
    // Which goes first alternates: on a shared machine the load changes from one to the next.
    double cpu = 0, perNode = 0;
    if (!manyFirst) oneRate.push_back(batchRate(1, nullptr, nullptr));
    manyRate.push_back(batchRate(kJobs, &cpu, &perNode));
    runnerCpu.push_back(cpu);
    hostCpu.push_back(perNode);
    if (manyFirst) oneRate.push_back(batchRate(1, nullptr, nullptr));
    manyFirst = !manyFirst;
    int passed = 0;
    const Clock::time_point start = Clock::now();
    for (const kz3::ListedNode& node : request.nodes)
      passed += kz3bench::RunQuietly(
          {KZ3_HOST_PATH, "script", script, "--node", node.url, "--module", KZ3_MODULE_PATH});
    processRate.push_back(nodes / SecondsSince(start));
    if (manyRate.back() == 0 || oneRate.back() == 0 || passed != nodes) {
      state.SkipWithError("the script did not pass on every node");
      break;
    }
    state.SetIterationTime(nodes / manyRate.back());
  }
  fs::remove(script);
  auto& c = state.counters;
  c["nodes_per_s"] = kz3bench::Median(manyRate);
  c["one_at_a_time_per_s"] = kz3bench::Median(oneRate);
  c["process_a_node_per_s"] = kz3bench::Median(processRate);  // kz3-host script, one by one
  c["runner_cpu_s"] = kz3bench::Median(runnerCpu);  // the batch runner's own, workers apart
  c["batch_vs_ideal"] = c["nodes_per_s"] / (kJobs * c["one_at_a_time_per_s"]);
  c["host_cpu_ms_a_node"] = kz3bench::Median(hostCpu) * 1e3;  // the batch and its workers
  c["budget_max_host_cpu_ms_a_node"] = kHostCpuMsANode;
}
BENCHMARK(BatchOfNodes)->Arg(200)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BatchOfNodes)
    ->Name("GrowthBatch")
    ->Apply(BuildingSizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

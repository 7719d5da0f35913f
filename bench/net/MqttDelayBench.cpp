// The real `kz3-host monitor --every 10s --mqtt` over 1000 nodes of kz3-node servers (five of 200
// units, no bus delay), everything on 127.0.0.1: from a node's change (its CO2 setpoint written
// straight to the served node, at random moments) to a subscriber seeing the new value. Budget:
// within one period plus 1 s. The round's own time is measured beside it, by the monitor's
// poller alone, since a round longer than the period delays every change by as much.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/Process.h"
#include "host/monitor/GatewayPoller.h"
#include "host/publish/TopicNames.h"
#include "link/RegisterMap.h"
#include "net/Mqtt.h"
#include "net/Servers.h"
#include "node/NodeCatalogue.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kz3bench::Arrival;
using kz3bench::Folder;
using kz3bench::Watcher;

constexpr int kServers = 5;
constexpr int kUnitsPerServer = 200;
constexpr int kNodes = kServers * kUnitsPerServer;
constexpr int kPeriodS = 10;
constexpr const char* kPrefix = "kz3/bench";
constexpr int kChanges = 20;     // enough that one falls just after its node was read
constexpr int kOverPeriods = 3;  // the changes fall anywhere in these periods

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

struct Node {
  int server = 0, unit = 0;
  std::string url, label;
};

struct Change {
  int node = 0;
  std::uint16_t value = 0;
  Clock::duration after{};  // from the first change's window opening
  Clock::time_point at;
  std::optional<double> delayS;
};

// The monitor's poller alone over the list: the second round's time (the workers started by the
// first), nullopt when a node was not read.
std::optional<double> RoundSeconds(const std::vector<kz3::ListedNode>& list,
                                   const std::string& registry) {
  kz3::PoolOptions pool;
  pool.program = KZ3_HOST_PATH;
  pool.job.registry = registry;
  kz3::GatewayPoller poller(list, pool, kz3::MonitorColumns(registry, {}));
  double seconds = 0;
  for (int round = 0; round < 2; ++round) {
    const Clock::time_point start = Clock::now();
    for (const kz3::NodeReading& reading : poller.Poll())
      if (!reading.ok) return std::nullopt;
    seconds = Seconds(Clock::now() - start);
  }
  return seconds;
}

// Changes at random moments (a fixed seed: every run the same) on distinct nodes, each to a CO2
// setpoint of its own, none the factory's 800 ppm.
std::vector<Change> PlanChanges() {
  std::mt19937 random(35);
  std::vector<int> nodes(kNodes);
  for (int i = 0; i < kNodes; ++i) nodes[i] = i;
  std::shuffle(nodes.begin(), nodes.end(), random);
  std::uniform_int_distribution<int> ms(0, kOverPeriods * kPeriodS * 1000);
  std::vector<Change> changes(kChanges);
  for (int k = 0; k < kChanges; ++k) {
    changes[k].node = nodes[k];
    changes[k].value = static_cast<std::uint16_t>(810 + 10 * k);
    changes[k].after = std::chrono::milliseconds(ms(random));
  }
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.after < b.after; });
  return changes;
}

// Each node's availability seen "online": the monitor's first round is out.
bool FirstRoundOut(Watcher& watcher, std::chrono::seconds limit) {
  std::size_t online = 0;
  for (const Clock::time_point end = Clock::now() + limit; Clock::now() < end;) {
    watcher.WaitFor(1, 1s);
    for (const Arrival& a : watcher.Take())
      online += a.topic.ends_with("/availability") && a.payload == "online";
    if (online >= static_cast<std::size_t>(kNodes)) return true;
  }
  return false;
}

// Writes the changes as they fall due and notes when each value reached the subscriber; false
// when a write failed.
bool MakeChanges(std::vector<Change>& changes, const std::vector<Node>& nodes,
                 const std::vector<int>& ports, Watcher& watcher, double waitS) {
  std::vector<kz3bench::Bare> clients;
  for (const int port : ports) {
    clients.push_back(kz3bench::BareClient(port, 1));
    if (!clients.back()) return false;
  }
  const std::string field =
      kz3::FieldLevel(kz3::MonitorFieldNames()[static_cast<int>(kz3::MonitorField::kCo2Setpoint)]);
  auto topic = [&](const Change& c) {
    return std::string(kPrefix) + "/" + nodes[c.node].label + "/" + field;
  };
  const Clock::time_point start = Clock::now();
  for (Change& c : changes) {
    std::this_thread::sleep_until(start + c.after);
    const Node& node = nodes[c.node];
    c.at = Clock::now();
    if (!kz3bench::BareWrite(clients[node.server].get(), node.unit,
                             kz3::link::FirstRegister(kz3::node_value::kCo2Setpoint), c.value))
      return false;
  }
  const Clock::time_point end = changes.back().at + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(waitS));
  std::size_t seen = 0;
  while (seen < changes.size() && Clock::now() < end) {
    watcher.WaitFor(1, 200ms);
    for (const Arrival& a : watcher.Take())
      for (Change& c : changes)
        if (!c.delayS && a.topic == topic(c) && a.payload == std::to_string(c.value)) {
          c.delayS = Seconds(a.at - c.at);
          ++seen;
        }
  }
  return true;
}

void MqttDelay(benchmark::State& state) {
  Folder folder("mqtt-delay");
  std::vector<std::unique_ptr<kz3bench::ServerProcess>> servers;
  std::vector<int> ports;
  std::vector<Node> nodes;
  std::vector<kz3::ListedNode> list;
  std::ofstream listFile(folder / "building.txt");
  for (int s = 0; s < kServers; ++s) {
    servers.push_back(kz3bench::StartNode({"--nodes", std::to_string(kUnitsPerServer)}));
    ports.push_back(servers.back()->Port());
    for (int unit = 1; unit <= kUnitsPerServer; ++unit) {
      const std::string label = kz3bench::NodeLabel(static_cast<int>(nodes.size()));
      nodes.push_back(
          {s, unit,
           "modbus://127.0.0.1:" + std::to_string(ports.back()) + "/" + std::to_string(unit),
           label});
      list.push_back({nodes.back().url, label});
      listFile << nodes.back().url << " " << label << "\n";
    }
  }
  listFile.close();
  const std::string registry = folder / "registry";
  std::unique_ptr<kz3::test::Broker> broker = kz3bench::StartBroker(folder);
  if (std::any_of(servers.begin(), servers.end(), [](auto& s) { return !s->Listening(); }) ||
      !broker ||
      !kz3bench::RunQuietly({KZ3_HOST_PATH, "--registry", registry, "register", KZ3_MODULE_PATH})) {
    state.SkipWithError("the servers or the broker did not start, or the plug-in did not register");
    return;
  }
  std::vector<Change> changes = PlanChanges();
  double roundS = 0;
  for (auto _ : state) {
    const std::optional<double> round = RoundSeconds(list, registry);
    if (!round) {
      state.SkipWithError("the poller alone did not read every node");
      return;
    }
    roundS = *round;
    Watcher watcher(broker->Port(), std::string(kPrefix) + "/#");
    kz3::SpawnOptions options;
    options.argv = {KZ3_HOST_PATH,   "--registry",
                    registry,        "monitor",
                    "--nodes",       folder / "building.txt",
                    "--every",       std::to_string(kPeriodS) + "s",
                    "--history",     folder / "history.sqlite",
                    "--mqtt",        "mqtt://127.0.0.1:" + std::to_string(broker->Port()),
                    "--mqtt-prefix", kPrefix};
    options.in = kz3::ChildStream::Null();
    options.out = kz3::ChildStream::File(folder / "monitor.out");
    options.err = kz3::ChildStream::File(folder / "monitor.err");
    kz3::Result<kz3::Process> monitor =
        watcher.Ready() ? kz3::Process::Spawn(std::move(options))
                        : kz3::Result<kz3::Process>(kz3::Error{"no subscriber"});
    if (!monitor || !FirstRoundOut(watcher, 180s)) {
      state.SkipWithError("the monitor did not start, or its first round did not arrive");
      return;
    }
    // The first round's burst (alarms, discovery, the state again) over before anything changes.
    watcher.WaitQuiet(2s, 60s);
    watcher.Take();
    const bool written = MakeChanges(changes, nodes, ports, watcher, 2 * (kPeriodS + roundS) + 10);
    bool stopped = false;
    monitor->Stop(30s, SIGTERM, &stopped);
    if (!written || !stopped) {
      state.SkipWithError(written ? "the monitor did not stop on SIGTERM"
                                  : "a change could not be written to its node");
      return;
    }
  }
  std::vector<double> delays;
  for (const Change& c : changes)
    if (c.delayS) delays.push_back(*c.delayS);
  if (delays.size() != changes.size()) {
    state.SkipWithError("a change never reached the subscriber");
    return;
  }
  const double worst = *std::max_element(delays.begin(), delays.end());
  state.SetIterationTime(worst);
  auto& c = state.counters;
  c["changes"] = kChanges;
  c["round_s"] = roundS;
  c["median_delay_s"] = kz3bench::Median(delays);
  c["worst_delay_s"] = worst;
  c["budget_max_worst_delay_s"] = kPeriodS + 1;
  // When a round takes longer than the period, rounds follow each other at once.
  c["round_plus_1s"] = std::max<double>(kPeriodS, roundS) + 1;
}

}  // namespace

BENCHMARK(MqttDelay)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

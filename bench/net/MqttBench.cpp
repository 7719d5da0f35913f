// A monitor's round of 1000 nodes on a broker, everything on 127.0.0.1 (Debian's
// mosquitto started by the benchmark on a free port, with a config of its own):
//   MqttRoundRate  a round's messages (each node's availability and every field's retained
//                  value) through our publisher, against Debian's mosquitto_pub publishing the
//                  same messages: a process a message, as a shell loop does, and one process
//                  reading lines (-l, one topic).
// Timed at a subscriber of our own: every figure is what reached the other side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/monitor/Poller.h"
#include "host/publish/Publisher.h"
#include "net/Mqtt.h"
#include "net/Servers.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kz3bench::Arrival;
using kz3bench::Folder;
using kz3bench::NodeLabel;
using kz3bench::Watcher;

constexpr int kNodes = 1000;
constexpr double kPeriodS = 10;
constexpr const char* kPrefix = "kz3/bench";
constexpr const char* kMosquittoPub = "/usr/bin/mosquitto_pub";
// A process a message costs milliseconds: a sample of the round, the rate taken from it.
constexpr std::size_t kProcessSample = 700;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A node's fields as a room shows them, a little different from room to room: a value for each
// of the monitor's fields, in MonitorField's order.
std::vector<std::optional<double>> RoomValues(int i) {
  std::vector<std::optional<double>> values = {
      (200 + i % 50) / 10.0, 21.0, 25.0, 600.0 + i % 200, 800.0, (400 + i % 100) / 10.0,
      300.0 + i % 400,       static_cast<double>(i % 2)};
  values.resize(kz3::MonitorFieldNames().size());
  return values;
}

bool IsAvailability(const std::string& topic) {
  return topic.ends_with("/availability");
}

// One round through the publisher on its own link; the messages as the subscriber saw them
// (empty when they did not all arrive).
std::vector<Arrival> PublishRound(int port, Watcher& watcher, double& seconds,
                                  std::size_t& expected) {
  kz3::BrokerOptions options;
  options.address = {"127.0.0.1", port, false};
  options.clientId = "kz3-bench-publisher";
  kz3::Result<std::unique_ptr<kz3::MqttLink>> link = kz3::MqttLink::Open(options);
  if (!link) return {};
  for (int i = 0; i < 500 && !(*link)->Connected(); ++i) std::this_thread::sleep_for(10ms);
  kz3::PublishedNodes nodes;
  for (int i = 0; i < kNodes; ++i) {
    nodes.labels.push_back(NodeLabel(i));
    nodes.ids.push_back("modbus://127.0.0.1:1502/" + std::to_string(i % 247 + 1));
  }
  nodes.fieldNames = kz3::MonitorFieldNames();
  nodes.fieldUnits.assign(nodes.fieldNames.size(), "");
  kz3::Publisher publisher(**link, {kPrefix, false, "homeassistant"}, nodes);
  publisher.Pump(nullptr);  // connected: the monitor's own "online"
  if (!watcher.WaitFor(1, 5s)) return {};
  watcher.Take();
  expected = kNodes * (nodes.fieldNames.size() + 1);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kNodes; ++i) publisher.NodeRound(i, true, RoomValues(i));
  const bool all = watcher.WaitFor(expected, 60s);
  seconds = Seconds(Clock::now() - start);
  if (!all || publisher.Published() != expected + 1) return {};
  return watcher.Take();
}

std::vector<std::string> PubCommand(int port, const std::string& topic, bool availability) {
  return {kMosquittoPub,
          "-h",
          "127.0.0.1",
          "-p",
          std::to_string(port),
          "-t",
          topic,
          "-q",
          availability ? "1" : "0",
          "-r"};
}

// The peer as a shell loop does it: mosquitto_pub a message, one after the other; the first
// `sample` messages. Messages a second, 0 when one failed or did not arrive.
double ProcessPerMessage(int port, Watcher& watcher, const std::vector<Arrival>& round,
                         std::size_t sample) {
  sample = std::min(sample, round.size());
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < sample; ++i) {
    std::vector<std::string> argv =
        PubCommand(port, round[i].topic, IsAvailability(round[i].topic));
    argv.insert(argv.end(), {"-m", round[i].payload});
    if (!kz3bench::RunQuietly(argv, 10s) || Clock::now() - start > 120s) return 0;
  }
  const bool all = watcher.WaitFor(sample, 30s);
  const double seconds = Seconds(Clock::now() - start);
  return all && watcher.Take().size() == sample ? sample / seconds : 0;
}

// The peer at its fastest: one mosquitto_pub -l a QoS, every payload a line on one topic (-l
// takes one), the values at QoS 0, the availabilities at QoS 1, both retained.
double LinesFromStdin(int port, Watcher& watcher, const std::vector<Arrival>& round) {
  std::string values, availability;
  for (const Arrival& a : round)
    (IsAvailability(a.topic) ? availability : values) += a.payload + "\n";
  const Clock::time_point start = Clock::now();
  for (const bool qos1 : {false, true}) {
    kz3::SpawnOptions options;
    options.argv = PubCommand(
        port, std::string(kPrefix) + "/lines/" + (qos1 ? "availability" : "value"), qos1);
    options.argv.push_back("-l");
    const kz3::Ran ran = kz3::RunToEnd(std::move(options), qos1 ? availability : values, 60s);
    if (ran.Status() != 0) return 0;
  }
  const bool all = watcher.WaitFor(round.size(), 30s);
  const double seconds = Seconds(Clock::now() - start);
  return all && watcher.Take().size() == round.size() ? round.size() / seconds : 0;
}

void MqttRoundRate(benchmark::State& state) {
  Folder folder("mqtt-rate");
  std::unique_ptr<kz3::test::Broker> broker = kz3bench::StartBroker(folder);
  if (!broker) {
    state.SkipWithError("the broker did not start");
    return;
  }
  Watcher watcher(broker->Port(), std::string(kPrefix) + "/#");
  if (!watcher.Ready()) {
    state.SkipWithError("the subscriber did not subscribe");
    return;
  }
  double seconds = 0, perProcess = 0, lines = 0;
  std::size_t expected = 0;
  for (auto _ : state) {
    const std::vector<Arrival> round = PublishRound(broker->Port(), watcher, seconds, expected);
    if (round.empty()) {
      state.SkipWithError("a round's messages did not all arrive");
      return;
    }
    state.SetIterationTime(seconds);
    perProcess = ProcessPerMessage(broker->Port(), watcher, round, kProcessSample);
    lines = LinesFromStdin(broker->Port(), watcher, round);
    if (perProcess == 0 || lines == 0) {
      state.SkipWithError("mosquitto_pub failed, or its messages did not all arrive");
      return;
    }
  }
  auto& c = state.counters;
  c["messages"] = static_cast<double>(expected);
  c["ours_per_s"] = expected / seconds;
  c["pub_process_per_s"] = perProcess;
  c["pub_lines_per_s"] = lines;
  c["vs_pub_process"] = c["ours_per_s"] / perProcess;
  c["vs_pub_lines"] = c["ours_per_s"] / lines;
  c["round_publish_s"] = seconds;
  c["pub_process_round_s"] = expected / perProcess;
  c["share_of_period"] = seconds / kPeriodS;
}

}  // namespace

BENCHMARK(MqttRoundRate)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

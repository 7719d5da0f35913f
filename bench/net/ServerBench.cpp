// kz3-node as a program: throughput and latency of 100 clients polling as open sheets do,
// beside the floor (a bare libmodbus server) and the pymodbus server measured in the same run;
// and its scale: resident memory per node and the start-up with every node's state file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <thread>

#include "SheetOnNode.h"
#include "net/Load.h"
#include "net/Servers.h"
#include "node/SimulatedNode.h"
#include "ui/MessageLoop.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The requests of one minute of an open sheet with every tab shown, in the order it makes them.
std::vector<kz3bench::Poll> SheetMinute() {
  kz3::SimulatedNode node;
  kz3::SimulatedNodeLink link{node};
  std::vector<kz3bench::Poll> minute;
  kz3bench::SheetOnLink fixture(link);
  CSheet sheet("KZ3", nullptr, 0);
  sheet.Create();
  kz3bench::SheetOnLink::ShowEveryTab(sheet);
  fixture.site.SetObserver([&minute](const kz3::SiteCall& call) {
    if (call.kind == kz3::SiteCall::Kind::kReadNodeName) minute.push_back(kz3bench::NamePoll());
    if (call.kind == kz3::SiteCall::Kind::kReadValue)
      minute.push_back(kz3bench::ValuePoll(call.index, call.size));
  });
  MessageLoop::Instance().RunFor(60'000);
  fixture.site.SetObserver(nullptr);
  sheet.DestroyWindow();
  return minute;
}

void ServerThroughput(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  constexpr int kClients = 100;
  const std::vector<kz3bench::Poll> minute = SheetMinute();
  auto ours = kz3bench::StartNode({"--nodes", std::to_string(nodes)});
  auto floor = kz3bench::StartFloor();
  auto pymodbus = kz3bench::StartPymodbus(nodes);
  if (!ours->Listening() || !floor->Listening() || !pymodbus->Listening()) {
    state.SkipWithError("a server did not start");
    return;
  }
  std::vector<double> oursRate, oursP99, floorRate, floorP99, pyRate;
  std::uint64_t failed = 0;
  for (auto _ : state) {
    const kz3bench::LoadFigures o = kz3bench::Drive(ours->Port(), kClients, nodes, minute, 1s);
    const kz3bench::LoadFigures f = kz3bench::Drive(floor->Port(), kClients, nodes, minute, 1s);
    const kz3bench::LoadFigures p = kz3bench::Drive(pymodbus->Port(), kClients, nodes, minute, 1s);
    failed += o.failed + f.failed + p.failed;
    state.SetIterationTime(1);
    oursRate.push_back(o.perSecond);
    oursP99.push_back(o.p99Us);
    floorRate.push_back(f.perSecond);
    floorP99.push_back(f.p99Us);
    pyRate.push_back(p.perSecond);
  }
  if (failed != 0) {
    state.SkipWithError(("requests failed: " + std::to_string(failed)).c_str());
    return;
  }
  auto& c = state.counters;
  c["requests"] = static_cast<double>(minute.size());  // a sheet's minute
  c["ours_per_s"] = kz3bench::Median(oursRate);
  c["floor_per_s"] = kz3bench::Median(floorRate);
  c["pymodbus_per_s"] = kz3bench::Median(pyRate);
  c["ours_p99_us"] = kz3bench::Median(oursP99);
  c["floor_p99_us"] = kz3bench::Median(floorP99);
  c["throughput_vs_floor"] = c["ours_per_s"] / c["floor_per_s"];
  c["throughput_vs_pymodbus"] = c["ours_per_s"] / c["pymodbus_per_s"];
  c["floor_vs_pymodbus"] = c["floor_per_s"] / c["pymodbus_per_s"];  // what any server could reach
  c["p99_vs_floor"] = c["ours_p99_us"] / c["floor_p99_us"];
  c["budget_min_throughput_vs_floor"] = 0.8;  // pymodbus: the peer a user might pick, no budget
  c["budget_max_p99_vs_floor"] = 2;
}
BENCHMARK(ServerThroughput)->Arg(200)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
// One server holds at most 247 nodes; a building of 1000 is five servers of 200, each as here.
BENCHMARK(ServerThroughput)
    ->Name("GrowthThroughput")
    ->Arg(10)
    ->Arg(100)
    ->Arg(200)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

// A state folder of `nodes` files: every node's setpoints written back as they are.
fs::path StateFolder(int nodes) {
  const fs::path folder =
      fs::temp_directory_path() /
      ("kz3-bench-state-" + std::to_string(::getpid()) + "-" + std::to_string(nodes));
  auto server = kz3bench::StartNode({"--nodes", std::to_string(nodes), "--state-dir", folder});
  if (!server->Listening()) return folder;
  kz3bench::Bare bare = kz3bench::BareClient(server->Port(), 1);
  for (int unit = 1; bare && unit <= nodes; ++unit)
    kz3bench::BareRewrite(bare.get(), unit, 16 * 54, 6);
  return folder;
}

// kz3-node's resident memory once each of its nodes has answered a read.
double ResidentKbServing(const fs::path& folder, int nodes) {
  auto server = kz3bench::StartNode({"--nodes", std::to_string(nodes), "--state-dir", folder});
  if (!server->Listening()) return 0;
  kz3bench::Bare bare = kz3bench::BareClient(server->Port(), 1);
  for (int unit = 1; bare && unit <= nodes; ++unit)
    kz3bench::BareRead(bare.get(), unit, 16 * 20, 16);
  return static_cast<double>(kz3bench::ResidentKb(server->Pid()));
}

double StartMs(const fs::path& folder, int nodes) {
  auto server = kz3bench::StartNode({"--nodes", std::to_string(nodes), "--state-dir", folder});
  return server->Listening() ? server->StartMs() : 0;
}

void ServerScale(benchmark::State& state) {
  constexpr int kGateway = 247, kSmall = 80;
  const fs::path one = StateFolder(1), small = StateFolder(kSmall), full = StateFolder(kGateway);
  const bool filled = fs::exists(full / "unit-247.state") && fs::exists(small / "unit-080.state");
  std::vector<double> emptyKb, fullKb, smallMs, fullMs;
  for (auto _ : state) {
    emptyKb.push_back(ResidentKbServing(one, 1));
    fullKb.push_back(ResidentKbServing(full, kGateway));
    smallMs.push_back(StartMs(small, kSmall));
    fullMs.push_back(StartMs(full, kGateway));
    state.SetIterationTime(fullMs.back() / 1e3);
  }
  for (const fs::path& folder : {one, small, full}) fs::remove_all(folder);
  if (!filled || std::ranges::count(smallMs, 0.0) || std::ranges::count(fullKb, 0.0)) {
    state.SkipWithError("kz3-node did not start or keep its state files");
    return;
  }
  auto& c = state.counters;
  c["empty_kb"] = kz3bench::Median(emptyKb);
  c["gateway_kb"] = kz3bench::Median(fullKb);
  c["kb_per_node"] = (c["gateway_kb"] - c["empty_kb"]) / (kGateway - 1);
  c["start_80_ms"] = kz3bench::Median(smallMs);
  c["start_247_ms"] = kz3bench::Median(fullMs);
  c["start_ratio"] = c["start_247_ms"] / c["start_80_ms"];
  c["budget_max_kb_per_node"] = 64;
  c["budget_max_start_ratio"] = 3;
}
BENCHMARK(ServerScale)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Reads of an idle unit (2) while 16 clients write value 54 of other units (1, 3 and 4), each
// write saved in the state folder before it is answered, against the same reads with nothing
// written. A save of one unit may not hold up another.
void IdleUnitWhileOthersWrite(benchmark::State& state) {
  constexpr int kWriters = 16, kReads = 300;
  constexpr std::array kWritten = {1, 3, 4};
  const fs::path folder =
      fs::temp_directory_path() / ("kz3-bench-writes-" + std::to_string(::getpid()));
  auto server = kz3bench::StartNode({"--nodes", "4", "--state-dir", folder});
  kz3bench::Bare reader = server->Listening() ? kz3bench::BareClient(server->Port(), 2)
                                              : kz3bench::Bare(nullptr, nullptr);
  if (!reader) {
    state.SkipWithError("kz3-node did not start");
    return;
  }
  const auto readsUs = [&](std::vector<double>& us) {
    for (int i = 0; i < kReads; ++i)
      us.push_back(kz3bench::BareReadUs(reader.get(), 2, 16 * 20, 16));
  };
  std::vector<double> idleUs, busyUs;
  std::atomic<std::uint64_t> writes = 0, failed = 0;
  std::uint64_t timedWrites = 0;
  double timedS = 0;
  for (auto _ : state) {
    readsUs(idleUs);
    std::atomic<bool> stop = false;
    {
      std::vector<std::jthread> writers;
      for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, unit = kWritten[w % kWritten.size()]] {
          kz3bench::Bare writer = kz3bench::BareClient(server->Port(), unit);
          while (writer && !stop) {
            if (!kz3bench::BareRewrite(writer.get(), unit, 16 * 54, 6)) {
              ++failed;
              return;
            }
            ++writes;
          }
        });
      }
      // Every writer under way before the reads are timed, within a bound.
      const Clock::time_point begun = Clock::now();
      while (writes < 2 * kWriters && failed == 0 && Clock::now() - begun < 10s)
        std::this_thread::sleep_for(1ms);
      const Clock::time_point start = Clock::now();
      const std::uint64_t before = writes;
      readsUs(busyUs);
      timedWrites += writes - before;
      timedS += std::chrono::duration<double>(Clock::now() - start).count();
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
      stop = true;
    }
  }
  server.reset();
  fs::remove_all(folder);
  if (failed != 0 || std::ranges::count(idleUs, 0.0) || std::ranges::count(busyUs, 0.0)) {
    state.SkipWithError("a read or write failed");
    return;
  }
  auto& c = state.counters;
  c["idle_us"] = kz3bench::Median(idleUs);
  c["while_writing_us"] = kz3bench::Median(busyUs);
  c["writes_per_s"] = static_cast<double>(timedWrites) / timedS;
  c["idle_unit_ratio"] = c["while_writing_us"] / c["idle_us"];
  c["budget_max_idle_unit_ratio"] = 2;
}
BENCHMARK(IdleUnitWhileOthersWrite)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

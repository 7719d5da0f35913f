// The host's Modbus link against kz3-node's core on loopback, beside the floor of a bare
// libmodbus client of the same server: one value read, and the first display of the sheet.
// The server counts the requests it answered, so the requests a call makes are checked too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include "SheetOnNode.h"
#include "link/ModbusClient.h"
#include "net/Servers.h"
#include "node/SimulatedNode.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSettingsRecord = 20;  // 31 bytes: the 16 registers 320 to 335
constexpr int kSetpoints = 54;       // a 12-byte setting, written back as read

double UsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One bare read of the same registers, in microseconds.
double FloorReadUs(const kz3bench::Bare& bare) {
  return kz3bench::BareReadUs(bare.get(), 1, 16 * kSettingsRecord, 16);
}

void LinkReadValue(benchmark::State& state) {
  const kz3bench::OnOneCore oneCore;
  kz3bench::ServerInProcess server(1);
  kz3::link::ModbusClient client({"127.0.0.1", server.Port(), 1}, 1000);
  kz3bench::Bare bare = kz3bench::BareClient(server.Port(), 1);
  std::array<std::uint8_t, 64> buffer{};
  std::size_t filled = 0;
  if (!bare || client.ReadValue(kSettingsRecord, buffer, filled) != kz3::link::kOk) {
    state.SkipWithError("no server");
    return;
  }
  // One call of each in turn, so that both see the same moments of a shared machine.
  constexpr int kCalls = 100;
  std::vector<double> linkUs, floorUs;
  std::uint64_t reads = 0, readRequests = 0;
  for (auto _ : state) {
    double iterationUs = 0;
    for (int i = 0; i < kCalls; ++i) {
      const std::uint64_t before = server.Answered();
      const Clock::time_point start = Clock::now();
      client.ReadValue(kSettingsRecord, buffer, filled);
      linkUs.push_back(UsSince(start));
      readRequests += server.Answered() - before;
      iterationUs += linkUs.back();
      floorUs.push_back(FloorReadUs(bare));
    }
    reads += kCalls;
    state.SetIterationTime(iterationUs / 1e6);
  }
  if (client.LastStatus() != kz3::link::kOk || filled != 31 || std::ranges::count(floorUs, 0.0)) {
    state.SkipWithError("a read failed");
    return;
  }

  // Writes: the setpoints as they are, each one request once the node is known.
  client.ReadValue(kSetpoints, buffer, filled);
  const std::span<const std::uint8_t> setpoints(buffer.data(), filled);
  constexpr int kWrites = 50;
  const std::uint64_t before = server.Answered();
  for (int i = 0; i < kWrites; ++i) client.WriteValue(kSetpoints, setpoints);
  const std::uint64_t writeRequests = server.Answered() - before;

  auto& c = state.counters;
  c["link_us"] = kz3bench::Median(linkUs);
  c["floor_us"] = kz3bench::Median(floorUs);
  c["time_ratio"] = c["link_us"] / c["floor_us"];
  c["budget_ratio"] = 1.2;
  c["requests_per_read"] = static_cast<double>(readRequests) / static_cast<double>(reads);
  c["requests_per_write"] =
      client.LastStatus() == kz3::link::kOk ? static_cast<double>(writeRequests) / kWrites : 0;
  for (const char* name : {"requests_per_read", "requests_per_write"}) {
    c[std::string("budget_max_") + name] = 1;
    c[std::string("budget_min_") + name] = 1;
  }
}
BENCHMARK(LinkReadValue)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

void SheetOverNetwork(benchmark::State& state) {
  const kz3bench::OnOneCore oneCore;
  kz3bench::ServerInProcess server(1);
  kz3bench::Bare bare = kz3bench::BareClient(server.Port(), 1);
  kz3::ModbusNodeLink link({"127.0.0.1", server.Port(), 1}, 1000);
  kz3::SimulatedNode node;
  kz3::SimulatedNodeLink simulated(node);
  if (!bare) {
    state.SkipWithError("no server");
    return;
  }
  const auto display = [](kz3::NodeLink& on) {
    kz3bench::SheetOnLink sheet(on);
    const Clock::time_point start = Clock::now();
    kz3bench::SheetOnLink::FirstDisplay();
    return UsSince(start);
  };
  display(link);  // the connection open and the node known, as for any sheet after the first
  std::vector<double> networkUs, headlessUs, floorUs;
  std::uint64_t requests = 0;
  for (auto _ : state) {
    const std::uint64_t before = server.Answered();
    const double us = display(link);
    requests += server.Answered() - before;
    state.SetIterationTime(us / 1e6);
    networkUs.push_back(us);
    headlessUs.push_back(display(simulated));
    for (int i = 0; i < 20; ++i) floorUs.push_back(FloorReadUs(bare));
  }
  auto& c = state.counters;
  c["sheet_us"] = kz3bench::Median(networkUs);
  c["requests"] = static_cast<double>(requests) / static_cast<double>(state.iterations());
  c["floor_us"] = kz3bench::Median(floorUs);
  c["headless_us"] = kz3bench::Median(headlessUs);
  c["budget_max_sheet_us"] = 1.2 * c["requests"] * c["floor_us"] + c["headless_us"];
}
BENCHMARK(SheetOverNetwork)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

}  // namespace

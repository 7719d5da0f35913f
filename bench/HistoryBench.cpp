// The monitor's history: a day of rounds of 1000 nodes of six fields written one transaction
// each (samples a second, and bytes a sample on disk against the same samples as CSV), and a query
// of one field of one node over 30 days of 10 s rounds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "host/monitor/History.h"
#include "host/monitor/Poller.h"

namespace {

constexpr std::int64_t kT0 = 1709539200000;
constexpr std::int64_t kEveryMs = 10000;

std::string BenchPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("kz3-bench-" + std::to_string(::getpid()) + "-" + name))
      .string();
}

void RemoveHistory(const std::string& path) {
  for (const char* tail : {"", "-wal", "-shm", ".lock"}) std::filesystem::remove(path + tail);
}

std::vector<kz3::MonitorColumn> Fields() {
  std::vector<kz3::MonitorColumn> fields;
  for (const std::string& name : kz3::MonitorFieldNames()) fields.push_back({name, "x"});
  return fields;
}

std::vector<kz3::ListedNode> Nodes(int count) {
  std::vector<kz3::ListedNode> nodes;
  for (int i = 0; i < count; ++i)
    nodes.push_back({"modbus://127.0.0.1:1502/" + std::to_string(i), "Room " + std::to_string(i)});
  return nodes;
}

// Values as a building gives them: room temperatures in hundredths, CO2 in whole ppm.
kz3::HistoryRound Round(std::int64_t t, int nodes) {
  kz3::HistoryRound round{t, {}, {}};
  for (int n = 0; n < nodes; ++n) {
    const double drift = double((t / kEveryMs + n) % 200) / 100;
    round.values.push_back({20 + drift, 21, 24, 600 + double(n % 300), 800, 45 + drift});
  }
  return round;
}

void HistoryWrites1000Nodes(benchmark::State& state) {
  const std::string path = BenchPath("write.sqlite");
  RemoveHistory(path);
  auto history = kz3::History::OpenForWriting(path);
  if (!history || !(*history)->Register(Nodes(1000), Fields())) {
    state.SkipWithError("cannot open the history");
    return;
  }
  std::int64_t t = kT0, samples = 0, csvBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const kz3::HistoryRound round = Round(t, 1000);
    for (const auto& node : round.values) {
      char line[160];
      // time,url,label and six values: the raw CSV of the same samples
      csvBytes += std::snprintf(
          line, sizeof line, "2024-03-04T09:00:00,%s,%s,%.4g,%.4g,%.4g,%.4g,%.4g,%.4g\n",
          "modbus://127.0.0.1:1502/100", "Room 100", node[0].value_or(0), node[1].value_or(0),
          node[2].value_or(0), node[3].value_or(0), node[4].value_or(0), node[5].value_or(0));
    }
    state.ResumeTiming();
    if ((*history)->WriteRound(round).outcome != kz3::WriteOutcome::kWritten) {
      state.SkipWithError("a round was not written");
      break;
    }
    samples += 6000;
    t += kEveryMs;
  }
  history->reset();  // checkpointed into the file
  const double bytes = double(std::filesystem::file_size(path));
  state.counters["samples_per_s"] =
      benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
  state.counters["bytes_per_sample"] = bytes / double(samples);
  state.counters["csv_bytes_per_sample"] = double(csvBytes) / double(samples);
  state.counters["budget_min_samples_per_s"] = 50000;
  state.counters["budget_max_bytes_per_sample"] = 48;
  RemoveHistory(path);
}
// 8640 rounds: a day of 1000 nodes at 10 s (the size settles only after many moves of the
// staged rounds, so an hour would flatter it).
BENCHMARK(HistoryWrites1000Nodes)->Iterations(8640)->UseRealTime()->Unit(benchmark::kMillisecond);

void HistoryQueryOneFieldOver30Days(benchmark::State& state) {
  const std::string path = BenchPath("query.sqlite");
  RemoveHistory(path);
  constexpr int kNodes = 4;
  constexpr std::int64_t kDays = 30;
  {
    auto history = kz3::History::OpenForWriting(path);
    if (!history || !(*history)->Register(Nodes(kNodes), Fields())) {
      state.SkipWithError("cannot open the history");
      return;
    }
    for (std::int64_t t = kT0; t < kT0 + kDays * 86400000; t += kEveryMs)
      (*history)->WriteRound(Round(t, kNodes));
  }
  auto history = kz3::History::OpenForReading(path);
  const kz3::HistoryQuery query{"Room 2", {kz3::MonitorFieldNames()[0]}, kT0, std::nullopt};
  std::size_t rows = 0;
  for (auto _ : state) {
    auto result = (*history)->Samples(query);
    rows = result ? result->front().timesMs.size() : 0;
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = double(rows);
  state.counters["budget_us"] = 50000;
  history->reset();
  RemoveHistory(path);
}
BENCHMARK(HistoryQueryOneFieldOver30Days)->Unit(benchmark::kMillisecond);

}  // namespace

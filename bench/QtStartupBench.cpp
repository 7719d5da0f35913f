// The Qt sheet against a bare Qt program, side by side in one run: process start to the first
// painted window, and resident memory once every tab has been shown. Each round starts both
// programs (bench/qt/), alternating which goes first; the figures are the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/Process.h"
#include "qt/MonotonicNs.h"

namespace {

struct Startup {
  double ms = 0;     // process start to the first painted window
  double rssMb = 0;  // resident memory with every tab shown
};

// Starts argv with its standard output on a pipe and reads what it reports (bench/qt/Probe.h).
std::optional<Startup> Measure(std::vector<std::string> args) {
  kz3::SpawnOptions options;
  options.argv = std::move(args);
  options.out = kz3::ChildStream::Pipe();
  const std::int64_t start = kz3bench::MonotonicNs();
  kz3::Result<kz3::Process> process = kz3::Process::Spawn(std::move(options));
  if (!process) return std::nullopt;
  std::string report, errors;
  const auto deadline = kz3::Process::Clock::now() + std::chrono::seconds(60);
  while (process->ReadOutput(report, errors, deadline)) {
  }
  const std::optional<kz3::Ended> ended = process->Wait(std::chrono::seconds(10));
  if (!ended || !ended->Exited(0)) return std::nullopt;

  std::istringstream lines(report);
  std::optional<std::int64_t> painted;
  std::optional<long> rssKb;
  for (std::string key; lines >> key;) {
    if (key == "painted")
      painted.emplace(), lines >> *painted;
    else if (key == "rss_kb")
      rssKb.emplace(), lines >> *rssKb;
  }
  if (!painted || !rssKb) return std::nullopt;
  return Startup{static_cast<double>(*painted - start) / 1e6, static_cast<double>(*rssKb) / 1024};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void QtSheetAgainstBareTabs(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);     // the same for both, with or without a display
  char runtime[] = "/tmp/kz3-bench-XDG-XXXXXX";  // where Qt wants one; without, it warns
  const bool ownRuntime = !getenv("XDG_RUNTIME_DIR") && mkdtemp(runtime);
  if (ownRuntime) setenv("XDG_RUNTIME_DIR", runtime, 1);
  std::vector<double> sheetMs, bareMs, sheetMb, bareMb;
  bool sheetFirst = true;
  for (auto _ : state) {
    std::optional<Startup> sheet, bare;
    if (sheetFirst) sheet = Measure({KZ3_SHEET_STARTUP, KZ3_MODULE_PATH});
    bare = Measure({KZ3_BARE_TABS});
    if (!sheetFirst) sheet = Measure({KZ3_SHEET_STARTUP, KZ3_MODULE_PATH});
    sheetFirst = !sheetFirst;
    if (!sheet || !bare) {
      state.SkipWithError("a start-up program failed or reported nothing");
      break;
    }
    state.SetIterationTime(sheet->ms / 1000);
    sheetMs.push_back(sheet->ms);
    bareMs.push_back(bare->ms);
    sheetMb.push_back(sheet->rssMb);
    bareMb.push_back(bare->rssMb);
  }
  if (ownRuntime) {
    unsetenv("XDG_RUNTIME_DIR");
    rmdir(runtime);
  }
  auto& c = state.counters;
  c["sheet_ms"] = Median(sheetMs);
  c["bare_ms"] = Median(bareMs);
  c["time_ratio"] = c["sheet_ms"] / c["bare_ms"];
  c["sheet_MB"] = Median(sheetMb);
  c["bare_MB"] = Median(bareMb);
  c["memory_ratio"] = c["sheet_MB"] / c["bare_MB"];
  c["budget_ratio"] = 1.5;
}
BENCHMARK(QtSheetAgainstBareTabs)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

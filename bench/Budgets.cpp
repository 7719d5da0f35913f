// kz3_bench's main: the console table, then every figure that has a budget against it, "within"
// or "OVER"; exits 1 when any budget fails or a benchmark could not run. A budget is a counter of
// the benchmark:
//   budget_us     the time per iteration, the larger of wall and CPU, in microseconds
//   budget_ratio  each *_ratio counter (the figure over its peer's, measured in the same run)
//   budget_max_X  the counter X, at most this
//   budget_min_X  the counter X, at least this (throughputs)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class BudgetReporter : public benchmark::ConsoleReporter {
 public:
  BudgetReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      if (run.error_occurred) {
        // A benchmark that could not measure has no figure to be within its budget.
        ++over_;
        verdicts_.push_back("  ERROR  " + run.benchmark_name() + ": " + run.error_message);
        continue;
      }
      const auto& counters = run.counters;
      if (auto budget = counters.find("budget_us"); budget != counters.end()) {
        const double perSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
        const double us =
            std::max(run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()) * 1e6 / perSecond;
        Check(run.benchmark_name(), "time", us, budget->second.value, " us");
      }
      if (auto budget = counters.find("budget_ratio"); budget != counters.end()) {
        for (const auto& [name, counter] : counters)
          if (name.size() > 6 && name.ends_with("_ratio") && name != "budget_ratio")
            Check(run.benchmark_name(), name, counter.value, budget->second.value, "x");
      }
      for (const auto& [name, budget] : counters) {
        for (const bool atMost : {true, false}) {
          const std::string prefix = atMost ? "budget_max_" : "budget_min_";
          if (!name.starts_with(prefix)) continue;
          const auto figure = counters.find(name.substr(prefix.size()));
          if (figure == counters.end()) continue;
          Check(run.benchmark_name(), figure->first, figure->second.value, budget.value, "",
                atMost);
        }
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nBudgets:\n");
    for (const std::string& line : verdicts_) std::printf("%s\n", line.c_str());
    if (verdicts_.empty()) std::printf("  (no benchmark with a budget ran)\n");
  }

  bool AllWithin() const { return over_ == 0; }

 private:
  void Check(const std::string& benchmark, const std::string& what, double figure, double budget,
             const char* unit, bool atMost = true) {
    const bool within = atMost ? figure <= budget : figure >= budget;
    if (!within) ++over_;
    char line[256];
    std::snprintf(line, sizeof line, "  %-6s %s %s: %.5g%s, budget %s %.5g%s",
                  within ? "within" : "OVER", benchmark.c_str(), what.c_str(), figure, unit,
                  atMost ? "at most" : "at least", budget, unit);
    verdicts_.push_back(line);
  }

  std::vector<std::string> verdicts_;
  int over_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  BudgetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.AllWithin() ? 0 : 1;
}

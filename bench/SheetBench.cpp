// The sheet against the simulated node, headless: the first display of all nineteen tabs, one
// round of every page's timer, and a Write on every page that has one.
#include <benchmark/benchmark.h>

#include "SheetOnNode.h"
#include "node/SimulatedNode.h"
#include "ui/Input.h"
#include "ui/MessageLoop.h"

namespace {

// The sheet over the simulated node.
struct SheetOnNode {
  kz3::SimulatedNode node;
  kz3::SimulatedNodeLink link{node};
  kz3bench::SheetOnLink sheet{link};
  static void ShowEveryTab(CSheet& sheet) { kz3bench::SheetOnLink::ShowEveryTab(sheet); }
};

void FirstDisplayOfAllTabs(benchmark::State& state) {
  SheetOnNode fixture;
  for (auto _ : state) {
    kz3bench::SheetOnLink::FirstDisplay();
  }
  state.counters["budget_us"] = 2000;
}
BENCHMARK(FirstDisplayOfAllTabs)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void TimerRoundOfAllPages(benchmark::State& state) {
  SheetOnNode fixture;
  CSheet sheet("KZ3", nullptr, 0);
  sheet.Create();
  SheetOnNode::ShowEveryTab(sheet);
  for (auto _ : state) {
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      MessageLoop::HandlerScope handler;
      sheet.GetPage(i)->DispatchTimer(kLiveTimer);
    }
  }
  state.counters["budget_us"] = 100;
  sheet.DestroyWindow();
}
BENCHMARK(TimerRoundOfAllPages)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void WriteOnEveryPage(benchmark::State& state) {
  SheetOnNode fixture;
  CSheet sheet("KZ3", nullptr, 0);
  sheet.Create();
  SheetOnNode::ShowEveryTab(sheet);
  for (auto _ : state) {
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      // Running hours' reset sleeps 20 s on the virtual clock: Write there is the command pulse.
      if (Window* write = ::GetDlgItem(sheet.GetPage(i)->m_hWnd, IDC_WRITE)) UserClick(write);
    }
  }
  sheet.DestroyWindow();
}
BENCHMARK(WriteOnEveryPage)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

#pragma once
// What both start-up programs report to the benchmark, the same way, on standard output:
//   painted NS   CLOCK_MONOTONIC when the window had been painted for the first time
//   rss_kb N     resident memory once every tab has been shown
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <string>

#include "MonotonicNs.h"

namespace kz3bench {

// Runs the event loop until window has had its first paint event handled, then reports the time.
inline void ReportFirstPaint(QWidget& window) {
  struct PaintSeen : QObject {
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) seen = true;
      return false;
    }
  } filter;
  window.installEventFilter(&filter);
  while (!filter.seen) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QApplication::processEvents();  // the rest of the paint the filter saw begin
  window.removeEventFilter(&filter);
  std::printf("painted %lld\n", static_cast<long long>(MonotonicNs()));
  std::fflush(stdout);
}

inline void ReportResident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) std::printf("rss_kb %ld\n", std::stol(line.substr(6)));
  std::fflush(stdout);
}

}  // namespace kz3bench

/*
 * Fills one constant table with captureless lambdas that pass calls on to the desktop library, so
 * that a caller who has looked up a single symbol reaches the rest through plain function
 * pointers.
 */
#include "host/desktop/DesktopEntries.h"

#include <memory>

#include "qt/Desktop.h"
#include "qt/TrendChart.h"

extern "C" const kz3qt::DesktopEntries* kz3qt_desktop_entries() {
  using namespace kz3qt;
  static const DesktopEntries entries{
      [](int argc, char** argv, std::string& why) {
        // The caller owns the raw pointer, null on failure, until it hands it to finish.
        return Desktop::Start(argc, argv, why).release();
      },
      [](Desktop* desktop) { delete desktop; },
      [](Desktop& desktop) -> Backend& { return desktop.WindowBackend(); },
      [](Desktop& desktop, HostWindowModel& model) { return desktop.RunHostWindow(model); },
      [](const std::function<void()>& call, std::int64_t timeoutMs) {
        RunBlockingCall(call, timeoutMs);
      },
      [](const std::string& dir, HostWindowModel& model, double scale) {
        return RenderScreenshots(dir, model, scale);
      },
      [](const TrendTable& table, std::string& png) { return RenderTrendPng(table, png); },
  };
  return &entries;
}

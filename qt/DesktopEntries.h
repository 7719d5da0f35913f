#pragma once
// The desktop library's entry points as one table. kz3-host does not link this library: it loads
// it the first time a window or a picture is asked for, so that its other runs (a batch starts it
// once per node) start without Qt's libraries.
#include <cstdint>
#include <functional>
#include <string>

#include "qt/Desktop.h"
#include "qt/TrendModel.h"

namespace kz3qt {

struct DesktopEntries {
  // Desktop::Start; the desktop is ended with finish.
  Desktop* (*start)(int argc, char** argv, std::string& why);
  void (*finish)(Desktop* desktop);
  Backend& (*windowBackend)(Desktop& desktop);
  int (*runHostWindow)(Desktop& desktop, HostWindowModel& model);
  void (*runBlockingCall)(const std::function<void()>& call, std::int64_t timeoutMs);
  ScreenshotResult (*renderScreenshots)(const std::string& dir, HostWindowModel& model,
                                        double scale);
  std::string (*renderTrendPng)(const TrendTable& table, const std::string& path);
};

}  // namespace kz3qt

// The one symbol looked up by name.
extern "C" const kz3qt::DesktopEntries* kz3qt_desktop_entries();

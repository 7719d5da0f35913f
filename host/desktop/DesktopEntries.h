#pragma once
// The desktop library's entry points as one table. kz3-host does not link that library: it loads
// it the first time a window or a picture is asked for, so that its other runs (a batch starts it
// once per node) start without Qt's libraries. The library includes this table from here.
#include <cstdint>
#include <functional>
#include <string>

#include "host/desktop/HostWindowModel.h"

class Backend;

namespace kz3qt {

class Desktop;  // the Qt application and its window backend, the library's own

struct DesktopEntries {
  // Desktop::Start; the desktop is ended with finish.
  Desktop* (*start)(int argc, char** argv, std::string& why);
  void (*finish)(Desktop* desktop);
  Backend& (*windowBackend)(Desktop& desktop);
  int (*runHostWindow)(Desktop& desktop, HostWindowModel& model);
  void (*runBlockingCall)(const std::function<void()>& call, std::int64_t timeoutMs);
  ScreenshotResult (*renderScreenshots)(const std::string& dir, HostWindowModel& model,
                                        double scale);
  // The chart of table as PNG bytes in png; "" or one line saying why not.
  std::string (*renderTrendPng)(const TrendTable& table, std::string& png);
};

}  // namespace kz3qt

// The one symbol looked up by name.
extern "C" const kz3qt::DesktopEntries* kz3qt_desktop_entries();

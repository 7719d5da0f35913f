#pragma once
// What the host calls to show itself and the plug-in's windows on a desktop, or to render them to
// PNG files without one. Nothing of Qt shows through here: the host stays free of it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/desktop/HostWindowModel.h"
#include "ui/Backend.h"
#include "ui/Gdi.h"

namespace kz3qt {

// The status line: "No host call failed", or "3 host calls failed; last: write of value 20,
// status -1 (0xFFFFFFFF)".
std::string DescribeFailures(const HostCallFailures& failures);

// Runs call on a thread of its own while this thread waits for it: a call that takes longer
// than noteAfterMs covers the windows with the note of a blocking wait (qt/BusyWait), counting
// down to timeoutMs, so that they never look dead while, say, the network is slow. The call
// must touch nothing of Qt.
void RunBlockingCall(const std::function<void()>& call, std::int64_t timeoutMs,
                     std::int64_t noteAfterMs = 300);

// Whether a window can be shown: a display is there, or QT_QPA_PLATFORM names a platform.
bool DesktopAvailable();

// The desktop for one run of the host: the Qt application and the backend that shows the
// platform's windows in it.
class Desktop {
  struct State;

 public:
  // nullptr, with why saying what is missing, when no window can be shown. Qt's own options
  // (-platform ...) are taken from argv.
  static std::unique_ptr<Desktop> Start(int argc, char** argv, std::string& why);
  explicit Desktop(std::unique_ptr<State> state);  // made by Start
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Install it (SetBackend) while the plug-in's windows are to show: its RunModal shows the sheet
  // or dialog as a window and returns when the user has closed it.
  Backend& WindowBackend();
  // Shows the host window until the user closes it, with WindowBackend installed meanwhile.
  int RunHostWindow(HostWindowModel& model);

 private:
  std::unique_ptr<State> state_;
};

// Desktop::Start and RunHostWindow in one: 0, or 2 (with one line on stderr) when no window can
// be shown.
int RunDesktop(HostWindowModel& model);

// Renders the host window, the About box and every tab of the sheet to PNG files in dir (made
// when missing), named like "01-Node information.png"; uses the offscreen platform unless a Qt
// application already runs. scale is the pictures' device pixel ratio (2: every window at twice
// its size, as on a screen scaled by 2); 0 takes the ratio in force (QT_SCALE_FACTOR).
ScreenshotResult RenderScreenshots(const std::string& dir, HostWindowModel& model,
                                   double scale = 0);

// "07-Night light - Near zone.png" for tab index 6.
std::string TabFileName(int index, const std::string& caption);

}  // namespace kz3qt

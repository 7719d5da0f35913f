#pragma once
// What the host calls to show itself and the plug-in's windows on a desktop, or to render them to
// PNG files without one. Nothing of Qt shows through here: the host stays free of it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qt/NodeListModel.h"
#include "qt/SnapshotModel.h"
#include "qt/TrendModel.h"
#include "ui/Backend.h"
#include "ui/Gdi.h"

namespace kz3qt {

// A host call of the plug-in that failed.
struct FailedHostCall {
  enum class Kind { kReadValue, kReadNodeName, kWriteValue };
  Kind kind = Kind::kReadValue;
  int index = -1;  // -1 for the node name
  std::int32_t status = 0;
};

struct HostCallFailures {
  int count = 0;
  std::optional<FailedHostCall> last;
};

// The status line: "No host call failed", or "3 host calls failed; last: write of value 20,
// status -1 (0xFFFFFFFF)".
std::string DescribeFailures(const HostCallFailures& failures);

// What the host window shows and does; the host fills it in.
struct HostWindowModel {
  std::string nodeName;
  std::string programId;  // "93 4B 5A 33 5F 31 45 2E"
  std::string module;     // the plug-in serving the node (its path), optional
  std::string nodeUrl;    // "sim" or "modbus://HOST:PORT/UNIT"; not shown when empty
  // The control's Properties verb and its About box; each returns when its window has closed.
  std::function<void()> runProperties;
  std::function<void()> runAbout;
  // The control's drawing of itself in its site (its OnDraw, through the host): dc is a memory
  // context holding the site's picture, filled with the site's background; bounds is the whole
  // site. False when nothing was drawn.
  std::function<bool(HDC dc, const RECT& bounds)> drawControl;
  // The host calls that failed so far (the plug-in reports none itself).
  std::function<HostCallFailures()> failures;
  // The state of the link to the node: "connected", "not reachable (last status: ...)".
  std::function<std::string()> linkState;
  // A list of nodes beside this one; the window shows none when the host gives no functions.
  NodeListModel nodeList;
  // Snapshots of this node; the Node menu offers none when the host gives no functions.
  SnapshotModel snapshot;
  // Trends of this node's live values; the Node menu offers none when the host gives no run.
  TrendModel trend;
};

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
struct ScreenshotResult {
  bool ok = false;
  std::vector<std::string> files;  // full paths, in the order written
  std::string error;               // what went wrong when not ok
};
ScreenshotResult RenderScreenshots(const std::string& dir, HostWindowModel& model,
                                   double scale = 0);

// "07-Night light - Near zone.png" for tab index 6.
std::string TabFileName(int index, const std::string& caption);

}  // namespace kz3qt

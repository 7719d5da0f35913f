// The desktop front end: a backend that shows the platform's windows on a display and feeds the
// user's input back in. "kz3-host open" uses it when this build has one and a display is there;
// otherwise the sheet runs in the terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/Backend.h"

namespace kz3 {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Installed as the current backend for as long as the sheet is open; its RunModal shows the
  // sheet as a window and returns when the user closed it.
  virtual Backend& WindowBackend() = 0;
};

// The front end of this build, or nullptr with why saying what is missing (no front end built
// in, no display).
std::unique_ptr<FrontEnd> MakeFrontEnd(int& argc, char** argv, std::string& why);

class HostSession;
class Trace;

#if defined(KZ3_HOST_QT)
// The Qt desktop (qt/, loaded on demand) as a front end, in builds that have it.
std::unique_ptr<FrontEnd> MakeQtFrontEnd(int& argc, char** argv, std::string& why);
#endif

// The host's own window around the node and its control, until the user closes it: the node,
// the control drawn in its site, Properties, About, and a count of the host calls that failed.
// With historyPath, the node list shows the active alarms of the monitor's history there.
// Returns the exit status.
int RunHostWindow(FrontEnd& frontEnd, HostSession& session, Trace* trace,
                  const std::string& historyPath = {});

// Renders every tab, the About box and the host window to PNG files in dir, on the offscreen
// platform, at scale (a device pixel ratio; 0: the one in force). False, with error saying why,
// when this build cannot (no front end built in).
bool RenderScreenshots(const std::string& dir, double scale, HostSession& session,
                       std::vector<std::string>& files, std::string& error);

}  // namespace kz3

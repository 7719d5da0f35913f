#pragma once
// What the host window shows and does, as the host hands it to the desktop library: data and
// functions, nothing of Qt, so the host builds it without the library and the library includes
// it from here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/desktop/HistoryModel.h"
#include "host/fleet/NodeListModel.h"
#include "host/snapshot/SnapshotModel.h"
#include "host/trend/TrendModel.h"
#include "ui/Gdi.h"

namespace kz3qt {

// What the host window shows and does; the host fills it in.
// Runs act with the snapshot and trend functions of the node of url, on a session of its own
// that ends when act returns: "" or why the node cannot be had.
using NodeToolsRunner = std::function<std::string(
    const std::string& url, const std::function<void(SnapshotModel&, TrendModel&)>& act)>;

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
  // The monitor's history: the node list's alarms, stored trends. The menus offer none when the
  // host gives no functions; historyPath (open --history) is opened at the start.
  HistoryModel history;
  std::string historyPath;
  // The Node menu on another node (a row of the node list); without it, on this node only.
  NodeToolsRunner onNode;
  // Writes bytes (a picture) as the file path, whole or not at all: "" or one line saying why.
  // Without it the library writes the file itself.
  std::function<std::string(const std::string& path, const std::string& bytes)> writeFile;
};

// What rendering the windows to PNG files gave.
struct ScreenshotResult {
  bool ok = false;
  std::vector<std::string> files;  // full paths, in the order written
  std::string error;               // what went wrong when not ok
};

}  // namespace kz3qt

namespace kz3 {

class HostSession;

// HostWindowModel::onNode for the window of session: its own node on session, any other on a
// session found through the same registry, its calls run through runner.
kz3qt::NodeToolsRunner MakeOnNode(HostSession& session, BlockingCallRunner runner);

}  // namespace kz3

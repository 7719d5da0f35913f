#pragma once
// The host window's node list: what the host does for it, free of Qt. The desktop shows the rows;
// every function but openNode runs on a worker thread and progress may be called from several
// threads.
#include <functional>
#include <string>
#include <vector>

namespace kz3qt {

struct NodeRow {
  std::string url;  // modbus://HOST:PORT/UNIT
  std::string label;
  int unit = 0;
  std::string name;       // as the node gave it; empty when it did not answer
  std::string programId;  // "93 4B 5A 33 5F 31 45 2E"; empty when it did not answer
  bool reachable = false;
};

using NodeProgress = std::function<void(int done, int total)>;

struct NodeListModel {
  // Every node of a list file, each asked for its name and program identifier; error says why
  // the file cannot be used.
  std::function<std::vector<NodeRow>(const std::string& path, const NodeProgress& progress,
                                     std::string& error)>
      loadList;
  // The units of server ("modbus://HOST[:PORT]") first..last that answered.
  std::function<std::vector<NodeRow>(const std::string& server, int first, int last,
                                     const NodeProgress& progress, std::string& error)>
      scan;
  // Opens the plug-in's sheet on the node and returns when it has closed: empty, or why not.
  // Runs on the UI thread.
  std::function<std::string(const std::string& url)> openNode;
  // The registry the host finds plug-ins in, remembered with the list.
  std::string registry;
};

}  // namespace kz3qt

namespace kz3 {

// Runs one blocking call of a link and returns when it is done (the desktop's busy note).
using BlockingCallRunner = std::function<void(const std::function<void()>& call, int timeoutMs)>;

// The node list in host terms: list files read with NodeList, nodes asked as scan asks them, and
// the sheet opened on a node through a session of its own. Sessions find plug-ins through
// registryPath (registryHint as in HostSession) and wait timeoutMs for each request to a node;
// openNode's calls run through runner so that the window stays live.
kz3qt::NodeListModel MakeNodeListModel(const std::string& registryPath,
                                       const std::string& registryHint, int timeoutMs,
                                       BlockingCallRunner runner);

}  // namespace kz3

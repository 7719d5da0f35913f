#pragma once
// The host window's node list: what the host does for it. Every function but openNode runs on a
// worker thread and touches nothing of Qt; progress may be called from several threads.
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

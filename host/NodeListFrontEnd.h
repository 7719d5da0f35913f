#pragma once
// What the host window's node list does, in host terms: list files read with NodeList, nodes
// asked as scan asks them, and the sheet opened on a node through a session of its own.
#include <string>

#include "qt/NodeListModel.h"

namespace kz3 {

// Sessions find plug-ins through registryPath (registryHint as in HostSession) and wait
// timeoutMs for each request to a node.
kz3qt::NodeListModel MakeNodeListModel(const std::string& registryPath,
                                       const std::string& registryHint, int timeoutMs);

}  // namespace kz3

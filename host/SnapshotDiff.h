// "snapshot diff": two snapshots (or nodes) compared as the sheet shows them, by running the
// plug-in on a simulated node loaded with each side's settings.
#pragma once

#include <ostream>
#include <string>

#include "host/HostSession.h"

namespace kz3 {

struct DiffRequest {
  std::string a, b;  // each a snapshot file, "sim" or a modbus:// URL
  std::string registryPath;
  std::string registryHint;
  NodeOptions options;  // --module and --timeout (for a side that is a node)
};

// Exit 0 when equal, 1 when they differ, 2 when a side cannot be had or decoded.
int DiffSnapshots(const DiffRequest& request, std::ostream& out, std::ostream& err);

}  // namespace kz3

// "snapshot diff": two snapshots (or nodes) compared as the sheet shows them, by running the
// plug-in on a simulated node loaded with each side's settings.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "host/session/HostSession.h"
#include "host/script/SheetFields.h"
#include "host/snapshot/Snapshot.h"

namespace kz3 {

struct DiffRequest {
  std::string a, b;  // each a snapshot file, "sim" or a modbus:// URL
  std::string registryPath;
  std::string registryHint;
  NodeOptions options;  // --module and --timeout (for a side that is a node)
};

// One difference: a control as the sheet shows it (texts quoted), or a byte no page shows (page
// empty, label "value N offset M", texts in hex).
struct DiffRow {
  std::string page, label, a, b;
};

// The differences in rows: exit as below, with one line in error on 2.
int DiffSnapshots(const DiffRequest& request, std::vector<DiffRow>& rows, std::string& error);
// The same of two snapshots at hand (request.a and request.b unused).
int DiffSnapshots(const DiffRequest& request, const Snapshot& a, const Snapshot& b,
                  std::vector<DiffRow>& rows, std::string& error);

// Exit 0 when equal, 1 when they differ, 2 when a side cannot be had or decoded.
int DiffSnapshots(const DiffRequest& request, std::ostream& out, std::ostream& err);

}  // namespace kz3

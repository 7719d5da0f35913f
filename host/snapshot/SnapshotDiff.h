// "snapshot diff": two snapshots (or nodes) compared as the sheet shows them, by running the
// plug-in on a simulated node loaded with each side's settings.
#pragma once

#include <string>
#include <vector>

#include "common/Result.h"
#include "host/sheet/SheetFields.h"
#include "host/session/HostSession.h"
#include "host/snapshot/Snapshot.h"

namespace kz3 {

struct DiffRequest {
  std::string a, b;  // each a snapshot file, "sim" or a modbus:// URL
  std::string registryPath;
  std::string registryHint;
  NodeOptions options;  // --module and --timeout (for a side that is a node)
};

// One difference: a control as the sheet shows it (texts quoted, its unit as the page shows it),
// or a byte no page shows (page empty, label "value N offset M", texts in hex).
struct DiffRow {
  std::string page, label, a, b;
  std::string unit;
};

struct DiffResult {
  std::vector<DiffRow> rows;  // none when the two read the same
};

// The differences of request.a and request.b; an error (exit 2) when a side cannot be had or
// decoded.
Result<DiffResult> DiffSnapshots(const DiffRequest& request);
// The same of two snapshots at hand (request.a and request.b unused).
Result<DiffResult> DiffSnapshots(const DiffRequest& request, const Snapshot& a, const Snapshot& b);

// What a restore of snapshot changed on the node (on a dry run: would change), as the sheet shows
// it: the node's settings before against the same with every value written (would be) put in.
Result<DiffResult> RestoreChanges(const DiffRequest& request, const Snapshot& snapshot,
                                  const RestoreResult& restored);

// A row as one line: PAGE: LABEL: "A" -> "B".
std::string DiffLine(const DiffRow& row);

}  // namespace kz3

// What get, set, compare and set-clock share: the fields by name, found on a simulated node's
// sheet (the same words whatever a node shows), and the choice of one node or a list.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "common/Result.h"
#include "host/cli/Cli.h"
#include "host/cli/Printer.h"
#include "host/fleet/Batch.h"
#include "host/jobs/NodeWork.h"
#include "host/sheet/FieldAccess.h"

namespace kz3 {

// A session on a simulated node of its own, with the line's plug-in options.
NodeOptions SimulatedNodeOptions(const CommandLine& cl);

// Every field of the sheet, read off a simulated node.
Result<std::vector<FieldInfo>> SimulatedFields(const CommandLine& cl, const Invocation& run);


// --list-fields: one field a line, its name, its unit and whether set can write it, apart by tabs.
int PrintFieldList(const CommandLine& cl, const Invocation& run);

// --nodes and its options, or --node alone: empty or one line.
std::string CheckOneOrMany(const CommandLine& cl);

// The batch of a field command: job on every node. Its outcome in outcome, the command's own
// report columns after batch's; the batch's exit status.
int RunFieldBatch(const CommandLine& cl, const NodeJob& job, Invocation& run,
                  BatchOutcome& outcome, const std::vector<ReportColumn>& columns = {});

}  // namespace kz3

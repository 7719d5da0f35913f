// Each command's work for one node, as `--node URL` runs it and as a worker runs a node job
// (NodeJobs.cpp). With run.jobReport set, what happened to the node is gathered there.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/Result.h"
#include "host/cli/Cli.h"
#include "host/cli/FieldPrinter.h"
#include "host/sheet/FieldAccess.h"

namespace kz3 {

// get: the fields (full names) read into row.
int GetOne(const CommandLine& cl, Invocation& run, const std::vector<std::string>& names,
           FieldRow& row);
// set: what each field will show is found on a simulated node holding this node's own settings,
// since a page may take a value or not by its other fields (a level only with its output on, a
// calendar's start before its stop).
int SetOne(const CommandLine& cl, Invocation& run, const std::vector<FieldInfo>& fields,
           const std::vector<FieldAssignment>& assignments);
// FIELD, VALUE each, FIELD full or short; the checks of CheckAssignments.
Result<std::vector<FieldAssignment>> Assignments(
    const std::vector<FieldInfo>& fields,
    const std::vector<std::pair<std::string, std::string>>& given);
// snapshot save|restore FILE (cl.argument, cl.files[0]).
int SnapshotOne(const CommandLine& cl, Invocation& run);
// compare FILE: 0 the same, 1 differs (each difference in the report), 2 not compared.
int CompareOne(const CommandLine& cl, Invocation& run, const std::vector<std::string>& names);
// set-clock.
int ClockOne(const CommandLine& cl, Invocation& run);
// script FILE.
int ScriptOne(const CommandLine& cl, Invocation& run);

}  // namespace kz3

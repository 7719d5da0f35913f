// What batch and snapshot --nodes share: the request every node's child is given.
#pragma once

#include <ostream>

#include "host/cli/Cli.h"
#include "host/fleet/Batch.h"
#include "host/jobs/JobContext.h"

namespace kz3 {

// The request from --nodes, its job given what every node's run is given (JobBase); false after
// one line on err when the list cannot be used.
bool ManyNodeRequest(const CommandLine& cl, BatchRequest& request, std::ostream& err);
// A job with the line's --registry, --timeout and --module, as every node's run is given them.
NodeJob JobBase(const CommandLine& cl);
// The job of a command given one node (--node, --state): kind on that node, with the line's
// file, trace, --dry-run, --as-shown and --force.
NodeJob NodeJobOf(const CommandLine& cl, NodeJob::Kind kind, const std::string& file = {});
// What the job's work runs with: the command's streams and registry; no report gathered.
JobContext ContextOf(const Invocation& run);

}  // namespace kz3

/*
 * Translates the parsed command line into the jobs and batch requests that do the work. JobBase
 * carries what every job takes from the line; NodeJobOf adds the single node and its file, while
 * ManyNodeRequest adds the list and the pool's limits.
 */
#include "host/cli/FleetRun.h"

#include <unistd.h>

#include "host/cli/CommonOptions.h"
#include "host/fleet/NodeList.h"

namespace kz3 {

NodeJob JobBase(const CommandLine& cl) {
  NodeJob job;
  job.registry = cl.registry;
  job.modulePath = cl.node.modulePath;
  job.timeoutMs = cl.node.timeoutMs;
  return job;
}

NodeJob NodeJobOf(const CommandLine& cl, NodeJob::Kind kind, const std::string& file) {
  NodeJob job = JobBase(cl);
  job.kind = kind;
  job.url = cl.node.url;
  job.statePath = cl.node.statePath;
  job.file = file;
  job.trace = cl.trace.value_or("");
  job.dryRun = cl.dryRun;
  job.asShown = cl.set.asShown;
  job.replace = cl.force;
  return job;
}

JobContext ContextOf(const Invocation& run) {
  return {run.out, run.err, run.registryPath, run.registryHint};
}

// On a list that cannot be loaded it prints the error and leaves request untouched. On success it
// replaces request.job, so callers set kind, file and fields afterwards. Jobs of 0 becomes 4.
bool ManyNodeRequest(const CommandLine& cl, BatchRequest& request, std::ostream& err) {
  NodeList list = LoadNodes(cl.many.nodes);
  if (!list.error.empty()) {
    err << "kz3-host: " << list.error << "\n";
    return false;
  }
  for (const std::string& note : list.notes) err << "kz3-host: " << note << "\n";
  request.nodes = std::move(list.nodes);
  request.job = JobBase(cl);
  request.jobs = cl.many.jobs ? cl.many.jobs : 4;
  request.perGateway = cl.many.perGateway;
  request.nodeTimeoutS = cl.many.nodeTimeoutS;
  request.traceDir = cl.batch.traceDir;
  request.reportPath = cl.many.report;
  request.reportExisting = OutputExisting(cl);
  request.progressBar = ::isatty(STDOUT_FILENO) == 1;
  return true;
}

}  // namespace kz3

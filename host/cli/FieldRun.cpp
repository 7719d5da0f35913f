/*
 * Joins the command line to the field functions that work on a NodeJob and a JobContext, and holds
 * the checks and the batch start that the field commands share. CheckOneOrMany is meant for the
 * parsed line, before a run; RunFieldBatch then builds the request and hands it to RunBatch.
 */
#include "host/cli/FieldRun.h"

#include "host/cli/CommonOptions.h"
#include "host/cli/FleetRun.h"
#include "host/cli/Printer.h"

namespace kz3 {

NodeOptions SimulatedNodeOptions(const CommandLine& cl) {
  return SimulatedOptionsOf(JobBase(cl));
}

Result<std::vector<FieldInfo>> SimulatedFields(const CommandLine& cl, const Invocation& run) {
  return SimulatedFields(JobBase(cl), ContextOf(run));
}

int PrintFieldList(const CommandLine& cl, const Invocation& run) {
  const Result<std::vector<FieldInfo>> fields = SimulatedFields(cl, run);
  if (!fields) return PrintError(fields.Failure(), run.err);
  // Whether set (and the monitor's commands) can write it: a field of a page with a Write that
  // the node does not fill itself.
  for (const FieldInfo& f : *fields)
    run.out << f.name << "\t" << f.unit << "\t" << (f.writable && !f.live ? "writable" : "read-only")
            << "\n";
  return kExitOk;
}

std::string CheckOneOrMany(const CommandLine& cl) {
  if (std::string error = CheckNode(cl); !error.empty()) return error;
  if (cl.many.nodes.empty()) {
    // Options are noticed by differing from their defaults, so jobs 0 stands for no -j.
    if (!cl.many.report.empty() || cl.many.jobs || cl.many.nodeTimeoutS != ManyNodes{}.nodeTimeoutS)
      return "-j, --report and --node-timeout are for --nodes";
    return {};
  }
  if (cl.node.statePath || cl.node.url != "sim") return "--nodes takes no --node or --state";
  return CheckReport(cl.many.report);
}

int RunFieldBatch(const CommandLine& cl, const NodeJob& job, Invocation& run,
                  BatchOutcome& outcome, const std::vector<ReportColumn>& columns) {
  BatchRequest request;
  if (!ManyNodeRequest(cl, request, run.err)) return kExitUsage;
  // ManyNodeRequest has put the line's registry, plug-in and timeout in request.job. They are
  // saved here and put back after the caller's job overwrites it, so these three come from the
  // line and the rest from job.
  const NodeJob base = request.job;
  request.job = job;
  request.job.registry = base.registry;
  request.job.modulePath = base.modulePath;
  request.job.timeoutMs = base.timeoutMs;
  return RunBatch(request, run.out, run.err, &outcome, columns);
}

}  // namespace kz3

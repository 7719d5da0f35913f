// A node's clock set from this machine's time through the "Set time / date" page, its drift
// before told.
#include "host/jobs/JobRecorder.h"
#include "host/jobs/NodeWork.h"
#include "host/sheet/NodeClock.h"

namespace kz3 {
namespace {

// "node clock 2024-03-04 09:00:00, drift -2 d 00:00:00 (-172800 s); set, reads 0 s off now".
std::string ClockLine(const ClockOutcome& c, bool dryRun) {
  std::string line = "node clock " + (c.nodeBefore.empty() ? "unread" : c.nodeBefore);
  if (c.driftS) line += ", drift " + DriftText(*c.driftS);
  if (dryRun || !c.error.empty()) return line;
  line += "; set";
  if (c.driftAfterS) line += ", reads " + DriftText(*c.driftAfterS) + " off now";
  return line;
}

}  // namespace

int ClockOne(const NodeJob& job, JobContext& run) {
  JobRecorder child(run.report, run.err);
  HostSession session(run.registryPath, run.registryHint, NodeOptionsOf(job));
  child.Watch(session);
  if (!session.Ok()) {
    child.Err() << "kz3-host: " << session.Error() << "\n";
    return child.Finish(kExitUsage);
  }
  const ClockOutcome outcome = SetNodeClock(session, job.dryRun);
  JobReport& report = child.Report();
  report.writes = outcome.writes;
  report.failedCalls = outcome.failedCalls;
  report.driftS = outcome.driftS;
  report.changes = {ClockLine(outcome, job.dryRun)};
  run.out << report.changes[0] << "\n";
  if (!outcome.error.empty()) {
    child.Err() << "kz3-host: " << outcome.error << "\n";
    return child.Finish(kExitFailed);
  }
  return child.Finish(kExitOk);
}

}  // namespace kz3

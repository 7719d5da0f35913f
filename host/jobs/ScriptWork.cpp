// A script file run on the virtual clock, as a user would drive the sheet.
#include "clock/Clock.h"
#include "host/jobs/JobRecorder.h"
#include "host/jobs/NodeWork.h"
#include "host/jobs/RunFiles.h"
#include "host/script/ScriptRunner.h"

namespace kz3 {

int ScriptOne(const NodeJob& job, JobContext& run) {
  JobRecorder child(run.report, run.err);  // a node job's report of what follows
  std::ostream& err = child.Err();
  ParsedScript parsed;
  // The script is loaded before the session exists, so one that does not parse costs the node no
  // call. Any URL other than "sim" counts as remote.
  if (std::string error = LoadScript(job.file, job.url != "sim", parsed); !error.empty()) {
    err << error << "\n";
    return child.Finish(kExitUsage);
  }
  Clock::Instance().UseVirtual(true);
  HostSession session(run.registryPath, run.registryHint, NodeOptionsOf(job));
  // Watched before Ok is checked, so that Finish can tell an unreachable node from another failure
  // to open.
  child.Watch(session);
  if (!session.Ok()) {
    err << session.Error() << "\n";
    return child.Finish(kExitUsage);
  }
  std::optional<DescriptorStream> traceFile;
  std::optional<Trace> trace;
  if (!job.trace.empty() && !OpenTrace(job.trace, run.registryPath, session, job.statePath,
                                       job.file, traceFile, trace, err))
    return child.Finish(kExitUsage);
  ParsedScriptSource source(job.file, std::move(parsed.commands));
  int status = 0;
  {
    ScriptRunner runner(session.Node(), session.Site(), session, trace ? &*trace : nullptr, run.out,
                        err);
    status = runner.Run(source);
    // Taken while the runner still exists, since its failed step, failed calls and writes end with
    // this block.
    child.Ran(runner);
  }
  // The trace is judged before Finish, so a run whose steps passed but whose trace broke is
  // reported as failed.
  return child.Finish(WithTraceOutcome(status, job.trace, trace, err));
}

}  // namespace kz3

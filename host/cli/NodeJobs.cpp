/*
 * Carries out one node job at a time: the job becomes a command line and an invocation, the
 * function for its kind does the work, and status and report come back together in a JobEnd. Jobs
 * that name fields first get the field list, which the runner keeps between jobs, and look the
 * given names up in it. A list, name or value that fails there ends the job through Refused,
 * before the function that works on the node is called.
 */
#include "host/cli/NodeJobs.h"

#include "host/cli/FieldRun.h"
#include "host/cli/NodeRuns.h"
#include "registry/RegistryStore.h"

namespace kz3 {
namespace {

// The command line a job's work reads its options from: the job's, as typed values.
CommandLine LineOf(const NodeJob& job) {
  CommandLine cl;
  cl.registry = job.registry;
  cl.node.url = job.url;
  cl.node.timeoutMs = job.timeoutMs;
  cl.node.modulePath = job.modulePath;
  // An empty path must leave cl.trace unset, since a set one, even empty, counts as a trace asked
  // for.
  if (!job.trace.empty()) cl.trace = job.trace;
  cl.dryRun = job.dryRun;
  cl.set.asShown = job.asShown;
  // Both places hold the file because snapshot jobs later overwrite argument with their verb;
  // files[0] still names the file then.
  cl.argument = job.file;
  cl.files = {job.file};
  return cl;
}

// A job refused before its work began: nothing was asked of the node.
JobEnd Refused(const Error& error) {
  JobEnd end;
  end.status = error.exitStatus;
  end.report.message = error.message;
  return end;
}

}  // namespace

// The key is registry and module path joined by a line break, so jobs for different nodes share
// one list as long as both agree. A failure is not kept: the former list and key stay, and the
// next call tries again.
Result<std::vector<FieldInfo>> NodeJobRunner::Fields(const NodeJob& job) {
  const std::string of = job.registry.value_or("") + '\n' + job.modulePath.value_or("");
  if (!fields_ || fieldsOf_ != of) {
    Invocation run{out_, err_, 0, nullptr, ResolveRegistryPath(job.registry), ""};
    Result<std::vector<FieldInfo>> fields = SimulatedFields(LineOf(job), run);
    if (!fields) return fields.Failure();
    fields_ = std::move(*fields);
    fieldsOf_ = of;
  }
  return *fields_;
}

JobEnd NodeJobRunner::Run(const NodeJob& job) {
  JobEnd end;
  CommandLine cl = LineOf(job);
  // The invocation points into end, so end must outlive the work. A refusal returns a fresh JobEnd
  // instead of this one.
  Invocation run{out_,
                 err_,
                 0,
                 nullptr,
                 ResolveRegistryPath(job.registry),
                 job.registry ? "--registry " + *job.registry : "",
                 &end.report};
  using Kind = NodeJob::Kind;
  switch (job.kind) {
    case Kind::kScript:
      cl.command = "script";
      end.status = ScriptOne(cl, run);
      break;
    case Kind::kReadFields: {
      const Result<std::vector<FieldInfo>> fields = Fields(job);
      if (!fields) return Refused(fields.Failure());
      const Result<std::vector<std::string>> names = FullNames(*fields, job.fields);
      if (!names) return Refused(names.Failure());
      FieldRow row;
      // GetOne needs a row to fill, but it is dropped here; the caller gets what the report holds.
      end.status = GetOne(cl, run, *names, row);
      break;
    }
    case Kind::kWriteFields: {
      const Result<std::vector<FieldInfo>> fields = Fields(job);
      if (!fields) return Refused(fields.Failure());
      const Result<std::vector<FieldAssignment>> assignments =
          Assignments(*fields, job.assignments);
      if (!assignments) return Refused(assignments.Failure());
      end.status = SetOne(cl, run, *fields, *assignments);
      break;
    }
    case Kind::kSnapshotSave:
    case Kind::kSnapshotRestore:
      cl.argument = job.kind == Kind::kSnapshotSave ? "save" : "restore";
      end.status = SnapshotOne(cl, run);
      break;
    case Kind::kCompare: {
      // Left empty when the job names no fields, and then the field list is not fetched either.
      std::vector<std::string> names;
      if (!job.fields.empty()) {
        const Result<std::vector<FieldInfo>> fields = Fields(job);
        if (!fields) return Refused(fields.Failure());
        const Result<std::vector<std::string>> full = FullNames(*fields, job.fields);
        if (!full) return Refused(full.Failure());
        names = *full;
      }
      end.status = CompareOne(cl, run, names);
      break;
    }
    case Kind::kSetClock:
      end.status = ClockOne(cl, run);
      break;
    case Kind::kListFields: {
      const Result<std::vector<FieldInfo>> fields = Fields(job);
      if (!fields) return Refused(fields.Failure());
      for (const FieldInfo& f : *fields) end.report.fields.push_back({f.name, "", "", f.unit});
      // No node function runs for this kind, so the outcome has to be set here.
      end.report.outcome = JobReport::Outcome::kPassed;
      end.status = kExitOk;
      break;
    }
  }
  return end;
}

}  // namespace kz3

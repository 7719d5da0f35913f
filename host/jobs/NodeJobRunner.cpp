/*
 * Turns one node job into the work function of its kind and returns the exit status with the
 * filled report. Kinds that name fields first resolve them against the sheet's field list, which
 * is read off a simulated node and kept between jobs. A name or value that does not resolve ends
 * the job before its node is contacted. The work functions fill the report through the pointer in
 * their context; listing fields runs no such function, so Run fills that report itself.
 */
#include "host/jobs/NodeJobRunner.h"

#include "host/jobs/NodeWork.h"
#include "registry/RegistryStore.h"

namespace kz3 {
namespace {

// A job refused before its work began: nothing was asked of the node.
JobEnd Refused(const Error& error) {
  JobEnd end;
  end.status = error.exitStatus;
  end.report.message = error.message;
  return end;
}

}  // namespace

Result<std::vector<FieldInfo>> NodeJobRunner::Fields(const NodeJob& job) {
  // The cache key: registry and module path joined by a line break, so a job naming another
  // registry or plug-in has the list read anew.
  const std::string of = job.registry.value_or("") + '\n' + job.modulePath.value_or("");
  if (!fields_ || fieldsOf_ != of) {
    // This context carries no report, so reading the simulated node leaves no trace in the job's
    // own report.
    const JobContext run{out_, err_, ResolveRegistryPath(job.registry), ""};
    Result<std::vector<FieldInfo>> fields = SimulatedFields(job, run);
    if (!fields) return fields.Failure();
    // Reached only on success: a failed read leaves the older list and its key in place, and the
    // next job with the new key tries again.
    fields_ = std::move(*fields);
    fieldsOf_ = of;
  }
  return *fields_;
}

Result<std::vector<std::string>> NodeJobRunner::Names(const NodeJob& job) {
  const Result<std::vector<FieldInfo>> fields = Fields(job);
  if (!fields) return fields.Failure();
  return FullNames(*fields, job.fields);
}

JobEnd NodeJobRunner::Run(const NodeJob& job) {
  JobEnd end;
  // The report pointer aims at the local end, which the work fills before Run returns it.
  JobContext run{out_, err_, ResolveRegistryPath(job.registry),
                 job.registry ? "--registry " + *job.registry : "", &end.report};
  using Kind = NodeJob::Kind;
  switch (job.kind) {
    case Kind::kScript:
      end.status = ScriptOne(job, run);
      break;
    case Kind::kReadFields: {
      const Result<std::vector<std::string>> names = Names(job);
      if (!names) return Refused(names.Failure());
      FieldRow row;
      end.status = ReadFieldsOne(job, run, *names, row);
      break;
    }
    case Kind::kWriteFields: {
      const Result<std::vector<FieldInfo>> fields = Fields(job);
      if (!fields) return Refused(fields.Failure());
      const Result<std::vector<FieldAssignment>> assignments =
          Assignments(*fields, job.assignments);
      if (!assignments) return Refused(assignments.Failure());
      end.status = WriteFieldsOne(job, run, *fields, *assignments);
      break;
    }
    case Kind::kSnapshotSave:
    case Kind::kSnapshotRestore:
      end.status = SnapshotOne(job, run);
      break;
    case Kind::kCompare: {
      // No fields: the whole node is compared (and the sheet's field list is not needed).
      const Result<std::vector<std::string>> names =
          job.fields.empty() ? std::vector<std::string>{} : Names(job);
      if (!names) return Refused(names.Failure());
      end.status = CompareOne(job, run, *names);
      break;
    }
    case Kind::kSetClock:
      end.status = ClockOne(job, run);
      break;
    case Kind::kListFields: {
      const Result<std::vector<FieldInfo>> fields = Fields(job);
      if (!fields) return Refused(fields.Failure());
      // Only name and unit are known without a node; the two texts between them stay empty.
      for (const FieldInfo& f : *fields) end.report.fields.push_back({f.name, "", "", f.unit});
      end.report.outcome = JobReport::Outcome::kPassed;
      end.status = kExitOk;
      break;
    }
  }
  return end;
}

}  // namespace kz3

// What a node job's work records of its node: what happened to it, gathered while the work
// runs, into the job's JobReport. Run for no job, it only passes err on.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "host/fleet/NodeJob.h"
#include "host/script/ScriptRunner.h"
#include "host/session/HostSession.h"

namespace kz3 {

class JobRecorder {
 public:
  // report: the job's, null when this run is no node job.
  JobRecorder(JobReport* report, std::ostream& err);
  ~JobRecorder();
  JobRecorder(const JobRecorder&) = delete;
  JobRecorder& operator=(const JobRecorder&) = delete;

  // Where the command writes its errors: err, with the first line kept as the report's message
  // when no script step failed (words for people, passed on, never judged).
  std::ostream& Err();
  // A script's session: unreachable when its first read failed.
  void Watch(HostSession& session);
  // A plain link (snapshot save|restore): the link to use instead, which sees every call's status.
  NodeLink& Watch(NodeLink& link);
  // A script's run: its failed step and the plug-in's failed calls.
  void Ran(const ScriptRunner& runner);
  // A restore's changes, in the sheet's words.
  void Changed(std::vector<std::string> changes) { report_.changes = std::move(changes); }
  // The report itself, for what a field command has to tell (fields read, writes, drift).
  JobReport& Report() { return report_; }
  // Completes the report of a command that ends with status (reading the node's name and program
  // from a node that answered) and hands it to the job; returns status.
  int Finish(int status);

 private:
  class Tee;
  class WatchedLink;
  JobReport* sink_;
  std::ostream& plainErr_;
  std::unique_ptr<Tee> tee_;
  std::unique_ptr<std::ostream> err_;
  HostSession* session_ = nullptr;
  std::unique_ptr<WatchedLink> link_;
  JobReport report_;
};

}  // namespace kz3

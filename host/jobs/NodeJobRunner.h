// A worker's side of a node job: the job run in this process by its kind's work for one node
// (NodeWork.h), on sessions of its own, and its end as the worker answers it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/fleet/NodeJob.h"
#include "host/sheet/FieldAccess.h"

namespace kz3 {

class NodeJobRunner {
 public:
  NodeJobRunner(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  JobEnd Run(const NodeJob& job);

 private:
  // The sheet's fields, read once a worker off a simulated node: every job names its fields the
  // same way whatever node it is for.
  Result<std::vector<FieldInfo>> Fields(const NodeJob& job);
  // The full names of the job's fields, each given full or by a short form.
  Result<std::vector<std::string>> Names(const NodeJob& job);

  std::ostream& out_;
  std::ostream& err_;
  std::optional<std::vector<FieldInfo>> fields_;
  std::string fieldsOf_;  // the registry and module they were read with
};

}  // namespace kz3

// What a node job's work runs with: where its words go, how it reaches the plug-in, and the
// report it fills. The worker gives each job its own; a command run on one node (--node) gives
// its streams.
#pragma once

#include <ostream>
#include <string>

#include "host/fleet/NodeJob.h"
#include "host/session/HostSession.h"

namespace kz3 {

struct JobContext {
  std::ostream& out;  // what the work says as its result: a script's output, set's changes
  std::ostream& err;
  std::string registryPath;
  std::string registryHint;  // how the user named the registry, for messages; may be empty
  JobReport* report = nullptr;  // run for a worker: what happened to the node is gathered here
};

// The node's session options: its URL, state file, plug-in and time-out.
NodeOptions NodeOptionsOf(const NodeJob& job);
// A simulated node of its own, with the job's plug-in.
NodeOptions SimulatedOptionsOf(const NodeJob& job);

}  // namespace kz3

/*
 * Copies a node job's settings into session options; the simulated form takes the plug-in path
 * alone, leaving the job's URL, state file and time-out behind.
 */
#include "host/jobs/JobContext.h"

namespace kz3 {

NodeOptions NodeOptionsOf(const NodeJob& job) {
  NodeOptions options;
  options.url = job.url;
  options.statePath = job.statePath;
  options.modulePath = job.modulePath;
  options.timeoutMs = job.timeoutMs;
  return options;
}

NodeOptions SimulatedOptionsOf(const NodeJob& job) {
  NodeOptions options;
  options.modulePath = job.modulePath;
  return options;
}

}  // namespace kz3

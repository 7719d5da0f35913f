// The one worker pool: node jobs over many nodes in a few worker processes (Worker.h), spread over
// their gateways (GatewayScheduler.h) so that every gateway's bus stays busy and none is given a
// second job while another idles. A worker that crashes or hangs costs only the node it was on and
// is replaced; the workers live from one Run to the next (a monitor's rounds) and end with the
// pool. Batch, the field commands, snapshots, compare and the monitor all run their nodes here.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/fleet/NodeJob.h"
#include "host/fleet/Worker.h"

namespace kz3 {

struct PoolSettings {
  std::string program = "/proc/self/exe";  // the kz3-host the workers run
  int workers = 4;
  int perGateway = 1;      // the most jobs at once behind one gateway (host:port)
  int nodeTimeoutS = 120;  // a job taking longer is ended with its worker
};

// How one node's job ended, as the pool hands it to whoever runs the nodes.
struct NodeEnd {
  std::size_t node = 0;
  JobRun run;  // its end; or why none (not taken, the worker ended, timed out, stopped)
  std::optional<int> signal;  // the signal that ended its worker, if one did
  bool shared = false;        // another node of its gateway ran at some moment meanwhile
  long long ms = 0;
  std::size_t gatewaysBusy = 0, gateways = 0;  // gateways running a node as it ended, of all
};

// What becomes of a node once its job ended: done, or tried again after a pause (its gateway keeps
// its place meanwhile), its gateway given fewer at once.
struct NodeNext {
  bool again = false;
  std::chrono::milliseconds pause{0};
};

struct PoolCalls {
  std::function<NodeJob(std::size_t node)> job;
  // Before a node's job is given: false when it may not run now (its result is then the caller's
  // own, and the node is done).
  std::function<bool(std::size_t node)> begin;
  // Every end, also of a node cut short by a stop signal (then its answer is not asked).
  std::function<NodeNext(const NodeEnd& end)> ended;
};

class WorkerPool {
 public:
  // At most settings.workers workers, never more than nodes.
  WorkerPool(PoolSettings settings, std::size_t nodes);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs every node i behind gatewayOf[i] until each ended or a stop signal came; then the jobs
  // still running are ended with their workers and told as stopped. The stop signal that cut it
  // short, or 0.
  int Run(const std::vector<std::string>& gatewayOf, const PoolCalls& calls);
  std::size_t Workers() const { return slots_.size(); }

 private:
  struct Slot {
    std::optional<Worker> worker;
    std::optional<std::size_t> node;
    std::chrono::steady_clock::time_point start;
    bool timedOut = false;
  };
  class Turn;
  PoolSettings settings_;
  std::vector<Slot> slots_;
};

}  // namespace kz3

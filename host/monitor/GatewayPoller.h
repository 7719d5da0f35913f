// Rounds over a building: every node's fields read by a node job in a pool of worker processes
// (host/fleet/Worker.h), spread over the gateways as batch spreads its runs, so that every
// gateway's bus stays busy and the round ends when the slowest bus is done. The workers live from
// round to round (starting a process per node each round costs more than the read) and end with
// the poller; a worker that crashes or hangs costs its node's reading only, and is replaced.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/fleet/Worker.h"
#include "host/fleet/WorkerPool.h"
#include "host/monitor/Poller.h"

namespace kz3 {

struct PoolOptions {
  std::string program = "/proc/self/exe";  // the kz3-host the workers run
  NodeJob job;                             // the registry, module and timeout of every job
  int jobs = 0;                            // workers; 0: as many as the gateways take at once
  int perGateway = 1;                      // the most reads at once behind one gateway
  int nodeTimeoutS = 60;                   // a read taking longer is ended, its node down
};

class GatewayPoller : public Poller {
 public:
  // fields: the monitor's fields with their units (MonitorColumns); the workers report texts only.
  GatewayPoller(std::vector<ListedNode> nodes, PoolOptions options,
                std::vector<MonitorColumn> fields);
  ~GatewayPoller() override;
  GatewayPoller(const GatewayPoller&) = delete;
  GatewayPoller& operator=(const GatewayPoller&) = delete;

  std::vector<MonitorColumn> Fields() const override { return fields_; }
  // A stop signal ends the round at once: the reads running are ended with their workers.
  std::vector<NodeReading> Poll() override;
  // A write job run for the node by a worker of its own, under the node's lock (as batch takes
  // it: no other run writes the node meanwhile); a stop signal ends it (not known).
  FieldWrite Write(std::size_t i, const std::string& field, const std::string& value) override;
  std::size_t Workers() const;

 private:
  std::vector<ListedNode> nodes_;
  PoolOptions options_;
  std::vector<MonitorColumn> fields_;
  std::vector<std::string> gatewayOf_;
  std::unique_ptr<WorkerPool> pool_;
  std::optional<Worker> writer_;
};

// A write's result from its job's end (none: the worker ended during it).
FieldWrite WriteOfEnd(const std::optional<JobEnd>& end, const std::string& errors);

// A node's reading from its job's end (none: the worker ended during it).
NodeReading ReadingOf(const std::optional<JobEnd>& end, const std::string& errors);

}  // namespace kz3

// kz3-host batch: one script run on every node of a list, node after node in a pool of worker
// processes (Worker.h), so that one node's crash or hang costs only that node; the nodes are
// spread over their gateways (GatewayScheduler.h) so that every gateway's bus stays busy.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "host/fleet/NodeList.h"
#include "host/fleet/NodeJob.h"

namespace kz3 {

struct BatchRequest {
  // Each node's job: this one with the node's URL, and files[i] as its file when files is given
  // (a snapshot of each node's own), and a trace in traceDir when one is given.
  NodeJob job;
  std::vector<std::string> files;
  std::vector<ListedNode> nodes;
  std::string program = "/proc/self/exe";  // the kz3-host the workers run
  int jobs = 4;                       // workers, the most nodes run at once
  int perGateway = 1;                 // the most nodes run at once behind one gateway (host:port)
  int nodeTimeoutS = 120;
  std::string traceDir;      // empty: no traces
  std::string reportPath;    // .csv or .jsonl; empty: no report
  Existing reportExisting = Existing::kRefuse;  // a report already there: refused or replaced
  bool progressBar = false;  // a terminal: one line redrawn in place
};

// How a node's run ended, as the batch judged it.
enum class Verdict {
  kNotRun,       // the batch stopped before it began
  kPassed,
  kChecked,      // a dry run found nothing against it (whether the node takes writes is untried)
  kFailed,       // the job failed at the node (an expectation, a refused value)
  kDiffers,      // compare: the node differs from its snapshot (it was read whole)
  kUnreachable,  // the node could not be reached
  kTimedOut,     // no end within the node's time
  kCrashed,      // the worker died without an end
  kBusy,         // another run on this machine held the node
  kInterrupted,  // a stop signal came while it ran
};
// "passed", "timed-out", "not run", ...: the words of the progress lines and the reports.
const char* VerdictName(Verdict verdict);

// A node's result, from its job's end or how its worker ended.
struct NodeResult {
  ListedNode node;
  std::string name;       // the node's name, as the child read it
  std::string programId;  // as the child read it
  Verdict verdict = Verdict::kNotRun;
  bool Passed() const { return verdict == Verdict::kPassed || verdict == Verdict::kChecked; }
  int line = 0;  // the failing script line; 0 when none
  std::string message;
  std::vector<FailedCall> failedCalls;
  // The values the node acknowledged writing, and those it did not; nullopt when the child told
  // nothing (it crashed, hung or could not start).
  std::optional<WriteLedger> writes;
  std::vector<std::string> changes;  // snapshot restore: as the child reported them
  std::optional<JobReport> report;   // the job's report whole, for what else it told
  long long ms = 0;
};

// After each node: how far the batch is, and the node that just finished.
struct BatchProgress {
  std::size_t done = 0, total = 0, failed = 0;
  double seconds = 0;  // since the start
  const NodeResult& finished;
  std::size_t gatewaysBusy = 0, gateways = 0;  // gateways running a node now, of all
};
using BatchProgressCall = std::function<void(const BatchProgress&)>;

struct BatchOutcome {
  std::vector<NodeResult> results;  // every node's, in the list's order
  double seconds = 0;
  int stoppedBy = 0;  // the stop signal that ended the batch early; 0 when it ran to its end
  std::size_t Passed() const;
};

// Runs every node in the workers, each node holding its node's lock (NodeLock.h) while it runs; an
// error (and no node touched) when the trace or lock folder cannot be made. A node whose gateway
// refused its connection while running others is run again later, the gateway given fewer at
// once. On SIGINT, SIGTERM or SIGHUP the workers are ended and the outcome is returned with
// stoppedBy set; a batch killed outright takes its workers with it.
Result<BatchOutcome> RunChildren(const BatchRequest& request,
                                 const BatchProgressCall& progress = nullptr);

// A node's snapshot file name in a folder of many: its label made safe as a file name (no '/',
// no control bytes, no leading '.'), else host_port_unit; ".snap" after either.
std::string SnapshotFileName(const ListedNode& node);

}  // namespace kz3

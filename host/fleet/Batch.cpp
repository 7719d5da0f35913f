#include "host/fleet/Batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>

#include "common/Process.h"
#include "common/SafeFile.h"
#include "host/fleet/GatewayScheduler.h"
#include "host/fleet/NodeLock.h"
#include "host/fleet/Worker.h"
#include "host/session/StopSignals.h"

namespace kz3 {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxRefusals = 3;  // a node refused more often by a busy gateway is unreachable

// A worker and the node it runs, if any.
struct Slot {
  std::optional<Worker> worker;
  std::optional<std::size_t> node;
  Clock::time_point start;
  bool timedOut = false;
  std::optional<FileLock> lock;  // the node's, held until its run ended
};

// A file name for a node's trace: the URL with everything but letters and digits as '_'.
std::string TraceName(const std::string& url) {
  std::string name = url.substr(url.find("://") + 3);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
  return name + ".jsonl";
}

// Node index's job as the worker is given it.
NodeJob JobOf(const BatchRequest& request, std::size_t index) {
  NodeJob job = request.job;
  job.url = request.nodes[index].url;
  if (!request.files.empty()) job.file = request.files[index];
  if (!request.traceDir.empty())
    job.trace = request.traceDir + "/" + TraceName(request.nodes[index].url);
  return job;
}

// A node's result from its job's end; without one (the worker crashed, hung or could not start)
// from how the worker ended. The stderr is only the words shown when no end came.
void Judge(const BatchRequest& request, const std::optional<JobEnd>& end,
           const std::string& errors, std::optional<int> signal, bool timedOut,
           NodeResult& result) {
  if (end) {
    const JobReport& report = end->report;
    result.name = report.name;
    result.programId = report.programId;
    result.line = report.line;
    result.message = OneLine(report.message);
    result.failedCalls = report.failedCalls;
    result.writes = report.writes;
    result.changes = report.changes;
    result.report = report;
  } else {
    result.message = OneLine(errors.substr(0, errors.find('\n')));
  }
  if (timedOut) {
    result.result = "timed-out";
    result.message = "no end within " + std::to_string(request.nodeTimeoutS) + " s";
  } else if (!end && signal) {
    result.result = "crashed";
    result.message = std::string("killed by signal ") + std::to_string(*signal) + " (" +
                     ::strsignal(*signal) + ")";
  } else if (end && (end->report.outcome != JobReport::Outcome::kPassed || end->status == 0)) {
    result.result = OutcomeName(end->report.outcome);
  } else {
    // No end, or one that says passed from a run that did not end with 0: not a pass.
    result.result = "failed";
    if (result.message.empty())
      result.message = end ? "exit status " + std::to_string(end->status) : "the worker ended";
  }
}

// A run its gateway refused because it ran others: unreachable with nothing written, while
// another node of the same gateway ran. Run again, it is no failure of the node.
bool RefusedByBusyGateway(bool shared, const NodeResult& result) {
  return shared && result.result == "unreachable" && result.writes &&
         result.writes->written.empty() && result.writes->notWritten.empty();
}

class Runner {
 public:
  Runner(const BatchRequest& request, const std::string& lockFolder,
         std::vector<NodeResult>& results, const BatchProgressCall& progress)
      : request_(request),
        lockFolder_(lockFolder),
        results_(results),
        progress_(progress),
        scheduler_(Gateways(request), request.perGateway),
        slots_(std::min<std::size_t>(static_cast<std::size_t>(std::max(1, request.jobs)),
                                     request.nodes.size())),
        refusals_(request.nodes.size()) {}

  // Runs until every node ended or a stop signal came.
  void Run() {
    while (done_ < results_.size() && StopSignals::Requested() == 0) {
      for (Slot& slot : slots_)
        if (!slot.node) Hand(slot);
      Wait();
      for (Slot& slot : slots_) Look(slot);
    }
  }

  // Ends the workers; a node still running is interrupted.
  void Stop() {
    for (Slot& slot : slots_) {
      if (!slot.worker) continue;
      slot.worker->Kill();
      if (slot.node) {
        NodeResult& result = results_[*slot.node];
        result.result = "interrupted";
        result.message = "stopped while running: what it wrote is unknown";
        result.ms = Ms(slot);
      }
      slot.worker.reset();  // reaps it
      slot.lock.reset();
    }
  }

 private:
  static std::vector<std::string> Gateways(const BatchRequest& request) {
    std::vector<std::string> gateways;
    for (const ListedNode& node : request.nodes)
      gateways.push_back(GatewayScheduler::GatewayOf(node.url));
    return gateways;
  }

  static long long Ms(const Slot& slot) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - slot.start).count();
  }

  void Finished(std::size_t node) {
    // Its gateway still counted: the gateway's next node starts at once, it is not idle.
    const std::size_t busy = scheduler_.Busy();
    scheduler_.Done(node);
    NodeResult& result = results_[node];
    ++done_;
    if (result.result != "passed") ++failed_;
    if (progress_)
      progress_({done_, results_.size(), failed_,
                 std::chrono::duration<double>(Clock::now() - start_).count(), result, busy,
                 scheduler_.Gateways()});
  }

  // Gives an idle worker the next node whose gateway has room (starting the worker if need be).
  void Hand(Slot& slot) {
    while (const std::optional<std::size_t> next = scheduler_.Next()) {
      NodeResult& result = results_[*next];
      const std::string& url = request_.nodes[*next].url;
      std::string error;
      // Another run on this machine holds the node: its writes and ours must not interleave.
      slot.lock = FileLock::Take(NodeLockPath(lockFolder_, url), FileLock::Wait::kNo, error);
      if (!slot.lock) {
        result.result = "busy";
        result.message = "another run on this machine holds " + url;
        Finished(*next);
        continue;
      }
      // A worker that died idle, or never started, is started now; one that took no job is
      // replaced once.
      if (!GiveJob(slot.worker, request_.program, JobOf(request_, *next), error)) {
        slot.lock.reset();
        result.result = "crashed";
        result.message = error.empty() ? "the worker ended before taking the node" : error;
        Finished(*next);
        continue;
      }
      slot.node = *next;
      slot.start = Clock::now();
      slot.timedOut = false;
      return;
    }
  }

  // Woken by output, by a worker's end, by a stop signal, or in time to end a run that overran.
  void Wait() {
    std::vector<pollfd> fds;
    if (StopSignals::WakeFd() >= 0) fds.push_back({StopSignals::WakeFd(), POLLIN, 0});
    for (const Slot& slot : slots_)
      if (slot.worker)
        for (const int fd : slot.worker->Fds()) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 50);
  }

  void Look(Slot& slot) {
    if (!slot.worker) return;
    Worker& worker = *slot.worker;
    worker.Drain();
    if (slot.node && !slot.timedOut &&
        Clock::now() - slot.start > std::chrono::seconds(request_.nodeTimeoutS)) {
      slot.timedOut = true;
      worker.Kill();
    }
    if (slot.node && !slot.timedOut)
      if (std::optional<JobEnd> end = worker.JobEnded()) return NodeEnded(slot, end, std::nullopt);
    const std::optional<kz3::Ended> ended = worker.TryWait();
    if (!ended) return;
    if (slot.node) {
      worker.Drain();
      const std::optional<JobEnd> end = slot.timedOut ? std::nullopt : worker.JobEnded();
      NodeEnded(slot, end,
                ended->signal != 0 ? std::optional<int>(ended->signal) : std::nullopt);
    }
    slot.worker.reset();  // replaced when a node needs it
  }

  // The node in slot ended: with its job's end, or its worker with signal.
  void NodeEnded(Slot& slot, const std::optional<JobEnd>& end, std::optional<int> signal) {
    const std::size_t node = *slot.node;
    NodeResult& result = results_[node];
    Judge(request_, end, slot.worker->Errors(), signal, slot.timedOut, result);
    result.ms = Ms(slot);
    slot.node.reset();
    slot.lock.reset();
    if (RefusedByBusyGateway(scheduler_.Shared(node), result) && ++refusals_[node] <= kMaxRefusals) {
      ListedNode listed = std::move(result.node);
      result = NodeResult();
      result.node = std::move(listed);
      scheduler_.Refused(node);
      return;
    }
    Finished(node);
  }

  const BatchRequest& request_;
  const std::string& lockFolder_;
  std::vector<NodeResult>& results_;
  const BatchProgressCall& progress_;
  GatewayScheduler scheduler_;
  std::vector<Slot> slots_;
  std::vector<int> refusals_;
  const Clock::time_point start_ = Clock::now();
  std::size_t done_ = 0, failed_ = 0;
};

}  // namespace

std::size_t BatchOutcome::Passed() const {
  std::size_t passed = 0;
  for (const NodeResult& r : results) passed += r.result == "passed";
  return passed;
}

Result<BatchOutcome> RunChildren(const BatchRequest& request, const BatchProgressCall& progress) {
  if (!request.traceDir.empty() && ::mkdir(request.traceDir.c_str(), 0777) != 0 && errno != EEXIST)
    return Error{request.traceDir + ": cannot make the trace folder (" + std::strerror(errno) +
                 ")"};
  std::string error;
  const std::string lockFolder = NodeLockFolder(error);
  if (lockFolder.empty()) return Error{error};
  const Clock::time_point start = Clock::now();
  BatchOutcome outcome;
  for (const ListedNode& node : request.nodes) {
    outcome.results.emplace_back();
    outcome.results.back().node = node;
  }
  {
    // The workers lead process groups of their own, so the terminal's signal does not reach
    // them; the batch ends them before it goes.
    const StopSignals stop;
    Runner runner(request, lockFolder, outcome.results, progress);
    runner.Run();
    outcome.stoppedBy = StopSignals::Requested();
    runner.Stop();
  }
  for (NodeResult& result : outcome.results)
    if (result.result.empty()) result.result = "not run";
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return outcome;
}

std::string SnapshotFileName(const ListedNode& node) {
  std::string name = node.label;
  if (name.empty()) {
    name = node.url.substr(node.url.find("://") + 3);
    for (char& c : name)
      if (c == ':' || c == '/') c = '_';
  }
  for (char& c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  if (name.front() == '.') name.front() = '_';
  return name + ".snap";
}

}  // namespace kz3

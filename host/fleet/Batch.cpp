#include "host/fleet/Batch.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "common/SafeFile.h"
#include "common/TextForms.h"
#include "host/fleet/GatewayScheduler.h"
#include "host/fleet/NodeLock.h"
#include "host/fleet/WorkerPool.h"
#include "host/session/StopSignals.h"

namespace kz3 {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxRefusals = 3;  // a node refused more often by a busy gateway is unreachable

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

Verdict VerdictOf(JobReport::Outcome outcome) {
  switch (outcome) {
    case JobReport::Outcome::kPassed:
      return Verdict::kPassed;
    case JobReport::Outcome::kUnreachable:
      return Verdict::kUnreachable;
    case JobReport::Outcome::kFailed:
      break;
  }
  return Verdict::kFailed;
}

// A node's result from its job's end; without one (the worker crashed, hung or could not start)
// from how the worker ended. The stderr is only the words shown when no end came.
void Judge(const BatchRequest& request, const NodeEnd& ended, NodeResult& result) {
  const std::optional<JobEnd>& end = ended.run.end;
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
    result.message = OneLine(ended.run.errors.substr(0, ended.run.errors.find('\n')));
  }
  if (ended.run.cut == JobRun::Cut::kTimedOut) {
    result.verdict = Verdict::kTimedOut;
    result.message = "no end within " + std::to_string(request.nodeTimeoutS) + " s";
  } else if (ended.run.cut == JobRun::Cut::kNotTaken) {
    result.verdict = Verdict::kCrashed;
    result.message = ended.run.why;
  } else if (!end && ended.signal) {
    result.verdict = Verdict::kCrashed;
    result.message = std::string("killed by signal ") + std::to_string(*ended.signal) + " (" +
                     ::strsignal(*ended.signal) + ")";
  } else if (end && (end->report.outcome != JobReport::Outcome::kPassed || end->status == 0)) {
    result.verdict = VerdictOf(end->report.outcome);
    // A comparison that found differences did its work: the node differs, it did not fail.
    if (result.verdict == Verdict::kFailed && !end->report.differences.empty())
      result.verdict = Verdict::kDiffers;
    // A dry run tried no write: it cannot say the node takes them.
    if (result.verdict == Verdict::kPassed && request.job.dryRun) result.verdict = Verdict::kChecked;
  } else {
    // No end, or one that says passed from a run that did not end with 0: not a pass.
    result.verdict = Verdict::kFailed;
    if (result.message.empty())
      result.message = end ? "exit status " + std::to_string(end->status) : "the worker ended";
  }
}

// A run its gateway refused because it ran others: unreachable with nothing written, while
// another node of the same gateway ran. Run again, it is no failure of the node.
bool RefusedByBusyGateway(bool shared, const NodeResult& result) {
  return shared && result.verdict == Verdict::kUnreachable && result.writes &&
         result.writes->written.empty() && result.writes->notWritten.empty();
}

}  // namespace

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kNotRun:
      return "not run";
    case Verdict::kPassed:
      return "passed";
    case Verdict::kChecked:
      return "checked";
    case Verdict::kFailed:
      return "failed";
    case Verdict::kDiffers:
      return "differs";
    case Verdict::kUnreachable:
      return "unreachable";
    case Verdict::kTimedOut:
      return "timed-out";
    case Verdict::kCrashed:
      return "crashed";
    case Verdict::kBusy:
      return "busy";
    case Verdict::kInterrupted:
      return "interrupted";
  }
  return "failed";
}

std::size_t BatchOutcome::Passed() const {
  std::size_t passed = 0;
  for (const NodeResult& r : results) passed += r.Passed();
  return passed;
}

Result<BatchOutcome> RunChildren(const BatchRequest& request, const BatchProgressCall& progress) {
  if (!request.traceDir.empty() && ::mkdir(request.traceDir.c_str(), 0777) != 0 && errno != EEXIST)
    return Error{request.traceDir + ": cannot make the trace folder (" + std::strerror(errno) +
                 ")"};
  const Result<std::string> lockFolder = NodeLockFolder();
  if (!lockFolder) return lockFolder.Failure();
  const Clock::time_point start = Clock::now();
  BatchOutcome outcome;
  std::vector<std::string> gateways;
  for (const ListedNode& node : request.nodes) {
    outcome.results.emplace_back();
    outcome.results.back().node = node;
    gateways.push_back(GatewayScheduler::GatewayOf(node.url));
  }
  std::vector<NodeResult>& results = outcome.results;
  std::vector<std::optional<FileLock>> locks(request.nodes.size());  // held while a node runs
  std::vector<int> refusals(request.nodes.size());
  std::size_t done = 0, failed = 0;
  PoolCalls calls;
  calls.job = [&](std::size_t node) { return JobOf(request, node); };
  calls.begin = [&](std::size_t node) {
    // Another run on this machine holds the node: its writes and ours must not interleave.
    const std::string& url = request.nodes[node].url;
    std::string why;
    locks[node] = FileLock::Take(NodeLockPath(*lockFolder, url), FileLock::Wait::kNo, why);
    if (locks[node]) return true;
    results[node].verdict = Verdict::kBusy;
    results[node].message = "another run on this machine holds " + url;
    return false;
  };
  calls.ended = [&](const NodeEnd& end) -> NodeNext {
    NodeResult& result = results[end.node];
    locks[end.node].reset();
    if (end.run.cut == JobRun::Cut::kStopped) {
      result.verdict = Verdict::kInterrupted;
      result.message = "stopped while running: what it wrote is unknown";
      result.ms = end.ms;
      return {};
    }
    if (end.run.cut != JobRun::Cut::kNotBegun) {
      Judge(request, end, result);
      result.ms = end.ms;
      if (RefusedByBusyGateway(end.shared, result) && ++refusals[end.node] <= kMaxRefusals) {
        ListedNode listed = std::move(result.node);
        result = NodeResult();
        result.node = std::move(listed);
        return {true, {}};
      }
    }
    ++done;
    if (!result.Passed() && result.verdict != Verdict::kDiffers) ++failed;
    if (progress)
      progress({done, results.size(), failed,
                std::chrono::duration<double>(Clock::now() - start).count(), result,
                end.gatewaysBusy, end.gateways});
    return {};
  };
  {
    // The workers lead process groups of their own, so the terminal's signal does not reach
    // them; the batch ends them before it goes.
    const StopSignals stop;
    WorkerPool pool({request.program, request.jobs, request.perGateway, request.nodeTimeoutS},
                    request.nodes.size());
    outcome.stoppedBy = pool.Run(gateways, calls);
  }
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

#include "host/monitor/GatewayPoller.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "common/TextForms.h"
#include "host/fleet/GatewayScheduler.h"
#include "host/fleet/NodeLock.h"
#include "host/sheet/FieldAccess.h"

namespace kz3 {
namespace {

constexpr std::size_t kMaxWorkers = 64;
// A gateway that takes few clients may refuse a connection that comes just as the one before it
// closes: a node of a gateway that answered others this round is tried this often, a pause
// between tries; one of a gateway that answered none, once more.
constexpr int kTriesWhenGatewayAnswers = 4;
constexpr std::chrono::milliseconds kPauseBeforeTry{40};

}  // namespace

NodeReading ReadingOf(const std::optional<JobEnd>& end, const std::string& errors) {
  NodeReading reading;
  if (!end) {
    reading.why = OneLine(errors.substr(0, errors.find('\n')));
    if (reading.why.empty()) reading.why = "the worker ended during the read";
    return reading;
  }
  const JobReport& report = end->report;
  const std::vector<std::string>& names = MonitorFieldNames();
  if (report.outcome != JobReport::Outcome::kPassed || end->status != 0 ||
      report.fields.size() != names.size()) {
    reading.why = report.message.empty() ? "the read failed" : OneLine(report.message);
    return reading;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const ReportedField& f = report.fields[i];
    if (f.name != names[i] || !f.error.empty()) {
      reading.why = f.name + ": " + (f.error.empty() ? "not the field asked for" : f.error);
      reading.values.clear();
      return reading;
    }
    reading.values.push_back(f.number ? f.number : MonitorValue(i, f.text));
  }
  reading.ok = true;
  return reading;
}

FieldWrite WriteOfEnd(const std::optional<JobEnd>& end, const std::string& errors) {
  std::string why = end ? OneLine(end->report.message) : "";
  if (why.empty()) why = OneLine(errors.substr(0, errors.find('\n')));
  if (why.empty()) why = "the write ended without a report";
  if (!end) return NotKnown(FieldWrite::Reason::kFailed, why);
  const JobReport& report = end->report;
  const bool passed = report.outcome == JobReport::Outcome::kPassed && end->status == 0 &&
                      report.fields.size() == 1 && report.fields[0].error.empty();
  // A value the page would show otherwise is refused before anything is written; the report
  // names it with what it would show.
  if (report.refused && report.writes == WriteLedger{})
    return Refusal(FieldWrite::Reason::kShowsOtherwise,
                   report.fields.empty() ? why : OneLine(report.fields[0].error));
  if (report.outcome == JobReport::Outcome::kUnreachable && report.writes == WriteLedger{})
    return Refusal(FieldWrite::Reason::kNotReached, why);
  return WriteOf(passed ? "" : why, report.writes, report.failedCalls,
                 passed ? report.fields[0].text : "");
}

GatewayPoller::GatewayPoller(std::vector<ListedNode> nodes, PoolOptions options,
                             std::vector<MonitorColumn> fields)
    : nodes_(std::move(nodes)), options_(std::move(options)), fields_(std::move(fields)) {
  std::set<std::string> gateways;
  for (const ListedNode& node : nodes_) {
    gatewayOf_.push_back(GatewayScheduler::GatewayOf(node.url));
    gateways.insert(gatewayOf_.back());
  }
  // More workers than the gateways take at once would only wait.
  const std::size_t jobs =
      options_.jobs > 0
          ? static_cast<std::size_t>(options_.jobs)
          : std::min(kMaxWorkers, gateways.size() * static_cast<std::size_t>(options_.perGateway));
  pool_ = std::make_unique<WorkerPool>(
      PoolSettings{options_.program, static_cast<int>(jobs), options_.perGateway,
                   options_.nodeTimeoutS},
      nodes_.size());
}

std::size_t GatewayPoller::Workers() const {
  return pool_->Workers();
}

// The workers are killed and reaped with their slots.
GatewayPoller::~GatewayPoller() = default;

FieldWrite GatewayPoller::Write(std::size_t i, const std::string& field, const std::string& value) {
    if (i >= nodes_.size()) return Refusal(FieldWrite::Reason::kUnknownNode, "no such node");
  bool busy = false;
  std::string error;
  const std::optional<FileLock> lock = TakeNodeLock(nodes_[i].url, busy, error);
  if (!lock)
    return busy ? Refusal(FieldWrite::Reason::kBusy, "another kz3-host run has the node now")
                : Refusal(FieldWrite::Reason::kFailed, error);
  NodeJob job = options_.job;
  job.kind = NodeJob::Kind::kWriteFields;
  job.url = nodes_[i].url;
  job.assignments = {{field, value}};
  const JobRun run = RunJob(writer_, options_.program, job, options_.nodeTimeoutS);
  switch (run.cut) {
    case JobRun::Cut::kNone:
    case JobRun::Cut::kWorkerEnded:
      return WriteOfEnd(run.end, run.errors);
    case JobRun::Cut::kNotBegun:
    case JobRun::Cut::kNotTaken:  // no worker took it: it reached no node
      return Refusal(FieldWrite::Reason::kNotReached, run.why);
    case JobRun::Cut::kStopped:
      return NotKnown(FieldWrite::Reason::kStopped, "stopped during the write");
    case JobRun::Cut::kTimedOut:
      break;
  }
  // Cut short: whatever the node took is not known.
  return NotKnown(FieldWrite::Reason::kTimedOut, run.why);
}

std::vector<NodeReading> GatewayPoller::Poll() {
  std::vector<NodeReading> readings(nodes_.size(), NodeReading{false, {}, "not read"});
  std::vector<int> tries(nodes_.size());
  std::set<std::string> answered;  // gateways a node answered through this round
  PoolCalls calls;
  calls.job = [&](std::size_t node) {
    NodeJob job = options_.job;
    job.kind = NodeJob::Kind::kReadFields;
    job.url = nodes_[node].url;
    job.fields = MonitorFieldNames();
    return job;
  };
  calls.ended = [&](const NodeEnd& end) -> NodeNext {
    if (end.run.cut == JobRun::Cut::kStopped) return {};  // cut short: not read
    if (end.run.end && end.run.end->report.outcome == JobReport::Outcome::kUnreachable) {
      const int most = answered.count(gatewayOf_[end.node]) ? kTriesWhenGatewayAnswers : 2;
      if (++tries[end.node] < most) return {true, kPauseBeforeTry * tries[end.node]};
    }
    NodeReading reading;
    switch (end.run.cut) {
      case JobRun::Cut::kTimedOut:
        reading.why = "no answer within " + std::to_string(options_.nodeTimeoutS) + " s";
        break;
      case JobRun::Cut::kNotTaken:
        reading.why = end.run.why;
        break;
      default:
        reading = ReadingOf(end.run.end, end.run.errors);
    }
    if (reading.ok) answered.insert(gatewayOf_[end.node]);
    readings[end.node] = std::move(reading);
    Tell(end.node, readings[end.node]);
    return {};
  };
  pool_->Run(gatewayOf_, calls);
  // A node that gave nothing is an empty sample of every field, never its values before.
  for (NodeReading& r : readings)
    if (!r.ok) r.values.assign(MonitorFieldNames().size(), std::nullopt);
  return readings;
}

}  // namespace kz3

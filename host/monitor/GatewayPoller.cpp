#include "host/monitor/GatewayPoller.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "common/TextForms.h"
#include "host/fleet/GatewayScheduler.h"
#include "host/fleet/NodeLock.h"
#include "host/script/FieldAccess.h"
#include "host/session/StopSignals.h"

namespace kz3 {
namespace {

using SteadyClock = std::chrono::steady_clock;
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
    if (reading.why.empty()) reading.why = "the read ended without a report";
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
  if (!end) return {FieldWrite::Result::kNotKnown, why, ""};
  const JobReport& report = end->report;
  const bool passed = report.outcome == JobReport::Outcome::kPassed && end->status == 0 &&
                      report.fields.size() == 1 && report.fields[0].error.empty();
  // A value the page would show otherwise is refused before anything is written.
  if (report.refused && report.writes == WriteLedger{})
    return {FieldWrite::Result::kRefused, why, ""};
  return WriteOf(passed ? "" : why, report.writes, report.failedCalls,
                 passed ? report.fields[0].text : "");
}

// One round's bookkeeping: which node each idle worker takes next, and the readings as they end.
class GatewayPoller::Round {
 public:
  Round(GatewayPoller& poller)
      : p_(poller),
        scheduler_(p_.gatewayOf_, p_.options_.perGateway),
        readings_(p_.nodes_.size(), NodeReading{false, {}, "not read"}),
        tries_(p_.nodes_.size()) {}

  std::vector<NodeReading> Run() {
    while (done_ < readings_.size() && StopSignals::Requested() == 0) {
      // A node waiting to be tried again holds its gateway's place until its pause is over.
      const SteadyClock::time_point now = SteadyClock::now();
      std::erase_if(later_, [&](const auto& waiting) {
        if (waiting.first > now) return false;
        scheduler_.Refused(waiting.second);
        return true;
      });
      for (Slot& slot : p_.slots_)
        if (!slot.node) Hand(slot);
      Wait();
      for (Slot& slot : p_.slots_) Look(slot);
    }
    // Cut short: the reads still running are ended; their workers are started again if needed.
    for (Slot& slot : p_.slots_)
      if (slot.node) {
        slot.worker.reset();
        slot.node.reset();
      }
    return std::move(readings_);
  }

 private:
  void Hand(Slot& slot) {
    while (const std::optional<std::size_t> next = scheduler_.Next()) {
      NodeJob job = p_.options_.job;
      job.kind = NodeJob::Kind::kReadFields;
      job.url = p_.nodes_[*next].url;
      job.fields = MonitorFieldNames();
      std::string error;
      if (GiveJob(slot.worker, p_.options_.program, job, error)) {
        slot.node = *next;
        slot.start = SteadyClock::now();
        slot.timedOut = false;
        return;
      }
      End(*next, NodeReading{false, {}, error.empty() ? "the worker ended" : error});
    }
  }

  void Wait() {
    std::vector<pollfd> fds;
    if (StopSignals::WakeFd() >= 0) fds.push_back({StopSignals::WakeFd(), POLLIN, 0});
    for (const Slot& slot : p_.slots_)
      if (slot.worker && slot.node)
        for (const int fd : slot.worker->Fds()) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 50);
  }

  void Look(Slot& slot) {
    if (!slot.worker || !slot.node) return;
    Worker& worker = *slot.worker;
    worker.Drain();
    if (!slot.timedOut &&
        SteadyClock::now() - slot.start > std::chrono::seconds(p_.options_.nodeTimeoutS)) {
      slot.timedOut = true;
      worker.Kill();
    }
    if (!slot.timedOut)
      if (const std::optional<JobEnd> end = worker.JobEnded()) {
        const std::size_t node = *slot.node;
        slot.node.reset();
        if (end->report.outcome == JobReport::Outcome::kUnreachable) {
          const int tries = answered_.count(p_.gatewayOf_[node]) ? kTriesWhenGatewayAnswers : 2;
          if (++tries_[node] < tries) {
            later_.emplace_back(SteadyClock::now() + kPauseBeforeTry * tries_[node], node);
            return;
          }
        }
        End(node, ReadingOf(end, worker.Errors()));
        return;
      }
    if (!worker.TryWait()) return;
    NodeReading reading;
    if (slot.timedOut) {
      reading.why = "no answer within " + std::to_string(p_.options_.nodeTimeoutS) + " s";
    } else {
      worker.Drain();
      const std::optional<JobEnd> end = worker.JobEnded();
      reading = ReadingOf(end, worker.Errors());
      if (!end && reading.why == "the read ended without a report")
        reading.why = "the worker ended during the read";
    }
    End(*slot.node, std::move(reading));
    slot.node.reset();
    slot.worker.reset();
  }

  void End(std::size_t node, NodeReading reading) {
    scheduler_.Done(node);
    if (reading.ok) answered_.insert(p_.gatewayOf_[node]);
    readings_[node] = std::move(reading);
    p_.Tell(node, readings_[node]);
    ++done_;
  }

  GatewayPoller& p_;
  GatewayScheduler scheduler_;
  std::vector<NodeReading> readings_;
  std::vector<int> tries_;  // by node, this round
  std::vector<std::pair<SteadyClock::time_point, std::size_t>> later_;  // when, which node
  std::set<std::string> answered_;  // gateways a node answered through this round
  std::size_t done_ = 0;
};

GatewayPoller::GatewayPoller(std::vector<ListedNode> nodes, PoolOptions options,
                             std::vector<kz3qt::TrendColumn> fields)
    : nodes_(std::move(nodes)), options_(std::move(options)), fields_(std::move(fields)) {
  std::set<std::string> gateways;
  for (const ListedNode& node : nodes_) {
    gatewayOf_.push_back(GatewayScheduler::GatewayOf(node.url));
    gateways.insert(gatewayOf_.back());
  }
  // More workers than the gateways take at once would only wait.
  std::size_t jobs =
      options_.jobs > 0
          ? static_cast<std::size_t>(options_.jobs)
          : std::min(kMaxWorkers, gateways.size() * static_cast<std::size_t>(options_.perGateway));
  slots_.resize(std::max<std::size_t>(1, std::min(jobs, nodes_.size())));
}

// The workers are killed and reaped with their slots.
GatewayPoller::~GatewayPoller() = default;

FieldWrite GatewayPoller::Write(std::size_t i, const std::string& field, const std::string& value) {
  using R = FieldWrite::Result;
  if (i >= nodes_.size()) return {R::kRefused, "no such node", ""};
  bool busy = false;
  std::string error;
  const std::optional<FileLock> lock = TakeNodeLock(nodes_[i].url, busy, error);
  if (!lock) return {R::kRefused, busy ? "another kz3-host run has the node now" : error, ""};
  NodeJob job = options_.job;
  job.kind = NodeJob::Kind::kWriteFields;
  job.url = nodes_[i].url;
  job.assignments = {{field, value}};
  const JobRun run = RunJob(writer_, options_.program, job, options_.nodeTimeoutS);
  switch (run.cut) {
    case JobRun::Cut::kNone:
    case JobRun::Cut::kWorkerEnded:
      return WriteOfEnd(run.end, run.errors);
    case JobRun::Cut::kNotTaken:  // no worker took it: it reached no node
      return {R::kRefused, run.why, ""};
    case JobRun::Cut::kStopped:
      return {R::kNotKnown, "stopped during the write", ""};
    case JobRun::Cut::kTimedOut:
      break;
  }
  // Cut short: whatever the node took is not known.
  return {R::kNotKnown, run.why, ""};
}

std::vector<NodeReading> GatewayPoller::Poll() {
  std::vector<NodeReading> readings = Round(*this).Run();
  // A node that gave nothing is an empty sample of every field, never its values before.
  for (NodeReading& r : readings)
    if (!r.ok) r.values.assign(MonitorFieldNames().size(), std::nullopt);
  return readings;
}

}  // namespace kz3

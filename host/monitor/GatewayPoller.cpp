#include "host/monitor/GatewayPoller.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "common/TextForms.h"
#include "host/fleet/GatewayScheduler.h"
#include "host/fleet/NodeLock.h"
#include "host/script/ChildReport.h"
#include "host/script/FieldAccess.h"
#include "host/session/StopSignals.h"

namespace kz3 {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr std::size_t kMaxWorkers = 64;

}  // namespace

NodeReading ReadingOf(const std::string& report, const std::string& errors,
                      std::optional<int> exitStatus) {
  NodeReading reading;
  const std::optional<ChildReport> child = ParseChildReport(report);
  if (!child) {
    reading.why = OneLine(errors.substr(0, errors.find('\n')));
    if (reading.why.empty()) reading.why = "the read ended without a report";
    return reading;
  }
  const std::vector<std::string>& names = MonitorFieldNames();
  if (child->outcome != ChildReport::Outcome::kPassed || exitStatus != 0 ||
      child->fields.size() != names.size()) {
    reading.why = child->message.empty() ? "the read failed" : OneLine(child->message);
    return reading;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const ReportedField& f = child->fields[i];
    if (f.name != names[i] || !f.error.empty()) {
      reading.why = f.name + ": " + (f.error.empty() ? "not the field asked for" : f.error);
      reading.values.clear();
      return reading;
    }
    reading.values.push_back(MonitorValue(i, f.text));
  }
  reading.ok = true;
  return reading;
}

FieldWrite WriteOfReport(const std::string& report, const std::string& errors,
                         std::optional<int> exitStatus) {
  const std::optional<ChildReport> child = ParseChildReport(report);
  std::string why = child ? OneLine(child->message) : "";
  if (why.empty()) why = OneLine(errors.substr(0, errors.find('\n')));
  if (why.empty()) why = "the write ended without a report";
  if (!child) return {FieldWrite::Result::kNotKnown, why, ""};
  const bool passed = child->outcome == ChildReport::Outcome::kPassed && exitStatus == 0 &&
                      child->fields.size() == 1 && child->fields[0].error.empty();
  // set says "refused, nothing written" with exit 2 for a value the page would show otherwise.
  if (exitStatus == kExitUsage && child->writes == WriteLedger{})
    return {FieldWrite::Result::kRefused, why, ""};
  return WriteOf(passed ? "" : why, child->writes, child->failedCalls,
                 passed ? child->fields[0].text : "");
}

// One round's bookkeeping: which node each idle worker takes next, and the readings as they end.
class GatewayPoller::Round {
 public:
  Round(GatewayPoller& poller)
      : p_(poller),
        scheduler_(p_.gatewayOf_, p_.options_.perGateway),
        readings_(p_.nodes_.size(), NodeReading{false, {}, "not read"}),
        retried_(p_.nodes_.size()) {}

  std::vector<NodeReading> Run() {
    while (done_ < readings_.size() && StopSignals::Requested() == 0) {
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
      std::vector<std::string> args = {"get"};
      args.insert(args.end(), MonitorFieldNames().begin(), MonitorFieldNames().end());
      args.insert(args.end(), {"--node", p_.nodes_[*next].url});
      args.insert(args.end(), p_.options_.passedOn.begin(), p_.options_.passedOn.end());
      std::string error;
      if (GiveJob(slot.worker, p_.options_.program, args, error)) {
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
      if (const std::optional<int> status = worker.JobEnded()) {
        const std::size_t node = *slot.node;
        slot.node.reset();
        // A gateway may refuse a connection that comes just as the one before it closes: the
        // node is tried once more this round before it counts as down.
        const std::optional<ChildReport> report = ParseChildReport(worker.Report());
        if (report && report->outcome == ChildReport::Outcome::kUnreachable && !retried_[node]) {
          retried_[node] = true;
          scheduler_.Refused(node);
          return;
        }
        End(node, ReadingOf(worker.Report(), worker.Errors(), *status));
        return;
      }
    if (!worker.TryWait()) return;
    NodeReading reading;
    if (slot.timedOut) {
      reading.why = "no answer within " + std::to_string(p_.options_.nodeTimeoutS) + " s";
    } else {
      worker.Drain();
      const std::optional<int> status = worker.JobEnded();
      reading = status ? ReadingOf(worker.Report(), worker.Errors(), *status)
                       : ReadingOf("", worker.Errors(), std::nullopt);
      if (!status && reading.why == "the read ended without a report")
        reading.why = "the worker ended during the read";
    }
    End(*slot.node, std::move(reading));
    slot.node.reset();
    slot.worker.reset();
  }

  void End(std::size_t node, NodeReading reading) {
    scheduler_.Done(node);
    readings_[node] = std::move(reading);
    p_.Tell(node, readings_[node]);
    ++done_;
  }

  GatewayPoller& p_;
  GatewayScheduler scheduler_;
  std::vector<NodeReading> readings_;
  std::vector<bool> retried_;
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
  std::vector<std::string> args = {"set", field + "=" + value, "--node", nodes_[i].url};
  args.insert(args.end(), options_.passedOn.begin(), options_.passedOn.end());
  if (!GiveJob(writer_, options_.program, args, error))
    return {R::kRefused, error.empty() ? "the worker ended" : error, ""};
  const auto end = SteadyClock::now() + std::chrono::seconds(options_.nodeTimeoutS);
  while (SteadyClock::now() < end && StopSignals::Requested() == 0) {
    std::vector<pollfd> fds;
    for (const int fd : writer_->Fds()) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 50);
    writer_->Drain();
    if (const std::optional<int> status = writer_->JobEnded())
      return WriteOfReport(writer_->Report(), writer_->Errors(), *status);
    if (writer_->TryWait()) {
      const std::string errors = writer_->Errors();
      writer_.reset();
      return WriteOfReport("", errors, std::nullopt);
    }
  }
  // Cut short: whatever the node took is not known.
  writer_.reset();
  return {R::kNotKnown,
          StopSignals::Requested() != 0
              ? "stopped during the write"
              : "no answer within " + std::to_string(options_.nodeTimeoutS) + " s",
          ""};
}

std::vector<NodeReading> GatewayPoller::Poll() {
  std::vector<NodeReading> readings = Round(*this).Run();
  // A node that gave nothing is an empty sample of every field, never its values before.
  for (NodeReading& r : readings)
    if (!r.ok) r.values.assign(MonitorFieldNames().size(), std::nullopt);
  return readings;
}

}  // namespace kz3

#include "host/fleet/WorkerPool.h"

#include <poll.h>

#include <algorithm>

#include "host/fleet/GatewayScheduler.h"
#include "host/session/StopSignals.h"

namespace kz3 {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// One Run's bookkeeping: which node each idle worker takes next, and the ends as they come.
class WorkerPool::Turn {
 public:
  Turn(WorkerPool& pool, const std::vector<std::string>& gatewayOf, const PoolCalls& calls)
      : settings_(pool.settings_),
        slots_(pool.slots_),
        calls_(calls),
        scheduler_(gatewayOf, settings_.perGateway),
        left_(gatewayOf.size()) {}

  int Run() {
    while (left_ > 0 && StopSignals::Requested() == 0) {
      // A node waiting to be tried again holds its gateway's place until its pause is over.
      const Clock::time_point now = Clock::now();
      std::erase_if(later_, [&](const std::pair<Clock::time_point, std::size_t>& waiting) {
        if (waiting.first > now) return false;
        scheduler_.Refused(waiting.second);
        return true;
      });
      for (Slot& slot : slots_)
        if (!slot.node) Hand(slot);
      Wait();
      for (Slot& slot : slots_) Look(slot);
    }
    const int stoppedBy = StopSignals::Requested();
    // Cut short: the jobs still running are ended with their workers; new ones start the next Run.
    for (Slot& slot : slots_) {
      if (!slot.node) continue;
      slot.worker.reset();
      JobRun run;
      run.cut = JobRun::Cut::kStopped;
      run.why = "stopped while running";
      End(slot, std::move(run), std::nullopt);
    }
    return stoppedBy;
  }

 private:
  // Gives an idle worker the next node whose gateway has room (starting the worker if need be).
  void Hand(Slot& slot) {
    while (const std::optional<std::size_t> next = scheduler_.Next()) {
      JobRun run;
      if (calls_.begin && !calls_.begin(*next)) {
        run.cut = JobRun::Cut::kNotBegun;
      } else if (!GiveJob(slot.worker, settings_.program, calls_.job(*next), run.why)) {
        // A worker that died idle, or never started, is started now; one that took no job is
        // replaced once.
        run.cut = JobRun::Cut::kNotTaken;
        if (run.why.empty()) run.why = "the worker ended before taking the node";
      } else {
        slot.node = *next;
        slot.start = Clock::now();
        slot.timedOut = false;
        return;
      }
      Tell(NodeEnd{*next, std::move(run), std::nullopt, scheduler_.Shared(*next)});
    }
  }

  // Woken by output, by a worker's end, by a stop signal, or in time to end a job that overran.
  void Wait() {
    std::vector<pollfd> fds;
    if (StopSignals::WakeFd() >= 0) fds.push_back({StopSignals::WakeFd(), POLLIN, 0});
    for (const Slot& slot : slots_)
      if (slot.worker && slot.node)
        for (const int fd : slot.worker->Fds()) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 50);
  }

  void Look(Slot& slot) {
    if (!slot.worker || !slot.node) return;
    Worker& worker = *slot.worker;
    worker.Drain();
    if (!slot.timedOut && Clock::now() - slot.start > std::chrono::seconds(settings_.nodeTimeoutS)) {
      slot.timedOut = true;
      worker.Kill();
    }
    if (!slot.timedOut)
      if (std::optional<JobEnd> end = worker.JobEnded()) {
        JobRun run;
        run.end = std::move(end);
        run.errors = worker.Errors();
        return End(slot, std::move(run), std::nullopt);
      }
    const std::optional<Ended> ended = worker.TryWait();
    if (!ended) return;
    worker.Drain();
    JobRun run;
    if (!slot.timedOut) run.end = worker.JobEnded();
    run.errors = worker.Errors();
    if (!run.end) {
      run.cut = slot.timedOut ? JobRun::Cut::kTimedOut : JobRun::Cut::kWorkerEnded;
      run.why = slot.timedOut
                    ? "no end within " + std::to_string(settings_.nodeTimeoutS) + " s"
                    : "the worker ended during the job";
    }
    slot.worker.reset();  // replaced when a node needs it
    End(slot, std::move(run),
        ended->signal != 0 ? std::optional<int>(ended->signal) : std::nullopt);
  }

  void End(Slot& slot, JobRun run, std::optional<int> signal) {
    const std::size_t node = *slot.node;
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - slot.start).count();
    slot.node.reset();
    NodeEnd end{node, std::move(run), signal, scheduler_.Shared(node), ms};
    if (end.run.cut == JobRun::Cut::kStopped) {
      calls_.ended(end);
      return;
    }
    Tell(std::move(end));
  }

  void Tell(NodeEnd end) {
    // Its gateway still counted: the gateway's next node starts at once, it is not idle.
    end.gatewaysBusy = scheduler_.Busy();
    end.gateways = scheduler_.Gateways();
    const NodeNext next = calls_.ended(end);
    if (!next.again) {
      scheduler_.Done(end.node);
      --left_;
    } else if (next.pause.count() == 0) {
      scheduler_.Refused(end.node);
    } else {
      later_.emplace_back(Clock::now() + next.pause, end.node);
    }
  }

  const PoolSettings& settings_;
  std::vector<Slot>& slots_;
  const PoolCalls& calls_;
  GatewayScheduler scheduler_;
  std::size_t left_;
  std::vector<std::pair<Clock::time_point, std::size_t>> later_;  // when, which node
};

WorkerPool::WorkerPool(PoolSettings settings, std::size_t nodes)
    : settings_(std::move(settings)),
      slots_(std::max<std::size_t>(
          1, std::min(nodes, static_cast<std::size_t>(std::max(1, settings_.workers))))) {}

// The workers are killed and reaped with their slots.
WorkerPool::~WorkerPool() = default;

int WorkerPool::Run(const std::vector<std::string>& gatewayOf, const PoolCalls& calls) {
  return Turn(*this, gatewayOf, calls).Run();
}

}  // namespace kz3

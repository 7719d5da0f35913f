#include "host/fleet/Batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "host/fleet/NodeLock.h"
#include "host/session/StopSignals.h"

namespace kz3 {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxErrorBytes = 64 * 1024;   // what is kept of a child's stderr
constexpr std::size_t kMaxResultBytes = 64 * 1024;  // and of its report
constexpr int kResultFd = 3;                        // the child's end of the report pipe

// One pipe from a child, read as it comes and kept up to a bound.
struct Inflow {
  int fd = -1;  // read end, -1 once it reached its end
  std::string text;
};

struct Child {
  std::size_t index = 0;  // into the results
  std::optional<Process> process;
  Inflow errors;  // its stderr: only ever shown, never judged
  Inflow report;  // its ChildReport
  Clock::time_point start;
  bool timedOut = false;
  std::optional<FileLock> lock;  // the node's, held until the child is reaped
};

// A file name for a node's trace: the URL with everything but letters and digits as '_'.
std::string TraceName(const std::string& url) {
  std::string name = url.substr(url.find("://") + 3);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
  return name + ".jsonl";
}

const std::string& FileFor(const BatchRequest& request, std::size_t index) {
  return request.files.empty() ? request.script : request.files[index];
}

// kz3-host started without a shell, its report on a pipe of its own as fd 3; the child leads a
// process group of its own so that a time-out ends whatever it started too.
bool Start(const BatchRequest& request, std::size_t index, Child& child, std::string& error) {
  std::vector<std::string> args = {request.program};
  args.insert(args.end(), request.command.begin(), request.command.end());
  if (!request.script.empty() || !request.files.empty()) args.push_back(FileFor(request, index));
  args.insert(args.end(), {"--node", request.nodes[index].url});
  args.insert(args.end(), request.passedOn.begin(), request.passedOn.end());
  if (!request.traceDir.empty())
    args.insert(args.end(),
                {"--trace", request.traceDir + "/" + TraceName(request.nodes[index].url)});
  args.insert(args.end(), {"--result-fd", std::to_string(kResultFd)});
  int resultEnds[2];
  if (::pipe2(resultEnds, O_CLOEXEC) != 0) {
    error = std::string("cannot start kz3-host: ") + std::strerror(errno);
    return false;
  }
  OwnedFd reportEnd(resultEnds[0]);
  const OwnedFd childEnd(resultEnds[1]);
  SpawnOptions options;
  options.argv = std::move(args);
  options.in = ChildStream::Null();
  options.out = ChildStream::Null();
  options.err = ChildStream::Pipe();
  options.passFds = {{childEnd.Get(), kResultFd}};
  options.ownGroup = true;
  Result<Process> process = Process::Spawn(std::move(options));
  if (!process) {
    error = process.Failure().message;
    return false;
  }
  const int errors = process->Err().Release();
  ::fcntl(errors, F_SETFL, O_NONBLOCK);
  ::fcntl(reportEnd.Get(), F_SETFL, O_NONBLOCK);
  child.index = index;
  child.process = std::move(*process);
  child.errors = {errors, {}};
  child.report = {reportEnd.Release(), {}};
  child.start = Clock::now();
  return true;
}

// Reads what came so far, up to bound bytes; closes the pipe at its end.
void Drain(Inflow& in, std::size_t bound) {
  char buffer[4096];
  while (in.fd >= 0) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room = bound - std::min(bound, in.text.size());
      in.text.append(buffer, std::min(static_cast<std::size_t>(n), room));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      ::close(in.fd);
      in.fd = -1;
    }
    return;
  }
}

void Drain(Child& child) {
  Drain(child.errors, kMaxErrorBytes);
  Drain(child.report, kMaxResultBytes);
}

// Closes what the runner holds of a child that has ended and been waited for.
void Release(Child& child) {
  for (Inflow* in : {&child.errors, &child.report})
    if (in->fd >= 0) ::close(in->fd);
  child.process.reset();
}

// How it ended as a wait status, the form Judge reads.
int WaitStatus(const Ended& ended) {
  return ended.signal != 0 ? ended.signal : ended.code << 8;
}

// The result of a child that ended with status (waitpid's): from its report and its wait status.
// Its stderr is only the words shown when it wrote no report (it crashed, or could not start).
void Judge(const BatchRequest& request, const Child& child, int status, NodeResult& result) {
  const std::optional<ChildReport> report = ParseChildReport(child.report.text);
  if (report) {
    result.name = report->name;
    result.programId = report->programId;
    result.line = report->line;
    result.message = OneLine(report->message);
    result.failedCalls = report->failedCalls;
    result.writes = report->writes;
    result.changes = report->changes;
    result.report = report;
  } else {
    result.message = OneLine(child.errors.text.substr(0, child.errors.text.find('\n')));
  }
  const bool exitedOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (child.timedOut) {
    result.result = "timed-out";
    result.message = "no end within " + std::to_string(request.nodeTimeoutS) + " s";
  } else if (WIFSIGNALED(status)) {
    result.result = "crashed";
    result.message = std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                     ::strsignal(WTERMSIG(status)) + ")";
  } else if (report && (report->outcome != ChildReport::Outcome::kPassed || exitedOk)) {
    result.result = OutcomeName(report->outcome);
  } else {
    // No report, or one that says passed from a child that did not exit 0: not a pass.
    result.result = "failed";
    if (result.message.empty())
      result.message = "exit status " + std::to_string(WEXITSTATUS(status));
  }
}

// Starts the children, at most request.jobs at once, each holding its node's lock, and judges
// each as it ends; returns early (leaving the rest in running) on Ctrl-C, SIGTERM or SIGHUP.
void RunAll(const BatchRequest& request, const std::string& lockFolder,
            std::vector<NodeResult>& results, std::vector<Child>& running,
            const BatchProgressCall& progress) {
  const Clock::time_point start = Clock::now();
  const auto limit = std::chrono::seconds(request.nodeTimeoutS);
  std::size_t next = 0, done = 0, failed = 0;
  const auto finished = [&](NodeResult& result) {
    ++done;
    if (result.result != "passed") ++failed;
    if (progress)
      progress({done, results.size(), failed,
                std::chrono::duration<double>(Clock::now() - start).count(), result});
  };
  while (done < results.size() && StopSignals::Requested() == 0) {
    while (next < results.size() && running.size() < static_cast<std::size_t>(request.jobs)) {
      NodeResult& result = results[next];
      const std::string& url = request.nodes[next].url;
      Child child;
      std::string error;
      // Another run on this machine holds the node: its writes and ours must not interleave.
      child.lock = FileLock::Take(NodeLockPath(lockFolder, url), FileLock::Wait::kNo, error);
      if (!child.lock) {
        result.result = "busy";
        result.message = "another run on this machine holds " + url;
        finished(result);
      } else if (Start(request, next, child, error)) {
        running.push_back(std::move(child));
      } else {
        result.result = "crashed";
        result.message = error;  // names the program and why
        finished(result);
      }
      ++next;
    }
    // Woken by output, by a child's end, by a stop signal, or in time to end a child that overran.
    std::vector<pollfd> fds;
    if (StopSignals::WakeFd() >= 0) fds.push_back({StopSignals::WakeFd(), POLLIN, 0});
    for (const Child& c : running)
      for (const int fd : {c.process->EndedFd(), c.errors.fd, c.report.fd})
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 50);
    for (std::size_t i = 0; i < running.size();) {
      Child& child = running[i];
      Drain(child);
      if (!child.timedOut && Clock::now() - child.start > limit) {
        child.timedOut = true;
        child.process->Kill();
      }
      const std::optional<Ended> ended = child.process->TryWait();
      if (!ended) {
        ++i;
        continue;
      }
      Drain(child);
      Release(child);
      NodeResult& result = results[child.index];
      Judge(request, child, WaitStatus(*ended), result);
      result.ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - child.start).count();
      finished(result);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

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
    // The children lead process groups of their own, so the terminal's signal does not reach
    // them; the batch ends them before it goes.
    const StopSignals stop;
    std::vector<Child> running;
    RunAll(request, lockFolder, outcome.results, running, progress);
    outcome.stoppedBy = StopSignals::Requested();
    for (Child& child : running) {
      child.process->Kill();
      Drain(child);
      Release(child);  // reaps it
      NodeResult& result = outcome.results[child.index];
      result.result = "interrupted";
      result.message = "stopped while running: what it wrote is unknown";
      result.ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - child.start).count();
    }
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

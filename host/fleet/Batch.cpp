#include "host/fleet/Batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>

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
  pid_t pid = -1;
  int ended = -1;  // the child's pidfd, readable once it ended; -1 without one
  Inflow errors;   // its stderr: only ever shown, never judged
  Inflow report;   // its ChildReport
  Clock::time_point start;
  bool timedOut = false;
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

// kz3-host started without a shell; the child leads a process group of its own so that a
// time-out ends whatever it started too. posix_spawn, not fork: the runner's memory is not copied
// for a program that replaces it at once.
bool Start(const BatchRequest& request, std::size_t index, Child& child) {
  std::vector<std::string> args = {"kz3-host"};
  args.insert(args.end(), request.command.begin(), request.command.end());
  args.insert(args.end(), {FileFor(request, index), "--node", request.nodes[index].url});
  args.insert(args.end(), request.passedOn.begin(), request.passedOn.end());
  if (!request.traceDir.empty())
    args.insert(args.end(),
                {"--trace", request.traceDir + "/" + TraceName(request.nodes[index].url)});
  args.insert(args.end(), {"--result-fd", std::to_string(kResultFd)});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  int resultEnds[2];
  if (::pipe2(resultEnds, O_CLOEXEC) != 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return false;
  }
  // dup2 onto itself would leave the close-on-exec flag set: the write end must not be 3 already.
  if (resultEnds[1] == kResultFd) {
    resultEnds[1] = ::fcntl(kResultFd, F_DUPFD_CLOEXEC, kResultFd + 1);
    ::close(kResultFd);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, resultEnds[1], kResultFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int error =
      ::posix_spawn(&pid, request.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  ::close(resultEnds[1]);
  if (error != 0) {
    ::close(pipeEnds[0]);
    ::close(resultEnds[0]);
    errno = error;
    return false;
  }
  // Its end is seen the moment it comes, not at the next look (a kernel without pidfds: at the
  // next look).
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
  ::fcntl(resultEnds[0], F_SETFL, O_NONBLOCK);
  child = Child{index, pid, ended, {pipeEnds[0], {}}, {resultEnds[0], {}}, Clock::now(), false};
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
  if (child.ended >= 0) ::close(child.ended);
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

// Starts the children, at most request.jobs at once, and judges each as it ends; returns early
// (leaving the rest in running) on Ctrl-C or SIGTERM.
void RunAll(const BatchRequest& request, std::vector<NodeResult>& results,
            std::vector<Child>& running, const BatchProgressCall& progress) {
  const Clock::time_point start = Clock::now();
  const auto limit = std::chrono::seconds(request.nodeTimeoutS);
  std::size_t next = 0, done = 0, failed = 0;
  while (done < results.size() && StopSignals::Requested() == 0) {
    while (next < results.size() && running.size() < static_cast<std::size_t>(request.jobs)) {
      Child child;
      if (Start(request, next, child)) {
        running.push_back(std::move(child));
      } else {
        results[next].result = "crashed";
        results[next].message = std::string("cannot start kz3-host: ") + std::strerror(errno);
        ++done;
        ++failed;
      }
      ++next;
    }
    // Woken by output, by a child's end, or in time to end a child that overran.
    std::vector<pollfd> fds;
    for (const Child& c : running)
      for (const int fd : {c.ended, c.errors.fd, c.report.fd})
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 50);
    for (std::size_t i = 0; i < running.size();) {
      Child& child = running[i];
      Drain(child);
      if (!child.timedOut && Clock::now() - child.start > limit) {
        child.timedOut = true;
        ::kill(-child.pid, SIGKILL);
      }
      int status = 0;
      if (::waitpid(child.pid, &status, WNOHANG) != child.pid) {
        ++i;
        continue;
      }
      Drain(child);
      Release(child);
      NodeResult& result = results[child.index];
      Judge(request, child, status, result);
      result.ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - child.start).count();
      ++done;
      if (result.result != "passed") ++failed;
      if (progress)
        progress({done, results.size(), failed,
                  std::chrono::duration<double>(Clock::now() - start).count(), result});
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
  const Clock::time_point start = Clock::now();
  BatchOutcome outcome;
  for (const ListedNode& node : request.nodes) {
    outcome.results.emplace_back();
    outcome.results.back().node = node;
  }
  int stoppedBy = 0;
  {
    // The children lead process groups of their own, so the terminal's signal does not reach
    // them; the batch ends them before it goes.
    const StopSignals stop;
    std::vector<Child> running;
    RunAll(request, outcome.results, running, progress);
    stoppedBy = StopSignals::Requested();
    for (Child& child : running) {
      ::kill(-child.pid, SIGKILL);
      ::waitpid(child.pid, nullptr, 0);
      Release(child);
    }
  }
  if (stoppedBy != 0) ::raise(stoppedBy);  // as the signal would have, with no child left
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

#include "common/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace kz3 {
namespace {

using namespace std::chrono_literals;

int MsUntil(Process::Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Process::Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

// This process's environment with the changes applied, as "NAME=value" entries.
std::vector<std::string> Environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (!changes.contains(std::string(entry.substr(0, entry.find('=')))))
      entries.emplace_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (value) entries.push_back(name + "=" + *value);
  return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The file actions and attributes of one spawn, released whatever happens.
struct SpawnPlan {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  std::vector<OwnedFd> keep;  // descriptors this side closes once the child has its copies
  SpawnPlan() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnPlan() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
};

// Sets up child descriptor target as stream asks; a pipe's other end goes to parentEnd. errno's
// value when a pipe cannot be made.
int AddStream(SpawnPlan& plan, const ChildStream& stream, int target, OwnedFd& parentEnd) {
  const bool input = target == STDIN_FILENO;
  switch (stream.kind) {
    case ChildStream::Kind::kInherit:
      return 0;
    case ChildStream::Kind::kNull:
      return posix_spawn_file_actions_addopen(&plan.actions, target, "/dev/null",
                                              input ? O_RDONLY : O_WRONLY, 0);
    case ChildStream::Kind::kFile:
      return posix_spawn_file_actions_addopen(&plan.actions, target, stream.path.c_str(),
                                              input ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC,
                                              0600);
    case ChildStream::Kind::kPipe: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
      parentEnd.Reset(ends[input ? 1 : 0]);
      plan.keep.emplace_back(ends[input ? 0 : 1]);
      return posix_spawn_file_actions_adddup2(&plan.actions, plan.keep.back().Get(), target);
    }
  }
  return 0;
}

// Writes what the pipe takes now of text and drops it from text; false once the reader is gone.
// A reader that went away is an EPIPE here, not a SIGPIPE that ends this process.
bool WriteSome(int fd, std::string_view& text) {
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  const ssize_t n = ::write(fd, text.data(), text.size());
  const int error = errno;
  if (n > 0) text.remove_prefix(static_cast<std::size_t>(n));
  if (n < 0 && error == EPIPE && !sigismember(&before, SIGPIPE)) {
    const timespec now{};
    ::sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return n >= 0 || error == EINTR || error == EAGAIN;
}

Ended EndedOf(int status) {
  if (WIFSIGNALED(status)) return {0, WTERMSIG(status)};
  return {WEXITSTATUS(status), 0};
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

void OwnedFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<Process> Process::Spawn(SpawnOptions options) {
  const auto failed = [&](int error) {
    const std::string program = options.argv.empty() ? std::string("nothing") : options.argv[0];
    return Error{"cannot run " + program + ": " + std::strerror(error)};
  };
  if (options.argv.empty()) return failed(EINVAL);
  Process process;
  SpawnPlan plan;
  int error = AddStream(plan, options.in, STDIN_FILENO, process.in_);
  if (!error) error = AddStream(plan, options.out, STDOUT_FILENO, process.out_);
  if (!error) error = AddStream(plan, options.err, STDERR_FILENO, process.err_);
  if (error) return failed(error);
  // Each passed descriptor is copied above every target first, so that no earlier dup2 onto a
  // target can overwrite a source still to come.
  int highest = STDERR_FILENO;
  for (const auto& [from, to] : options.passFds) highest = std::max(highest, to);
  for (const auto& [from, to] : options.passFds) {
    plan.keep.emplace_back(::fcntl(from, F_DUPFD_CLOEXEC, highest + 1));
    if (!plan.keep.back()) return failed(errno);
    posix_spawn_file_actions_adddup2(&plan.actions, plan.keep.back().Get(), to);
  }
  // Nothing else of ours reaches the child: no lock, no pipe of another child.
  posix_spawn_file_actions_addclosefrom_np(&plan.actions, highest + 1);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&plan.actions, options.workingDirectory.c_str());
  // Signals this process blocks (a run that waits for its stop signals) are not the child's.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&plan.attributes, &none);
  short flags = POSIX_SPAWN_SETSIGMASK;
  if (options.ownGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&plan.attributes, 0);
  }
  posix_spawnattr_setflags(&plan.attributes, flags);

  std::vector<char*> argv = Pointers(options.argv);
  std::vector<std::string> environment = Environment(options.environment);
  std::vector<char*> envp = Pointers(environment);
  pid_t pid = -1;
  error =
      options.searchPath
          ? ::posix_spawnp(&pid, argv[0], &plan.actions, &plan.attributes, argv.data(), envp.data())
          : ::posix_spawn(&pid, argv[0], &plan.actions, &plan.attributes, argv.data(), envp.data());
  if (error) return failed(error);
  process.pid_ = pid;
  process.ownGroup_ = options.ownGroup;
  // Not reaped before the pidfd is open, so the pid cannot be another process's yet.
  process.endedFd_.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  return process;
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      ownGroup_(other.ownGroup_),
      end_(other.end_),
      endedFd_(std::move(other.endedFd_)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this == &other) return *this;
  if (Running()) {
    Kill();
    Wait(10s);
  }
  pid_ = std::exchange(other.pid_, -1);
  ownGroup_ = other.ownGroup_;
  end_ = other.end_;
  endedFd_ = std::move(other.endedFd_);
  in_ = std::move(other.in_);
  out_ = std::move(other.out_);
  err_ = std::move(other.err_);
  return *this;
}

Process::~Process() {
  if (!Running()) return;
  Kill();
  // SIGKILL cannot be caught; only a child stuck in the kernel takes longer than this.
  int status = 0;
  if (::waitpid(pid_, &status, 0) == pid_) Reaped(status);
}

void Process::Reaped(int status) {
  end_ = EndedOf(status);
  endedFd_.Reset();
}

void Process::Signal(int signal) {
  if (Running()) ::kill(ownGroup_ ? -pid_ : pid_, signal);
}

void Process::Kill() {
  Signal(SIGKILL);
}

std::optional<Ended> Process::TryWait() {
  if (pid_ <= 0 || end_) return end_;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == pid_) Reaped(status);
  return end_;
}

std::optional<Ended> Process::Wait(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!TryWait() && pid_ > 0) {
    if (Clock::now() >= deadline) return std::nullopt;
    if (endedFd_) {
      pollfd ended{endedFd_.Get(), POLLIN, 0};
      ::poll(&ended, 1, MsUntil(deadline));
    } else {
      std::this_thread::sleep_for(std::min<Clock::duration>(5ms, deadline - Clock::now()));
    }
  }
  return end_;
}

Ended Process::Stop(std::chrono::milliseconds limit, int signal, bool* inTime) {
  Signal(signal);
  std::optional<Ended> ended = Wait(limit);
  if (inTime) *inTime = ended.has_value();
  if (!ended) {
    Kill();
    ended = Wait(60s);
  }
  return ended.value_or(Ended{0, SIGKILL});
}

bool Process::ReadOutput(std::string& out, std::string& err, Clock::time_point deadline,
                         std::string_view* input) {
  OwnedFd* ends[2] = {&out_, &err_};
  std::string* texts[2] = {&out, &err};
  const int inFd = input && in_ ? in_.Get() : -1;
  pollfd fds[3] = {{out_.Get(), POLLIN, 0}, {err_.Get(), POLLIN, 0}, {inFd, POLLOUT, 0}};
  if ((!out_ && !err_) || Clock::now() >= deadline) return false;
  if (::poll(fds, 3, MsUntil(deadline)) < 0 && errno != EINTR) return false;
  if (fds[2].revents != 0 && (!WriteSome(inFd, *input) || input->empty())) in_.Reset();
  for (int i = 0; i < 2; ++i) {
    if (!*ends[i] || fds[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t n = ::read(ends[i]->Get(), buffer, sizeof buffer);
    if (n > 0)
      texts[i]->append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      ends[i]->Reset();
  }
  return out_ || err_;
}

bool WriteAll(int fd, std::string_view text, Process::Clock::time_point deadline) {
  while (!text.empty()) {
    pollfd room{fd, POLLOUT, 0};
    if (::poll(&room, 1, MsUntil(deadline)) <= 0 && Process::Clock::now() >= deadline) return false;
    if (!WriteSome(fd, text)) return false;
  }
  return true;
}

Ran RunToEnd(SpawnOptions options, const std::string& input, std::chrono::milliseconds limit) {
  options.in = ChildStream::Pipe();
  options.out = ChildStream::Pipe();
  options.err = ChildStream::Pipe();
  Ran ran;
  Result<Process> process = Process::Spawn(std::move(options));
  if (!process) {
    ran.err = process.Failure().message;
    return ran;
  }
  const Process::Clock::time_point deadline = Process::Clock::now() + limit;
  // Input is given as the child takes it while its output is read, so that neither side waits
  // on a full pipe. A child that stops reading gets no more; what it wrote still counts.
  std::string_view pending = input;
  ::fcntl(process->In().Get(), F_SETFL, O_NONBLOCK);
  if (pending.empty()) process->In().Reset();
  while (process->ReadOutput(ran.out, ran.err, deadline, &pending)) {
  }
  ran.ended = process->Wait(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max<Process::Clock::duration>(deadline - Process::Clock::now(), {})));
  return ran;  // one still running is killed as its Process goes
}

}  // namespace kz3

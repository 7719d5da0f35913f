/*
 * Runs node jobs in a child process: each goes out as one line over a Unix socket pair, one answer
 * line comes back, and a pipe brings the child's stderr. Give sends the record, Drain moves what
 * has arrived into inflow_ and errors_, and JobEnded cuts a finished line out of inflow_. RunJob
 * repeats the last two under a deadline until an end comes, after GiveJob has started or replaced
 * the child. JobReader is the receiving side, splitting a descriptor's bytes into lines.
 */
#include "host/fleet/Worker.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/session/StopSignals.h"

namespace kz3 {
namespace {

constexpr std::size_t kMaxErrorBytes = 64 * 1024;     // what is kept of a job's stderr
constexpr std::size_t kMaxInflowBytes = 1024 * 1024;  // a report bigger than this is cut

// Appends what fd holds now to text, up to bound; false at its end or on an error.
bool ReadSome(int fd, std::string& text, std::size_t bound) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // Bytes past the bound are still read, then dropped, so a child that writes a lot does not
      // block on a full pipe. With bound 65536 and 65000 bytes held, room is 536.
      const std::size_t room = bound - std::min(bound, text.size());
      text.append(buffer, std::min(static_cast<std::size_t>(n), room));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Only EAGAIN, nothing more for now, means still open; this relies on fd being non-blocking.
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

std::optional<std::string> JobReader::Next() {
  for (;;) {
    // One read may bring several lines or half of one: from "a\nb", "a" is returned and "b" waits
    // in buffer_ for its newline.
    if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

Worker::Worker(Process process, OwnedFd socket)
    : process_(std::move(process)), socket_(std::move(socket)) {
  errorsFd_ = std::move(process_.Err());
  ::fcntl(errorsFd_.Get(), F_SETFL, O_NONBLOCK);
  ::fcntl(socket_.Get(), F_SETFL, O_NONBLOCK);
}

Result<Worker> Worker::Start(const std::string& program) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return Error{std::string("cannot start kz3-host: ") + std::strerror(errno)};
  OwnedFd ours(ends[0]);
  // Closed here when Start returns: a copy kept in this process would stop socket_ from reading as
  // ended once the child is gone.
  const OwnedFd theirs(ends[1]);
  SpawnOptions options;
  options.argv = {program, kWorkerCommand};
  options.in = ChildStream::Null();
  options.out = ChildStream::Null();
  options.err = ChildStream::Pipe();
  options.passFds = {{theirs.Get(), kWorkerJobsFd}, {theirs.Get(), kWorkerEndsFd}};
  // Its own group: a time-out ends whatever the job started too, and the terminal's Ctrl-C
  // reaches only the batch, which ends its workers itself.
  options.ownGroup = true;
  Result<Process> process = Process::Spawn(std::move(options));
  if (!process) return process.Failure();
  return Worker(std::move(*process), std::move(ours));
}

bool Worker::Give(const NodeJob& job) {
  errors_.clear();
  const std::string record = JobLine(job);
  std::size_t sent = 0;
  while (sent < record.size()) {
    // MSG_NOSIGNAL makes a send to a vanished worker fail with EPIPE instead of raising SIGPIPE
    // here. A send may take only part of the record, hence the loop.
    const ssize_t n =
        ::send(socket_.Get(), record.data() + sent, record.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      ::usleep(1000);  // a record is small: the worker, waiting for it, takes it at once
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

void Worker::Drain() {
  // A descriptor at its end is closed and so leaves Fds; otherwise poll would return at once every
  // time. Text already gathered stays for JobEnded.
  if (errorsFd_ && !ReadSome(errorsFd_.Get(), errors_, kMaxErrorBytes)) errorsFd_.Reset();
  if (socket_ && !ReadSome(socket_.Get(), inflow_, kMaxInflowBytes)) socket_.Reset();
}

std::optional<JobEnd> Worker::JobEnded() {
  const std::size_t lineEnd = inflow_.find('\n');
  if (lineEnd == std::string::npos) return std::nullopt;
  // The view points into inflow_, so the line is parsed before it is erased.
  std::optional<JobEnd> end = ParseJobEndLine(std::string_view(inflow_).substr(0, lineEnd));
  inflow_.erase(0, lineEnd + 1);
  if (!end) {
    end.emplace();
    end->status = kExitFailed;
    end->report.message = "the worker's answer was not a job's end";
  }
  // Whatever the job wrote on stderr came before its end line: take it all now.
  if (errorsFd_ && !ReadSome(errorsFd_.Get(), errors_, kMaxErrorBytes)) errorsFd_.Reset();
  return end;
}

bool GiveJob(std::optional<Worker>& worker, const std::string& program, const NodeJob& job,
             std::string& error) {
  // The second pass is for a worker that died idle. If Give fails both times, error stays as it
  // was, and RunJob supplies its own words.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!worker) {
      Result<Worker> started = Worker::Start(program);
      if (!started) {
        error = started.Failure().message;
        return false;
      }
      worker.emplace(std::move(*started));
    }
    if (worker->Give(job)) return true;
    worker.reset();
  }
  return false;
}

JobRun RunJob(std::optional<Worker>& worker, const std::string& program, const NodeJob& job,
              int timeoutS) {
  JobRun run;
  if (!GiveJob(worker, program, job, run.why)) {
    run.cut = JobRun::Cut::kNotTaken;
    if (run.why.empty()) run.why = "the worker ended";
    return run;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS);
  while (std::chrono::steady_clock::now() < end && StopSignals::Requested() == 0) {
    std::vector<pollfd> fds;
    if (StopSignals::WakeFd() >= 0) fds.push_back({StopSignals::WakeFd(), POLLIN, 0});
    for (const int fd : worker->Fds()) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 50);
    worker->Drain();
    if ((run.end = worker->JobEnded())) {
      run.errors = worker->Errors();
      return run;
    }
    if (worker->TryWait()) {
      // The worker may have written its end line and exited after the Drain above, so its output
      // is read once more before it counts as crashed.
      worker->Drain();
      run.errors = worker->Errors();
      if ((run.end = worker->JobEnded())) return run;
      run.cut = JobRun::Cut::kWorkerEnded;
      run.why = "the worker ended during the job";
      worker.reset();
      return run;
    }
  }
  run.errors = worker->Errors();
  const bool stopped = StopSignals::Requested() != 0;
  run.cut = stopped ? JobRun::Cut::kStopped : JobRun::Cut::kTimedOut;
  run.why = stopped ? "stopped during the job" : "no answer within " + std::to_string(timeoutS) + " s";
  // Ending the worker also keeps a late answer from being taken as the next job's end.
  worker.reset();
  return run;
}

std::vector<int> Worker::Fds() const {
  std::vector<int> fds;
  for (const int fd : {process_.EndedFd(), socket_.Get(), errorsFd_.Get()})
    if (fd >= 0) fds.push_back(fd);
  return fds;
}

}  // namespace kz3

#include "host/fleet/Worker.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace kz3 {
namespace {

constexpr std::string_view kEndPrefix = "kz3-worker-end ";
constexpr std::size_t kMaxErrorBytes = 64 * 1024;     // what is kept of a job's stderr
constexpr std::size_t kMaxInflowBytes = 1024 * 1024;  // a report bigger than this is cut

// Appends what fd holds now to text, up to bound; false at its end or on an error.
bool ReadSome(int fd, std::string& text, std::size_t bound) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room = bound - std::min(bound, text.size());
      text.append(buffer, std::min(static_cast<std::size_t>(n), room));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

std::string JobRecord(const std::vector<std::string>& args) {
  std::string record = std::to_string(args.size());
  record += '\0';
  for (const std::string& arg : args) {
    record += arg;
    record += '\0';
  }
  return record;
}

std::string JobEndLine(int exitStatus) {
  return "\n" + std::string(kEndPrefix) + std::to_string(exitStatus) + "\n";
}

std::optional<std::vector<std::string>> JobReader::Parse() {
  const std::size_t countEnd = buffer_.find('\0');
  if (countEnd == std::string::npos) return std::nullopt;
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(buffer_.data(), buffer_.data() + countEnd, count);
  if (error != std::errc() || end != buffer_.data() + countEnd || count > 4096) {
    buffer_.clear();
    return std::vector<std::string>{};  // not a record: an empty job, which the worker refuses
  }
  std::vector<std::string> args;
  std::size_t at = countEnd + 1;
  while (args.size() < count) {
    const std::size_t zero = buffer_.find('\0', at);
    if (zero == std::string::npos) return std::nullopt;
    args.push_back(buffer_.substr(at, zero - at));
    at = zero + 1;
  }
  buffer_.erase(0, at);
  return args;
}

std::optional<std::vector<std::string>> JobReader::Next() {
  for (;;) {
    if (std::optional<std::vector<std::string>> job = Parse()) return job;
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
  const OwnedFd theirs(ends[1]);
  SpawnOptions options;
  options.argv = {program, kWorkerCommand};
  options.in = ChildStream::Null();
  options.out = ChildStream::Null();
  options.err = ChildStream::Pipe();
  options.passFds = {{theirs.Get(), kWorkerFd}};
  // Its own group: a time-out ends whatever the job started too, and the terminal's Ctrl-C
  // reaches only the batch, which ends its workers itself.
  options.ownGroup = true;
  Result<Process> process = Process::Spawn(std::move(options));
  if (!process) return process.Failure();
  return Worker(std::move(*process), std::move(ours));
}

bool Worker::Give(const std::vector<std::string>& args) {
  report_.clear();
  errors_.clear();
  const std::string record = JobRecord(args);
  std::size_t sent = 0;
  while (sent < record.size()) {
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
  if (errorsFd_ && !ReadSome(errorsFd_.Get(), errors_, kMaxErrorBytes)) errorsFd_.Reset();
  if (socket_ && !ReadSome(socket_.Get(), inflow_, kMaxInflowBytes)) socket_.Reset();
}

std::optional<int> Worker::JobEnded() {
  const std::size_t at = inflow_.find("\n" + std::string(kEndPrefix));
  if (at == std::string::npos) return std::nullopt;
  const std::size_t statusAt = at + 1 + kEndPrefix.size();
  const std::size_t lineEnd = inflow_.find('\n', statusAt);
  if (lineEnd == std::string::npos) return std::nullopt;
  int status = 0;
  std::from_chars(inflow_.data() + statusAt, inflow_.data() + lineEnd, status);
  report_ = inflow_.substr(0, at);
  inflow_.erase(0, lineEnd + 1);
  // Whatever the job wrote on stderr came before its end line: take it all now.
  if (errorsFd_ && !ReadSome(errorsFd_.Get(), errors_, kMaxErrorBytes)) errorsFd_.Reset();
  return status;
}

bool GiveJob(std::optional<Worker>& worker, const std::string& program,
             const std::vector<std::string>& args, std::string& error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!worker) {
      Result<Worker> started = Worker::Start(program);
      if (!started) {
        error = started.Failure().message;
        return false;
      }
      worker.emplace(std::move(*started));
    }
    if (worker->Give(args)) return true;
    worker.reset();
  }
  return false;
}

std::vector<int> Worker::Fds() const {
  std::vector<int> fds;
  for (const int fd : {process_.EndedFd(), socket_.Get(), errorsFd_.Get()})
    if (fd >= 0) fds.push_back(fd);
  return fds;
}

}  // namespace kz3

#pragma once
// The one way our programs, tests and benchmarks start another program: posix_spawn, never a
// shell, so no argument is ever read as a command. The child's standard streams are each
// inherited, /dev/null, a pipe this side reads or writes, or a file; further descriptors may be
// passed on under numbers of their own (a result pipe as 3). Every other descriptor is closed in
// the child. A child in its own process group is ended with all it started. Waits are bounded; a
// child still running when its Process goes is killed and reaped, so none outlives its owner.
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Result.h"

namespace kz3 {

// A descriptor owned by one object, closed when it goes.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { Reset(); }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset(int fd = -1);
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// One standard stream of the child.
struct ChildStream {
  enum class Kind { kInherit, kNull, kPipe, kFile };
  Kind kind = Kind::kInherit;
  std::string path;  // kFile: read for stdin; else created or emptied, mode 0600

  static ChildStream Inherit() { return {}; }
  static ChildStream Null() { return {Kind::kNull, {}}; }
  static ChildStream Pipe() { return {Kind::kPipe, {}}; }
  static ChildStream File(std::string path) { return {Kind::kFile, std::move(path)}; }
};

struct SpawnOptions {
  // argv[0] is the program: a path, or with searchPath a name looked up on PATH.
  std::vector<std::string> argv;
  bool searchPath = false;
  ChildStream in, out, err;
  // {descriptor here, its number in the child}: each is there in the child, open across exec.
  std::vector<std::pair<int, int>> passFds;
  // Its own process group: a signal from Signal() or Kill() reaches whatever it started, and the
  // terminal's Ctrl-C does not reach it.
  bool ownGroup = false;
  // Changes to this process's environment: a value sets the variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> environment;
  std::string workingDirectory;  // empty: this process's
};

// How a child ended.
struct Ended {
  int code = 0;    // its exit code, when no signal ended it
  int signal = 0;  // the signal that ended it, 0 when it exited
  bool Exited(int wanted) const { return signal == 0 && code == wanted; }
  // As a shell reports it: the exit code, or 128 + the signal.
  int Status() const { return signal != 0 ? 128 + signal : code; }
};

class Process {
 public:
  using Clock = std::chrono::steady_clock;

  // The running child, or an Error naming the program.
  static Result<Process> Spawn(SpawnOptions options);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // A child still running is killed (with its group) and reaped.
  ~Process();

  pid_t Pid() const { return pid_; }
  // Readable once the child ended, for poll loops; -1 on a kernel without pidfds (then poll a
  // short while and ask TryWait).
  int EndedFd() const { return endedFd_.Get(); }
  // This side's ends of the pipes asked for (none: -1). Reset one to close it early (stdin: the
  // child reads its end).
  OwnedFd& In() { return in_; }
  OwnedFd& Out() { return out_; }
  OwnedFd& Err() { return err_; }

  bool Running() const { return pid_ > 0 && !end_; }
  // To its group when it has one, else to it; nothing once it has been reaped.
  void Signal(int signal);
  // SIGKILL, as Signal sends it.
  void Kill();
  // Reaps the child when it has ended, without waiting.
  std::optional<Ended> TryWait();
  // Waits at most limit for it to end; nullopt while it still runs.
  std::optional<Ended> Wait(std::chrono::milliseconds limit);
  // signal (SIGTERM), then waits at most limit; killed after that. How it ended, and whether it
  // ended within the limit by itself.
  Ended Stop(std::chrono::milliseconds limit, int signal = SIGTERM, bool* inTime = nullptr);

  // Reads what the stdout and stderr pipes hold into out and err, waiting until something comes
  // or deadline passes; false once both reached their end (or there are none) or at deadline.
  // With input, also writes to the (non-blocking) stdin pipe what of it the child takes now,
  // dropping that from input, and closes stdin once all is written or the child stopped reading.
  bool ReadOutput(std::string& out, std::string& err, Clock::time_point deadline,
                  std::string_view* input = nullptr);

 private:
  Process() = default;
  void Reaped(int status);

  pid_t pid_ = -1;
  bool ownGroup_ = false;
  std::optional<Ended> end_;  // once reaped
  OwnedFd endedFd_, in_, out_, err_;
};

// A program run to its end: input written to its stdin, its stdout and stderr collected, killed
// when it runs longer than limit (then ended is nullopt). Options' streams are set here.
struct Ran {
  std::optional<Ended> ended;
  std::string out, err;
  // The exit status as a shell gives it, -1 when it was stopped at the limit.
  int Status() const { return ended ? ended->Status() : -1; }
};
Ran RunToEnd(SpawnOptions options, const std::string& input, std::chrono::milliseconds limit);

// Writes all of text to fd, waiting for room at most until deadline; false when it could not.
bool WriteAll(int fd, std::string_view text, Process::Clock::time_point deadline);

}  // namespace kz3

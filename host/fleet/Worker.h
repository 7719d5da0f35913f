// A batch's worker: one kz3-host process ("kz3-host __worker") that runs node after node, so a
// building of a thousand nodes starts a few processes, not a thousand. Each job is the command
// line of a run for one node; the worker runs it in-process with a fresh session and writes the
// run's ChildReport line, then an end line with the run's exit status, back on the same socket.
// A worker that crashes or hangs costs only the node it was on. Both ends of the records are here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Process.h"
#include "common/Result.h"

namespace kz3 {

// The hidden command a worker is started with.
inline constexpr const char* kWorkerCommand = "__worker";
// The worker's end of its socket.
inline constexpr int kWorkerFd = 3;

// A job as sent: the count of arguments, then each ended by a zero byte (an argument may hold
// anything else, new lines included).
std::string JobRecord(const std::vector<std::string>& args);
// The line that ends a job's output.
std::string JobEndLine(int exitStatus);

// The worker's side: jobs read from a descriptor as they come.
class JobReader {
 public:
  explicit JobReader(int fd) : fd_(fd) {}
  // The next job; nullopt at the end of the socket (the batch is gone) or a record that is not one.
  std::optional<std::vector<std::string>> Next();

 private:
  std::optional<std::vector<std::string>> Parse();
  int fd_;
  std::string buffer_;
};

// The batch's side of one worker.
class Worker {
 public:
  // program: the kz3-host to run.
  static Result<Worker> Start(const std::string& program);

  // Sends a job; false when the worker is gone.
  bool Give(const std::vector<std::string>& args);
  // Reads what came so far (stderr kept up to a bound).
  void Drain();
  // The exit status of the job given, once its end line came; its report and stderr are then
  // Report() and Errors() until the next Give.
  std::optional<int> JobEnded();
  const std::string& Report() const { return report_; }
  const std::string& Errors() const { return errors_; }

  // For poll: the worker's end, its socket and its stderr (-1 once closed).
  std::vector<int> Fds() const;
  std::optional<Ended> TryWait() { return process_.TryWait(); }
  void Kill() { process_.Kill(); }

 private:
  explicit Worker(Process process, OwnedFd socket);
  Process process_;
  OwnedFd socket_;
  OwnedFd errorsFd_;
  std::string inflow_;  // from the socket, not yet taken
  std::string report_;
  std::string errors_;
};

// Gives worker the job, starting it first when there is none; a worker that took no job (it
// died idle) is replaced once. False when no worker took it, with why in error when one could
// not be started.
bool GiveJob(std::optional<Worker>& worker, const std::string& program,
             const std::vector<std::string>& args, std::string& error);

}  // namespace kz3

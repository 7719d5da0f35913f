// A worker: one kz3-host process ("kz3-host __worker") that runs node job after node job, so a
// building of a thousand nodes starts a few processes, not a thousand. Each job is a NodeJob; the
// worker runs it in-process on a session of its own and answers with its JobEnd, one JSON line
// each way on one socket. A worker that crashes or hangs costs only the node it was on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Process.h"
#include "common/Result.h"
#include "host/fleet/NodeJob.h"

namespace kz3 {

// The hidden command a worker is started with.
inline constexpr const char* kWorkerCommand = "__worker";
// The worker's ends of its socket: jobs come in on one, ends go out on the other (both the one
// socket, as a batch starts a worker; apart, a stand-in can hand a job on to a real worker).
inline constexpr int kWorkerJobsFd = 3;
inline constexpr int kWorkerEndsFd = 4;

// The worker's side: job lines read from a descriptor as they come.
class JobReader {
 public:
  explicit JobReader(int fd) : fd_(fd) {}
  // The next line (a job, or what the worker refuses as none); nullopt at the end of the socket
  // (whoever gave the jobs is gone).
  std::optional<std::string> Next();

 private:
  int fd_;
  std::string buffer_;
};

// How a job given to a worker ended: its JobEnd, or why there is none (the worker crashed, hung
// or could not be started).
struct JobRun {
  // kNotBegun: whoever runs the nodes did not start it (another run holds the node).
  enum class Cut { kNone, kNotBegun, kNotTaken, kWorkerEnded, kTimedOut, kStopped };
  std::optional<JobEnd> end;
  Cut cut = Cut::kNone;  // without an end: why
  std::string why;       // without an end: in words
  std::string errors;    // what the run wrote on stderr, words for people only
};

// The batch's side of one worker.
class Worker {
 public:
  // program: the kz3-host to run. The worker ends with the thread that started it (its
  // parent-death signal is the thread's): keep one only where that thread lives on.
  static Result<Worker> Start(const std::string& program);

  // Sends a job; false when the worker is gone.
  bool Give(const NodeJob& job);
  // Reads what came so far (stderr kept up to a bound).
  void Drain();
  // The job's end, once its line came (an answer that is no JobEnd is a failed job); its stderr
  // is then Errors() until the next Give.
  std::optional<JobEnd> JobEnded();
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
  std::string errors_;
};

// Gives worker the job, starting it first when there is none; a worker that took no job (it
// died idle) is replaced once. False when no worker took it, with why in error when one could
// not be started.
bool GiveJob(std::optional<Worker>& worker, const std::string& program, const NodeJob& job,
             std::string& error);

// One job on worker (started when there is none) to its end, within timeoutS; a stop signal
// ends it early. A worker that crashed, hung or was stopped is gone afterwards.
JobRun RunJob(std::optional<Worker>& worker, const std::string& program, const NodeJob& job,
              int timeoutS);

}  // namespace kz3

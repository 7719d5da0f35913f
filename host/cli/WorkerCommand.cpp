#include "host/cli/WorkerCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "common/Result.h"
#include "host/cli/Cli.h"
#include "host/fleet/Worker.h"

namespace kz3 {
namespace {

bool WriteAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
    if (n > 0)
      sent += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR)
      return false;
  }
  return true;
}

// A job may be any per-node command, but not another worker or a batch of its own.
bool Refused(const std::vector<std::string>& job) {
  return job.empty() || job[0] == kWorkerCommand || job[0] == "batch";
}

}  // namespace

int RunWorker(char* program, std::ostream& out, std::ostream& err) {
  // A batch killed outright (SIGKILL, a closed terminal) takes its workers with it: none goes on
  // writing to a node with nobody to report it. The socket's end covers a batch gone before this.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int channel = ::fcntl(kWorkerFd, F_DUPFD_CLOEXEC, 10);
  if (channel < 0) {
    err << "kz3-host: " << kWorkerCommand << " is started by a batch only\n";
    return kExitUsage;
  }
  ::close(kWorkerFd);
  // A batch that died before the line above sent no signal (a slow start, as under the
  // sanitizers): its closed end of the socket says so, even with a job still unread in it.
  pollfd batch{channel, POLLRDHUP, 0};
  if (::poll(&batch, 1, 0) > 0 && (batch.revents & (POLLHUP | POLLRDHUP)) != 0)
    return kExitInterrupted;
  JobReader jobs(channel);
  while (std::optional<std::vector<std::string>> job = jobs.Next()) {
    int status = kExitUsage;
    if (Refused(*job)) {
      err << "kz3-host: not a job for a worker\n";
    } else {
      // What one node's run leaves in this process must not reach the next: the clock is the one
      // state kept between sessions (a session, its control and its sheet are made per run).
      Clock::Instance().UseVirtual(false);
      ::dup2(channel, kWorkerFd);  // the run's --result-fd, closed by the run when it reports
      job->insert(job->end(), {"--result-fd", std::to_string(kWorkerFd)});
      std::vector<char*> argv = {program};
      for (std::string& arg : *job) argv.push_back(arg.data());
      argv.push_back(nullptr);
      status = RunHost(static_cast<int>(argv.size()) - 1, argv.data(), out, err);
      ::close(kWorkerFd);
    }
    out.flush();
    err.flush();
    if (!WriteAll(channel, JobEndLine(status))) break;
  }
  return kExitOk;
}

}  // namespace kz3

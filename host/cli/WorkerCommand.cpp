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
#include "host/jobs/NodeJobRunner.h"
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

}  // namespace

int RunWorker(std::ostream& out, std::ostream& err) {
  // A batch killed outright (SIGKILL, a closed terminal) takes its workers with it: none goes on
  // writing to a node with nobody to report it. The socket's end covers a batch gone before this.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int jobs = ::fcntl(kWorkerJobsFd, F_DUPFD_CLOEXEC, 10);
  const int ends = ::fcntl(kWorkerEndsFd, F_DUPFD_CLOEXEC, 10);
  if (jobs < 0 || ends < 0) {
    err << "kz3-host: " << kWorkerCommand << " is started by a batch only\n";
    return kExitUsage;
  }
  ::close(kWorkerJobsFd);
  ::close(kWorkerEndsFd);
  // A batch that died before the line above sent no signal (a slow start, as under the
  // sanitizers): its closed end of the socket says so, even with a job still unread in it.
  pollfd batch{ends, POLLRDHUP, 0};
  if (::poll(&batch, 1, 0) > 0 && (batch.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0)
    return kExitInterrupted;
  JobReader reader(jobs);
  NodeJobRunner runner(out, err);
  while (std::optional<std::string> line = reader.Next()) {
    JobEnd end;
    if (const std::optional<NodeJob> job = ParseJobLine(*line)) {
      // What one node's run leaves in this process must not reach the next: the clock is the one
      // state kept between sessions (a session, its control and its sheet are made per run).
      Clock::Instance().UseVirtual(false);
      end = runner.Run(*job);
    } else {
      end.status = kExitUsage;
      end.report.message = "not a job for a worker";
      err << "kz3-host: not a job for a worker\n";
    }
    out.flush();
    err.flush();
    if (!WriteAll(ends, JobEndLine(end))) break;
  }
  return kExitOk;
}

}  // namespace kz3

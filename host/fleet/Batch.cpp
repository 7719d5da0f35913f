#include "host/fleet/Batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/CsvText.h"
#include "common/QuotedText.h"
#include "host/fleet/Scan.h"
#include "host/session/StopSignals.h"
#include "host/session/Trace.h"

namespace kz3 {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxErrorBytes = 64 * 1024;  // what is kept of a child's stderr
constexpr int kExitUsage = 2;

struct Child {
  std::size_t index = 0;  // into the results
  pid_t pid = -1;
  int ended = -1;   // the child's pidfd, readable once it ended; -1 without one
  int errors = -1;  // read end of the child's stderr, -1 once it reached its end
  std::string errorText;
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
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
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
  if (error != 0) {
    ::close(pipeEnds[0]);
    errno = error;
    return false;
  }
  // Its end is seen the moment it comes, not at the next look (a kernel without pidfds: at the
  // next look).
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
  child = Child{index, pid, ended, pipeEnds[0], {}, Clock::now(), false};
  return true;
}

// Reads what the child wrote so far; closes its end of the pipe at the end.
void Drain(Child& child) {
  char buffer[4096];
  while (child.errors >= 0) {
    const ssize_t n = ::read(child.errors, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room = kMaxErrorBytes - std::min(kMaxErrorBytes, child.errorText.size());
      child.errorText.append(buffer, std::min(static_cast<std::size_t>(n), room));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      ::close(child.errors);
      child.errors = -1;
    }
    return;
  }
}

// Closes what the runner holds of a child that has ended and been waited for.
void Release(Child& child) {
  if (child.errors >= 0) ::close(child.errors);
  if (child.ended >= 0) ::close(child.ended);
}

// What snapshot save and restore say when their first read, the program identifier, failed:
// the node was not touched, as for a script whose node cannot be reached.
std::string NoProgramIdText(const std::string& url) {
  return "cannot read the program identifier of " + url + ": ";
}

// The result of a child that ended with status (waitpid's).
void Judge(const BatchRequest& request, Child& child, int status, NodeResult& result) {
  std::istringstream lines(child.errorText);
  std::string first, line;
  const std::string prefix = FileFor(request, child.index) + ":";
  while (std::getline(lines, line)) {
    if (first.empty()) first = line;
    // "FILE:LINE: message", the runner's word for a failing command
    if (result.line == 0 && line.rfind(prefix, 0) == 0) {
      const std::size_t colon = line.find(": ", prefix.size());
      const std::string number = line.substr(prefix.size(), colon - prefix.size());
      if (colon != std::string::npos && !number.empty() &&
          number.find_first_not_of("0123456789") == std::string::npos && number.size() < 9) {
        result.line = std::stoi(number);
        result.message = line.substr(colon + 2);
      }
    }
  }
  if (result.message.empty()) result.message = first;
  result.message = OneLine(result.message);
  if (child.timedOut) {
    result.result = "timed-out";
    result.message = "no end within " + std::to_string(request.nodeTimeoutS) + " s";
  } else if (WIFSIGNALED(status)) {
    result.result = "crashed";
    result.message = std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                     ::strsignal(WTERMSIG(status)) + ")";
  } else if (WEXITSTATUS(status) == 0) {
    result.result = "passed";
  } else if ((WEXITSTATUS(status) == kExitUsage &&
              child.errorText.find("cannot reach the node") != std::string::npos) ||
             child.errorText.find(NoProgramIdText(request.nodes[child.index].url)) !=
                 std::string::npos) {
    result.result = "unreachable";
  } else {
    result.result = "failed";
    if (result.message.empty())
      result.message = "exit status " + std::to_string(WEXITSTATUS(status));
  }
}

void ShowProgress(const BatchRequest& request, const std::vector<NodeResult>& results,
                  std::size_t done, std::size_t failed, Clock::time_point start,
                  const NodeResult* finished, std::ostream& out) {
  const std::size_t total = results.size();
  if (!request.progressBar) {
    out << finished->result << "  " << finished->node.url;
    if (!finished->node.label.empty()) out << "  " << TerminalText(finished->node.label);
    if (finished->line) out << "  line " << finished->line;
    if (!finished->message.empty()) out << "  " << TerminalText(finished->message);
    out << "  " << finished->ms << " ms\n" << std::flush;
    return;
  }
  constexpr std::size_t kWidth = 30;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double left =
      done ? elapsed / static_cast<double>(done) * static_cast<double>(total - done) : 0;
  const std::size_t filled = kWidth * done / total;
  char line[160];
  std::snprintf(line, sizeof line, "\r[%s%s] %zu/%zu done, %zu failed, %.0f s left ",
                std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(), done,
                total, failed, left);
  out << line << (done == total ? "\n" : "") << std::flush;
}

// Names, labels and messages come from the nodes and the lists: a field a spreadsheet would take
// for a formula (=, +, -, @ first) is kept as text by a leading apostrophe.
std::string CsvField(std::string text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
    text.insert(0, 1, '\'');
  return CsvQuoted(text);
}

// Starts the children, at most request.jobs at once, and judges each as it ends; returns early
// (leaving the rest in running) on Ctrl-C or SIGTERM.
void RunAll(const BatchRequest& request, std::vector<NodeResult>& results,
            std::vector<Child>& running, std::ostream& progress) {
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
    for (const Child& c : running) {
      if (c.ended >= 0) fds.push_back({c.ended, POLLIN, 0});
      if (c.errors >= 0) fds.push_back({c.errors, POLLIN, 0});
    }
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
      ShowProgress(request, results, done, failed, start, &result, progress);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace

BatchOutcome RunChildren(const BatchRequest& request, std::ostream& progress) {
  BatchOutcome outcome;
  if (!request.traceDir.empty() && ::mkdir(request.traceDir.c_str(), 0777) != 0 &&
      errno != EEXIST) {
    outcome.error =
        request.traceDir + ": cannot make the trace folder (" + std::strerror(errno) + ")";
    return outcome;
  }
  std::vector<NodeResult>& results = outcome.results;
  for (const ListedNode& node : request.nodes) results.push_back({node, {}, {}, 0, {}, 0});
  int stoppedBy = 0;
  {
    // The children lead process groups of their own, so the terminal's signal does not reach
    // them; the batch ends them before it goes.
    const StopSignals stop;
    std::vector<Child> running;
    RunAll(request, results, running, progress);
    stoppedBy = StopSignals::Requested();
    for (Child& child : running) {
      ::kill(-child.pid, SIGKILL);
      ::waitpid(child.pid, nullptr, 0);
      Release(child);
    }
  }
  if (stoppedBy != 0) ::raise(stoppedBy);  // as the signal would have, with no child left
  // The names, for the report, from every node that answered; several at a time.
  std::vector<link::NodeAddress> addresses;
  std::vector<NodeResult*> named;
  for (NodeResult& result : results) {
    if (result.result == "unreachable" || result.result == "timed-out") continue;
    std::string why;
    if (const auto address = link::ParseNodeUrl(result.node.url, why)) {
      addresses.push_back(*address);
      named.push_back(&result);
    }
  }
  const auto answers = AskNodes(addresses, request.linkTimeoutMs, request.jobs);
  for (std::size_t i = 0; i < answers.size(); ++i)
    if (answers[i]) named[i]->name = answers[i]->name;
  return outcome;
}

std::string ReportText(const std::vector<NodeResult>& results, bool csv) {
  std::ostringstream text;
  if (csv) text << "url,label,name,result,line,message,ms\r\n";
  for (const NodeResult& r : results) {
    const std::string line = r.line ? std::to_string(r.line) : "";
    if (csv) {
      text << CsvField(r.node.url) << "," << CsvField(r.node.label) << "," << CsvField(r.name)
           << "," << r.result << "," << line << "," << CsvField(r.message) << "," << r.ms << "\r\n";
    } else {
      text << "{\"url\":" << JsonString(r.node.url) << ",\"label\":" << JsonString(r.node.label)
           << ",\"name\":" << JsonString(r.name) << ",\"result\":" << JsonString(r.result)
           << ",\"line\":" << (r.line ? line : "null") << ",\"message\":" << JsonString(r.message)
           << ",\"ms\":" << r.ms << "}\n";
    }
  }
  return text.str();
}

int RunBatch(const BatchRequest& request, std::ostream& out, std::ostream& err) {
  // The report is opened first: a batch whose results cannot be kept touches no node.
  std::ofstream report;
  if (!request.reportPath.empty()) {
    report.open(request.reportPath, std::ios::binary | std::ios::trunc);
    if (!report) {
      err << "kz3-host: " << request.reportPath << ": cannot write the report ("
          << std::strerror(errno) << ")\n";
      return kExitUsage;
    }
  }
  const Clock::time_point start = Clock::now();
  const BatchOutcome outcome = RunChildren(request, out);
  if (!outcome.error.empty()) {
    err << "kz3-host: " << outcome.error << "\n";
    return kExitUsage;
  }
  std::size_t passed = 0;
  for (const NodeResult& r : outcome.results) passed += r.result == "passed";
  if (passed < outcome.results.size()) {
    out << "\nnodes that did not pass:\n";
    for (const NodeResult& r : outcome.results) {
      if (r.result == "passed") continue;
      char row[64];
      std::snprintf(row, sizeof row, "%-12s ", r.result.c_str());
      out << row << r.node.url;
      if (!r.node.label.empty()) out << " (" << TerminalText(r.node.label) << ")";
      out << "  " << (r.line ? "line " + std::to_string(r.line) + ": " : "")
          << TerminalText(r.message) << "\n";
    }
  }
  char summary[128];
  std::snprintf(summary, sizeof summary, "%zu of %zu nodes passed in %.1f s\n", passed,
                outcome.results.size(),
                std::chrono::duration<double>(Clock::now() - start).count());
  out << summary;
  if (report.is_open()) {
    report << ReportText(outcome.results, request.reportPath.ends_with(".csv"));
    report.close();
    if (!report) {
      err << "kz3-host: " << request.reportPath << ": cannot write the report\n";
      return kExitUsage;
    }
  }
  return passed == outcome.results.size() ? 0 : 1;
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

#include "server/NodeProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/ChildOutput.h"

extern char** environ;

namespace kz3::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string TempPath(const char* stem) {
  static int counter = 0;
  return (std::filesystem::temp_directory_path() /
          (std::string(stem) + std::to_string(::getpid()) + "-" + std::to_string(++counter)))
      .string();
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> NodeCommand(std::vector<std::string> args) {
  args.insert(args.begin(), KZ3_NODE_PATH);
  return args;
}

// Starts all[0] (found on PATH) with stdout into outFd and stderr into errPath; -1 when it
// could not.
int Spawn(std::vector<std::string> all, int outFd, const std::string& errPath) {
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::optional<int> WaitFor(int& pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (pid != -1) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
    }
    if (Clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

}  // namespace

NodeProcess::NodeProcess(std::vector<std::string> args) : NodeProcess({}, std::move(args)) {}

NodeProcess::NodeProcess(std::vector<std::string> wrapper, std::vector<std::string> args)
    : errorsPath_(TempPath("kz3-node-err-")) {
  args.insert(args.begin(), {"serve", "--listen", "127.0.0.1:0"});
  std::vector<std::string> command = NodeCommand(std::move(args));
  command.insert(command.begin(), wrapper.begin(), wrapper.end());
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = Spawn(std::move(command), out[1], errorsPath_);
  ::close(out[1]);
  const std::string line = FirstLine(out[0], 10s);
  ::close(out[0]);  // later output would only go to a closed pipe; the server writes no more
  const std::string prefix = "listening on 127.0.0.1:";
  if (line.starts_with(prefix)) port_ = std::atoi(line.c_str() + prefix.size());
}

NodeProcess::~NodeProcess() {
  if (pid_ != -1 && !Stop()) {
    ::kill(pid_, SIGKILL);
    WaitFor(pid_, 10s);
  }
  std::filesystem::remove(errorsPath_);
}

std::optional<int> NodeProcess::Stop(std::chrono::milliseconds limit) {
  if (pid_ == -1) return std::nullopt;
  ::kill(pid_, SIGTERM);
  return WaitFor(pid_, limit);
}

void NodeProcess::Kill() {
  if (pid_ == -1) return;
  ::kill(pid_, SIGKILL);
  WaitFor(pid_, 10s);
}

std::optional<int> NodeProcess::Wait(std::chrono::milliseconds limit) {
  return WaitFor(pid_, limit);
}

std::string NodeProcess::Errors() const {
  return Slurp(errorsPath_);
}

Finished RunNode(std::vector<std::string> args) {
  return RunProgram(NodeCommand(std::move(args)));
}

Finished RunProgram(std::vector<std::string> command) {
  const std::string outPath = TempPath("kz3-node-out-");
  const std::string errPath = TempPath("kz3-node-err-");
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int pid = Spawn(std::move(command), out, errPath);
  ::close(out);
  Finished finished;
  finished.status = WaitFor(pid, 10s);
  if (pid != -1) {
    ::kill(pid, SIGKILL);
    WaitFor(pid, 10s);
  }
  finished.out = Slurp(outPath);
  finished.err = Slurp(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return finished;
}

Client Connect(int port, int unit) {
  Client client(modbus_new_tcp("127.0.0.1", port), [](modbus_t* ctx) {
    modbus_close(ctx);
    modbus_free(ctx);
  });
  if (!client) return client;
  modbus_set_slave(client.get(), unit);
  modbus_set_response_timeout(client.get(), 2, 0);
  if (modbus_connect(client.get()) == -1) client.reset();
  return client;
}

}  // namespace kz3::test

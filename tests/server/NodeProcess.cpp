/*
 * Starts the server and runs programs to their end for the tests, turning the outcome into a plain
 * value to check: a port, an exit code or null. The constructor spawns the child and waits for its
 * first line, which carries the port; after a failure the port stays 0, so callers check
 * Listening() first. Stop and Wait share process_, which stays set after the child has ended, so
 * the destructor goes through Stop again even then.
 */
#include "server/NodeProcess.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/ChildOutput.h"

namespace kz3::test {
namespace {

// The process id keeps test programs running side by side apart, the counter the calls within one.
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

// Ended by itself with an exit code (not by a signal): the code.
std::optional<int> ExitCode(const std::optional<Ended>& ended) {
  if (!ended || ended->signal != 0) return std::nullopt;
  return ended->code;
}

}  // namespace

NodeProcess::NodeProcess(std::vector<std::string> args) : NodeProcess({}, std::move(args)) {}

NodeProcess::NodeProcess(std::vector<std::string> wrapper, std::vector<std::string> args)
    : errorsPath_(TempPath("kz3-node-err-")) {
  args.insert(args.begin(), {"serve", "--listen", "127.0.0.1:0"});
  std::vector<std::string> command = NodeCommand(std::move(args));
  // Inserted last so that the wrapper comes first and gets the whole server command as its
  // arguments.
  command.insert(command.begin(), wrapper.begin(), wrapper.end());
  SpawnOptions options;
  options.argv = std::move(command);
  options.searchPath = true;  // a wrapper is found on PATH
  options.out = ChildStream::Pipe();
  // With stderr in a file, not a pipe, nobody has to drain it, and Errors() can read it at any
  // moment, also after the child ended.
  options.err = ChildStream::File(errorsPath_);
  Result<Process> process = Process::Spawn(std::move(options));
  if (!process) return;
  process_ = std::move(*process);
  const std::string line = FirstLine(process_->Out().Get(), 10s);
  // Later output would only go to a closed pipe; the server writes no more.
  process_->Out().Reset();
  const std::string prefix = "listening on 127.0.0.1:";
  // Any other first line, or none within the 10 s, leaves port_ at 0.
  if (line.starts_with(prefix)) port_ = std::atoi(line.c_str() + prefix.size());
}

NodeProcess::~NodeProcess() {
  // Stop() is tested for a value, not for zero: exit code 0 counts as stopped. Without a value
  // SIGKILL follows, before the file is removed.
  if (process_ && !Stop()) process_->Stop(0ms, SIGKILL);
  std::filesystem::remove(errorsPath_);
}

std::optional<int> NodeProcess::Stop(std::chrono::milliseconds limit) {
  if (!process_) return std::nullopt;
  process_->Signal(SIGTERM);
  return Wait(limit);
}

void NodeProcess::Kill() {
  if (process_) process_->Stop(0ms, SIGKILL);
}

std::optional<int> NodeProcess::Wait(std::chrono::milliseconds limit) {
  if (!process_) return std::nullopt;
  return ExitCode(process_->Wait(limit));
}

std::string NodeProcess::Errors() const {
  return Slurp(errorsPath_);
}

Finished RunNode(std::vector<std::string> args) {
  return RunProgram(NodeCommand(std::move(args)));
}

Finished RunProgram(std::vector<std::string> command, std::chrono::milliseconds limit) {
  SpawnOptions options;
  options.argv = std::move(command);
  options.searchPath = true;
  Ran ran = RunToEnd(std::move(options), "", limit);
  return {ExitCode(ran.ended), std::move(ran.out), std::move(ran.err)};
}

Client Connect(int port, int unit) {
  Client client(modbus_new_tcp("127.0.0.1", port), [](modbus_t* ctx) {
    modbus_close(ctx);
    modbus_free(ctx);
  });
  if (!client) return client;
  modbus_set_slave(client.get(), unit);
  modbus_set_response_timeout(client.get(), 2, 0);
  // reset() runs the deleter, so a context that never connected is freed too.
  if (modbus_connect(client.get()) == -1) client.reset();
  return client;
}

}  // namespace kz3::test

#pragma once
// kz3-node started as a child process on a free port of 127.0.0.1, and libmodbus clients of it.
// Every wait is bounded; the server is always stopped when the object goes.
#include <modbus/modbus.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Process.h"

namespace kz3::test {

using namespace std::chrono_literals;

class NodeProcess {
 public:
  // Starts `kz3-node serve --listen 127.0.0.1:0 ARGS...` and reads its port from its first line.
  explicit NodeProcess(std::vector<std::string> args);
  // The same, started through a wrapper command that ends by running its arguments.
  NodeProcess(std::vector<std::string> wrapper, std::vector<std::string> args);
  ~NodeProcess();
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  bool Listening() const { return port_ != 0; }
  int Port() const { return port_; }
  // SIGTERM, then its exit status (nullopt: killed by a signal or still running after `limit`).
  std::optional<int> Stop(std::chrono::milliseconds limit = 10s);
  // SIGKILL, and waits for it to be gone.
  void Kill();
  // Waits for it to end by itself (a refused start), its exit status.
  std::optional<int> Wait(std::chrono::milliseconds limit = 10s);
  std::string Errors() const;  // what it wrote on stderr so far

 private:
  std::optional<Process> process_;  // none when it could not be started
  int port_ = 0;
  std::string errorsPath_;
};

// Runs kz3-node with ARGS to its end (bounded): its exit status, stdout and stderr.
struct Finished {
  std::optional<int> status;
  std::string out;
  std::string err;
};
Finished RunNode(std::vector<std::string> args);
// Runs command[0], found on PATH, with the rest as its arguments, the same way (at most limit).
Finished RunProgram(std::vector<std::string> command, std::chrono::milliseconds limit = 10s);

using Client = std::unique_ptr<modbus_t, void (*)(modbus_t*)>;
// Connected to 127.0.0.1:port as unit `unit`, with a short response timeout; null when it failed.
Client Connect(int port, int unit);

}  // namespace kz3::test

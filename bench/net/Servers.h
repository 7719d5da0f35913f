// The servers the network benchmarks measure against, all on 127.0.0.1: programs started as
// processes of their own on port 0 (kz3-node, the libmodbus floor, the pymodbus server), and
// kz3-node's own core run in this process where the requests it answered are counted.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Process.h"

struct _modbus;

namespace kz3bench {

using namespace std::chrono_literals;

// A server program that says "listening on 127.0.0.1:PORT" first on its standard output. Its
// standard error goes to errPath (nowhere when empty), its standard input stays open until it is
// stopped (the pymodbus server ends at the end of its input). Stopped, and killed if it lingers,
// when it goes.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> argv, std::chrono::milliseconds limit = 30s,
                         const std::string& errPath = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Listening() const { return port_ != 0; }
  int Port() const { return port_; }
  pid_t Pid() const;
  // From the start to the first line.
  double StartMs() const { return startMs_; }
  void Stop();

 private:
  std::optional<kz3::Process> process_;  // none when it could not be started, or once stopped
  int port_ = 0;
  double startMs_ = 0;
};

// `kz3-node serve --listen 127.0.0.1:0 --max-clients 1024 ARGS...`.
std::unique_ptr<ServerProcess> StartNode(std::vector<std::string> args);
// `kz3-node serve --listen 127.0.0.1:0 ARGS...` as a gateway would be set up, its standard error
// (where it says what its bus carried when it stops) in errPath.
std::unique_ptr<ServerProcess> StartGateway(std::vector<std::string> args,
                                            const std::string& errPath);
// The floor: a bare libmodbus server answering every unit from one fixed mapping.
std::unique_ptr<ServerProcess> StartFloor();
// The pymodbus server (tests/link/fake_node.py) of `units` nodes as kz3-node serves them.
std::unique_ptr<ServerProcess> StartPymodbus(int units);

// Keeps this thread, and the threads it starts meanwhile, on the core it runs on. A round trip
// between a client and a server of this process then costs the same on every connection; left to
// the scheduler, one connection's server thread may share the client's core (no wake-up across
// cores) and another's not, which doubled one of two otherwise equal round trips.
class OnOneCore {
 public:
  OnOneCore();
  ~OnOneCore();
  OnOneCore(const OnOneCore&) = delete;
  OnOneCore& operator=(const OnOneCore&) = delete;

 private:
  cpu_set_t before_;
};

// kz3-node's core (the listener, the nodes, the connections) on a thread of this process.
class ServerInProcess {
 public:
  explicit ServerInProcess(int nodes);
  ~ServerInProcess();
  ServerInProcess(const ServerInProcess&) = delete;
  ServerInProcess& operator=(const ServerInProcess&) = delete;

  int Port() const { return port_; }
  std::uint64_t Answered() const;  // requests answered so far

 private:
  struct Core;
  std::unique_ptr<Core> core_;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// A bare libmodbus client of 127.0.0.1:port as `unit`; null when it could not connect.
using Bare = std::unique_ptr<_modbus, void (*)(_modbus*)>;
Bare BareClient(int port, int unit);
// Reads `count` holding registers from `address` of `unit`; false when that failed.
bool BareRead(_modbus* bare, int unit, int address, int count);
// Reads them and writes them back as they were.
bool BareRewrite(_modbus* bare, int unit, int address, int count);
// Writes one holding register at address of `unit`; false when that failed.
bool BareWrite(_modbus* bare, int unit, int address, std::uint16_t value);
// The microseconds one such read took; 0 when it failed.
double BareReadUs(_modbus* bare, int unit, int address, int count);

// Resident memory of a process, in KB; 0 when it cannot be read.
long ResidentKb(pid_t pid);

// Runs a program to its end, its output nowhere, killed after `limit`; false unless it exits 0.
bool RunQuietly(std::vector<std::string> argv, std::chrono::seconds limit = 30s);

// Median of the figures; 0 for none.
double Median(std::vector<double> figures);

}  // namespace kz3bench

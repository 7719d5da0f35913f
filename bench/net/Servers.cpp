/*
 * Starts the servers that the benchmarks measure, either as child processes or on a thread of this
 * process, and gives the benchmarks plain libmodbus calls and small measuring helpers to use on
 * them. A child is started with its output piped, and its first line tells the port, so a
 * constructor returns only once the server listens, has failed or has run out of time. Failures
 * come back as values (port 0, a null client, false or a zero figure), which callers must check
 * before using a result.
 */
#include "net/Servers.h"

#include <fcntl.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "common/Process.h"
#include "link/RegisterMap.h"
#include "node/SimulatedNode.h"
#include "server/Listener.h"
#include "server/NodeServer.h"
#include "server/NodeUnits.h"
#include "support/ChildOutput.h"

namespace kz3bench {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int PortOf(const std::string& line) {
  const std::string prefix = "listening on 127.0.0.1:";
  return line.starts_with(prefix) ? std::atoi(line.c_str() + prefix.size()) : 0;
}

// Two upper-case digits per byte with single spaces between: the bytes 10 and 255 give "0A FF".
// The buffer's four chars are the two digits, the space and the terminating null.
std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  char pair[4];
  for (const std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X ", b);
    text += pair;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

// fake_node.py's dump of `units` fresh simulated nodes, named as kz3-node names them.
std::string PymodbusDump(int units) {
  std::ostringstream json;
  json << "{\"units\": {";
  for (int unit = 1; unit <= units; ++unit) {
    // A fresh node for each unit, so units differ in the dump only by their name and number.
    kz3::SimulatedNode node;
    const std::string text = kz3::RoomName(unit);
    json << (unit > 1 ? ", " : "") << '"' << unit << "\": {\"name\": \""
         << Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
         << "\", \"program_id\": \"" << Hex(kz3::SimulatedNode::kProgramId) << "\", \"values\": {";
    bool first = true;
    for (const kz3::NodeValueInfo& info : kz3::NodeCatalogue()) {
      json << (first ? "" : ", ") << '"' << info.index
           << "\": {\"kind\": " << static_cast<int>(kz3::ServedKind(info.index))
           << ", \"bytes\": \"" << Hex(node.Bytes(info.index)) << "\"}";
      first = false;
    }
    json << "}}";
  }
  json << "}}";
  return json.str();
}

// Accepts each character and drops it. Returning the character tells the stream that the write
// succeeded, so the log never enters a failed state.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> argv, std::chrono::milliseconds limit,
                             const std::string& errPath) {
  kz3::SpawnOptions options;
  options.argv = std::move(argv);
  options.in = kz3::ChildStream::Pipe();  // held open: a server that reads it runs until Stop
  options.out = kz3::ChildStream::Pipe();
  options.err = errPath.empty() ? kz3::ChildStream::Null() : kz3::ChildStream::File(errPath);
  // The clock starts before the spawn, so the start-up time covers creating the process as well as
  // everything the server does before its first line.
  const Clock::time_point start = Clock::now();
  kz3::Result<kz3::Process> process = kz3::Process::Spawn(std::move(options));
  if (!process) return;
  process_ = std::move(*process);
  port_ = PortOf(kz3::test::FirstLine(process_->Out().Get(), limit));
  startMs_ = MsSince(start);
  process_->Out()
      .Reset();  // nothing more is read; each of these servers writes only its first line
}

ServerProcess::~ServerProcess() {
  Stop();
}

pid_t ServerProcess::Pid() const {
  return process_ ? process_->Pid() : -1;
}

// Closing the child's input comes first, as a server reading it ends by itself; SIGTERM follows
// for the others. A second call finds no process and returns, so the destructor may follow an
// explicit Stop.
void ServerProcess::Stop() {
  if (!process_) return;
  process_->In().Reset();
  process_->Stop(10s, SIGTERM);
  process_.reset();
  port_ = 0;
}

std::unique_ptr<ServerProcess> StartNode(std::vector<std::string> args) {
  // The fixed arguments go in front of the caller's. Port 0 lets the system pick a free port,
  // which is then read back from the server's first line.
  args.insert(args.begin(),
              {KZ3_NODE_PATH, "serve", "--listen", "127.0.0.1:0", "--max-clients", "1024"});
  return std::make_unique<ServerProcess>(std::move(args));
}

std::unique_ptr<ServerProcess> StartGateway(std::vector<std::string> args,
                                            const std::string& errPath) {
  args.insert(args.begin(), {KZ3_NODE_PATH, "serve", "--listen", "127.0.0.1:0"});
  return std::make_unique<ServerProcess>(std::move(args), 30s, errPath);
}

std::unique_ptr<ServerProcess> StartFloor() {
  return std::make_unique<ServerProcess>(std::vector<std::string>{KZ3_FLOOR_SERVER});
}

std::unique_ptr<ServerProcess> StartPymodbus(int units) {
  const std::filesystem::path dump = std::filesystem::temp_directory_path() /
                                     ("kz3-bench-dump-" + std::to_string(::getpid()) + ".json");
  // The temporary stream closes at the end of this statement, so the dump is complete on disk
  // before the server is started to read it.
  std::ofstream(dump) << PymodbusDump(units);
  auto server = std::make_unique<ServerProcess>(
      std::vector<std::string>{"/usr/bin/python3", KZ3_FAKE_NODE, dump.string()});
  std::filesystem::remove(dump);  // read by then: the server said where it listens
  return server;
}

// What the server thread uses, kept together so that it outlives the thread. The buffer is
// declared before the log because the log holds a pointer to it.
struct ServerInProcess::Core {
  explicit Core(int nodes) : units(1, nodes) {}
  kz3::NodeUnits units;
  std::optional<kz3::Listener> listener;
  NullBuffer nothing;
  std::ostream log{&nothing};
};

// Pins the calling thread to the core it is running on; threads it starts afterwards inherit the
// mask. The destructor restores the saved mask for the thread that runs it, so both belong on the
// same thread.
OnOneCore::OnOneCore() {
  ::sched_getaffinity(0, sizeof before_, &before_);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(::sched_getcpu(), &one);
  ::sched_setaffinity(0, sizeof one, &one);
}

OnOneCore::~OnOneCore() {
  ::sched_setaffinity(0, sizeof before_, &before_);
}

ServerInProcess::ServerInProcess(int nodes) : core_(std::make_unique<Core>(nodes)) {
  std::string error;
  core_->listener = kz3::Listener::Open({"127.0.0.1", 0}, error);
  // On failure no thread is started, and the destructor copes with whatever was opened.
  if (!core_->listener || ::pipe2(stop_, O_CLOEXEC) != 0) return;
  const std::string address = core_->listener->Address();
  port_ = std::atoi(address.c_str() + address.rfind(':') + 1);
  thread_ = std::thread([this] {
    kz3::RunServer(*core_->listener, core_->units, kz3::ServerLimits{}, stop_[0], core_->log);
  });
}

ServerInProcess::~ServerInProcess() {
  // The byte in the pipe asks the server loop to end. The join must come before the closes, since
  // the thread still watches the pipe's read end until it returns.
  if (stop_[1] != -1) {
    const char stop = 1;
    (void)!::write(stop_[1], &stop, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (const int fd : stop_)
    if (fd != -1) ::close(fd);
}

std::uint64_t ServerInProcess::Answered() const {
  return core_->units.Answered();
}

// Null when the context or the connection could not be made. A reply is awaited for 2 s at most,
// so a stuck server fails a request instead of hanging the run.
Bare BareClient(int port, int unit) {
  Bare bare(modbus_new_tcp("127.0.0.1", port), [](modbus_t* ctx) {
    modbus_close(ctx);
    modbus_free(ctx);
  });
  if (bare) {
    modbus_set_slave(bare.get(), unit);
    modbus_set_response_timeout(bare.get(), 2, 0);
    if (modbus_connect(bare.get()) == -1) bare.reset();
  }
  return bare;
}

// The unit is set on every call, so one connection can go round all the units of a server.
bool BareRead(_modbus* bare, int unit, int address, int count) {
  std::array<std::uint16_t, MODBUS_MAX_READ_REGISTERS> registers{};
  return modbus_set_slave(bare, unit) == 0 &&
         modbus_read_registers(bare, address, count, registers.data()) == count;
}

// Writes back just what it read, so the values stay the same while the server does the full work
// of a write. The count must fit the write limit, which sizes the array for the read too.
bool BareRewrite(_modbus* bare, int unit, int address, int count) {
  std::array<std::uint16_t, MODBUS_MAX_WRITE_REGISTERS> registers{};
  return modbus_set_slave(bare, unit) == 0 &&
         modbus_read_registers(bare, address, count, registers.data()) == count &&
         modbus_write_registers(bare, address, count, registers.data()) == count;
}

bool BareWrite(_modbus* bare, int unit, int address, std::uint16_t value) {
  return modbus_set_slave(bare, unit) == 0 && modbus_write_registers(bare, address, 1, &value) == 1;
}

// A failed read gives 0, which no real round trip takes, so callers find failures by counting
// zeros.
double BareReadUs(_modbus* bare, int unit, int address, int count) {
  const Clock::time_point start = Clock::now();
  if (!BareRead(bare, unit, address, count)) return 0;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // Goes word by word until the key, whose next word is the figure in kB. 0 when the process is
  // gone or has no such entry.
  for (std::string key; status >> key;) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  }
  return 0;
}

bool RunQuietly(std::vector<std::string> argv, std::chrono::seconds limit) {
  kz3::SpawnOptions options;
  options.argv = std::move(argv);
  options.in = options.out = options.err = kz3::ChildStream::Null();
  kz3::Result<kz3::Process> process = kz3::Process::Spawn(std::move(options));
  if (!process) return false;
  // Woken the moment it ends (a pidfd), so that waiting adds nothing to the time of a run.
  const std::optional<kz3::Ended> ended = process->Wait(limit);
  return ended && ended->Exited(0);  // one still running is killed as its Process goes
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the middle
// two: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> figures) {
  if (figures.empty()) return 0;
  std::sort(figures.begin(), figures.end());
  return figures[figures.size() / 2];
}

}  // namespace kz3bench

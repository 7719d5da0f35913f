// kz3-node: serves simulated KZ3_1E nodes over Modbus TCP.
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "server/Bus.h"
#include "server/Faults.h"
#include "server/Listener.h"
#include "server/NodeServer.h"
#include "server/NodeUnits.h"
#include "server/ServeCommand.h"
#include "server/StateFolder.h"

namespace {

constexpr std::size_t kConnectionStackBytes = 1 << 20;

void UseConnectionStacks() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  if (pthread_attr_setstacksize(&attributes, kConnectionStackBytes) == 0)
    pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kz3;
  const ParsedServeCommand parsed = ParseServeCommand(argc, argv, std::cout, std::cerr);
  if (!parsed.options) return parsed.exitStatus;
  const ServeOptions& options = *parsed.options;
  auto fail = [](const std::string& line) {
    std::cerr << "kz3-node: " << line << "\n";
    return kExitUsage;
  };

  // The stop signals arrive on a descriptor the main loop polls; every thread started later
  // inherits the mask, so none of them is interrupted by one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (stopFd == -1) return fail("cannot wait for signals");
  signal(SIGPIPE, SIG_IGN);  // a client gone mid-answer is an error to handle, not a death
  // Every client has a thread: with small stacks, those of closed connections stay cached for
  // the next ones instead of being unmapped, which costs every core a TLB flush.
  UseConnectionStacks();

  NodeUnits units(options.firstUnit, options.nodes);
  std::optional<StateFolder> folder;
  if (!options.stateDir.empty()) {
    std::string error;
    folder = StateFolder::Open(options.stateDir, error);
    if (!folder) return fail(error);
    if (auto loadError = units.KeepIn(*folder)) return fail(*loadError);
  }

  std::string error;
  std::optional<Listener> listener = Listener::Open(options.listen, error);
  if (!listener) return fail(error);
  std::cout << "listening on " << listener->Address() << std::endl;
  if (const std::string notice = StartNotice(options); !notice.empty()) std::cerr << notice << "\n";

  ServerLimits limits = options.limits;
  std::optional<Faults> faults;
  if (options.faults) {
    faults.emplace(*options.faults, options.faultLateMs);
    limits.connection.faults = &*faults;
  }
  std::optional<Bus> bus;
  if (options.busDelayMs) {
    bus.emplace(*options.busDelayMs, options.baud);
    limits.connection.bus = &*bus;
  }
  RunServer(*listener, units, limits, stopFd, std::cerr);
  if (faults) std::cerr << faults->Summary() << "\n";
  if (bus) std::cerr << bus->Summary() << "\n";
  close(stopFd);
  return 0;
}

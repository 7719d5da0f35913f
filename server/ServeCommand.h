// kz3-node's command line.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "server/Faults.h"
#include "server/Listener.h"
#include "server/NodeServer.h"

namespace kz3 {

struct ServeOptions {
  ListenAddress listen{"127.0.0.1", 1502};
  int nodes = 1;
  int firstUnit = 1;
  std::string stateDir;  // empty: settings are not kept
  ServerLimits limits;
  std::optional<FaultPlan> faults;  // tests only
  int faultLateMs = 1000;
  std::optional<int> busDelayMs;  // --bus-delay: served as a gateway with a serial bus
  int baud = 38400;
};

// What the server says on start besides the address: on any address but loopback, that
// Modbus has no authentication and what to do about it. Empty on loopback.
std::string StartNotice(const ServeOptions& options);

// Options to serve with, or the exit status once help, the version or a one-line error is out.
struct ParsedServeCommand {
  std::optional<ServeOptions> options;
  int exitStatus = 0;
};

inline constexpr int kExitUsage = 2;

ParsedServeCommand ParseServeCommand(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err);

}  // namespace kz3

// One client's connection: requests read whole and answered with libmodbus, one at a time, until
// the client closes it, falls silent, stalls or the server stops.
#pragma once

#include <atomic>
#include <string>

namespace kz3 {

class Bus;
class Faults;
class NodeUnits;

struct ConnectionLimits {
  int idleSeconds = 60;  // 0: never closed for silence
  bool readOnly = false;
  Faults* faults = nullptr;  // tests only: faults injected into the answers
  Bus* bus = nullptr;        // a gateway's serial bus, shared by every connection; null: none
};

// Serves the connected socket fd (the caller closes it); returns why the connection ended.
std::string ServeConnection(int fd, NodeUnits& units, const ConnectionLimits& limits,
                            const std::atomic<bool>& stopping);

}  // namespace kz3

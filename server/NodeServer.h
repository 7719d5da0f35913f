// The server's main loop: accepts clients, serves each on a thread of its own, and stops when
// the stop descriptor becomes readable, closing every connection and joining its thread.
#pragma once

#include <ostream>

#include "server/Connection.h"

namespace kz3 {

class Listener;
class NodeUnits;

struct ServerLimits {
  ConnectionLimits connection;
  int maxClients = 64;  // more are accepted and closed at once
};

// Logs one line on log for every connection opened, refused and closed.
void RunServer(Listener& listener, NodeUnits& units, const ServerLimits& limits, int stopFd,
               std::ostream& log);

}  // namespace kz3

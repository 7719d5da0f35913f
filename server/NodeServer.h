// The server's main loop: accepts clients, serves each on a thread of its own, and stops when
// the stop descriptor becomes readable, closing every connection and joining its thread.
#pragma once

#include <ostream>
#include <vector>

#include "server/Connection.h"
#include "server/Listener.h"

namespace kz3 {

class NodeUnits;

struct ServerLimits {
  ConnectionLimits connection;
  int maxClients = 64;      // more are accepted and closed at once
  std::vector<Cidr> allow;  // empty: any address; else others are closed before a byte is read
};

// Logs one line on log for every connection opened, refused and closed.
void RunServer(Listener& listener, NodeUnits& units, const ServerLimits& limits, int stopFd,
               std::ostream& log);

}  // namespace kz3

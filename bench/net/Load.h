// Many Modbus TCP clients driven from one thread, each with one request in flight, as fast as
// the server answers: requests per second and the 99th percentile of the latency.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace kz3bench {

struct Poll {
  int function = 3;
  int address = 0;
  int count = 1;
};

// What the host's link sends for the sheet's ReadNodeName, and for ReadValue(index) into a
// buffer of `capacity` bytes.
Poll NamePoll();
Poll ValuePoll(int index, int capacity);

struct LoadFigures {
  double perSecond = 0;
  double p99Us = 0;
  std::uint64_t failed = 0;  // exceptions, broken connections, clients that could not connect
};

// `clients` connections to 127.0.0.1:port; client i starts at its own place in `polls` and at
// unit i + 1, moving on by `clients` units (of `units`) each time round. Runs for `duration`.
LoadFigures Drive(int port, int clients, int units, const std::vector<Poll>& polls,
                  std::chrono::milliseconds duration);

}  // namespace kz3bench

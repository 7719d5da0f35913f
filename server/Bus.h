// The serial bus behind a gateway: the gateway passes one request at a time to its RS-485 bus,
// whatever unit or connection it came for, and each takes the gateway's turnaround plus the time
// the request's and the answer's frames take on the wire.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace kz3 {

class Bus {
 public:
  static constexpr int kBitsPerByte = 11;  // start, 8 data, parity (or a second stop), stop

  Bus(int delayMs, int baud) : delayMs_(delayMs), baud_(baud) {}

  // How long one request holds the bus: its frames as RTU frames (the Modbus TCP frame without
  // its 6-byte header before the unit, with a 2-byte CRC).
  std::chrono::microseconds Cost(std::size_t requestRtuBytes, std::size_t replyRtuBytes) const;

  // Takes the bus (waiting for the request before) and keeps it for Cost: the caller answers
  // while it holds the returned lock, so requests are answered in the order the bus took them.
  std::unique_lock<std::mutex> Hold(std::size_t requestRtuBytes, std::size_t replyRtuBytes,
                                    const std::atomic<bool>& stopping);

  // What the bus carried so far, said when the server stops: a gateway's load, and what the
  // benchmarks measure a building against (the slowest bus bounds any run).
  std::string Summary();

 private:
  int delayMs_;
  int baud_;
  std::mutex bus_;
  // Under bus_.
  std::uint64_t requests_ = 0;
  std::chrono::microseconds held_{0};
};

}  // namespace kz3

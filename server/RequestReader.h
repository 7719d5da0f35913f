// A connection's Modbus TCP requests, each frame read whole as its MBAP header measures it. Most
// requests take a single recv; libmodbus's own reading takes a select and a read for each part
// of a frame, and that was most of a connection thread's time under load.
#pragma once

#include <modbus/modbus-tcp.h>
#include <sys/time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kz3 {

class RequestReader {
 public:
  // idleSeconds: how long a connection may be silent between requests (0: for ever);
  // byteTimeoutUs: how long a frame begun may stall.
  RequestReader(int fd, int idleSeconds, long byteTimeoutUs);

  // The next request, valid until the next call; nullopt at the end, with errno saying why as
  // libmodbus would: ECONNRESET (closed by the client, or shut down), ETIMEDOUT (silent or
  // stalled), EMBBADDATA (not a Modbus TCP frame), or the socket's own error.
  std::optional<std::span<const std::uint8_t>> Next();

 private:
  void SetTimeout(bool frameBegun);

  int fd_;
  timeval idle_;
  timeval stall_;
  bool frameBegun_ = false;  // which of the two is set on the socket
  // A whole frame at most, and the start of the next one.
  std::array<std::uint8_t, 2 * MODBUS_TCP_MAX_ADU_LENGTH> buffer_{};
  std::size_t have_ = 0;
  std::size_t taken_ = 0;  // the frame handed out last
};

}  // namespace kz3

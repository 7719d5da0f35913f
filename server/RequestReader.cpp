#include "server/RequestReader.h"

#include <modbus/modbus.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "link/RegisterServer.h"

namespace kz3 {
namespace {

constexpr std::size_t kMbapBytes = 6;  // transaction, protocol, length
constexpr std::size_t kMaxAfterMbap = MODBUS_TCP_MAX_ADU_LENGTH - kMbapBytes;

}  // namespace

RequestReader::RequestReader(int fd, int idleSeconds, long byteTimeoutUs)
    : fd_(fd), idle_{idleSeconds, 0}, stall_{byteTimeoutUs / 1'000'000, byteTimeoutUs % 1'000'000} {
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &idle_, sizeof idle_);
}

void RequestReader::SetTimeout(bool frameBegun) {
  if (frameBegun == frameBegun_) return;
  const timeval& timeout = frameBegun ? stall_ : idle_;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  frameBegun_ = frameBegun;
}

std::optional<std::span<const std::uint8_t>> RequestReader::Next() {
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(taken_),
            buffer_.begin() + static_cast<std::ptrdiff_t>(have_), buffer_.begin());
  have_ -= taken_;
  taken_ = 0;
  for (;;) {
    if (have_ >= kMbapBytes) {
      // Protocol 0, and a length that holds a unit and a function and fits a frame.
      const std::size_t length = static_cast<std::size_t>(buffer_[4] << 8 | buffer_[5]);
      if (buffer_[2] != 0 || buffer_[3] != 0 || length < 2 || length > kMaxAfterMbap) {
        errno = EMBBADDATA;
        return std::nullopt;
      }
      if (have_ >= kMbapBytes + length) {
        const std::span<const std::uint8_t> frame(buffer_.data(), kMbapBytes + length);
        // A function libmodbus knows must be as long as libmodbus measures it, since its answer
        // is built from the request as libmodbus reads it.
        const auto expected = link::RequestLength(frame.subspan(kMbapBytes));
        if (expected && *expected != length) {
          errno = EMBBADDATA;
          return std::nullopt;
        }
        taken_ = frame.size();
        return frame;
      }
    }
    SetTimeout(have_ > 0);
    const ssize_t n = ::recv(fd_, buffer_.data() + have_, buffer_.size() - have_, 0);
    if (n > 0) {
      have_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ECONNRESET;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) errno = ETIMEDOUT;
    return std::nullopt;
  }
}

}  // namespace kz3

/*
 * Opens a non-blocking IPv4 socket and moves whole buffers through it. Send and Receive both run
 * Whole, which tries the socket first and falls back to WaitFor when it would block; Open uses the
 * same wait for the connect. The deadline is a fixed point in time, so repeated waits share one
 * budget instead of each starting anew.
 */
#include "link/TcpConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kz3::link {

std::optional<TcpConnection> TcpConnection::Open(const std::string& ip, int port,
                                                 Deadline deadline) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) return std::nullopt;
  // The descriptor gets its owner at once, so every early return below closes it.
  TcpConnection connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (connection.fd_ == -1) return std::nullopt;
  if (::connect(connection.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A non-blocking connect normally reports EINPROGRESS. The socket turns writable when the
    // attempt ends, whether it succeeded or failed, and only SO_ERROR tells which.
    if (errno != EINPROGRESS || !connection.WaitFor(POLLOUT, deadline)) return std::nullopt;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(connection.fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return std::nullopt;
  }
  // A request and its answer are one small segment each: no waiting to fill one up.
  const int yes = 1;
  ::setsockopt(connection.fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return connection;
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  // The old descriptor passes to other, whose destructor closes it.
  std::swap(fd_, other.fd_);
  return *this;
}

TcpConnection::~TcpConnection() {
  if (fd_ != -1) ::close(fd_);
}

bool TcpConnection::WaitFor(short events, Deadline deadline) const {
  for (;;) {
    // Rounded up, 0.3 ms left still waits 1 ms; rounded down it would count as expired. The time
    // is taken anew each round, so interrupted polls do not extend the wait.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the next call on the socket says what is wrong
  }
}

template <class Bytes, class Move>
TcpConnection::Result TcpConnection::Whole(Bytes bytes, short events, Deadline deadline,
                                           Move move) {
  // Each pass drops what was moved: if 12 bytes are wanted and 5 come, the next call asks for 7.
  // An empty buffer is done without touching the socket. After kTimeout or kClosed, part of the
  // bytes may already have been moved.
  while (!bytes.empty()) {
    const ssize_t n = move(bytes);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(events, deadline)) return Result::kTimeout;
    } else if (n == 0 || errno != EINTR) {
      // For recv, 0 means the server ended the connection; an interrupted call is simply tried
      // again.
      return Result::kClosed;
    }
  }
  return Result::kDone;
}

TcpConnection::Result TcpConnection::Send(std::span<const std::uint8_t> bytes, Deadline deadline) {
  return Whole(bytes, POLLOUT, deadline, [this](std::span<const std::uint8_t> left) {
    return ::send(fd_, left.data(), left.size(), MSG_NOSIGNAL);
  });
}

TcpConnection::Result TcpConnection::Receive(std::span<std::uint8_t> bytes, Deadline deadline) {
  return Whole(bytes, POLLIN, deadline, [this](std::span<std::uint8_t> left) {
    return ::recv(fd_, left.data(), left.size(), 0);
  });
}

int TcpConnection::LocalPort() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

}  // namespace kz3::link

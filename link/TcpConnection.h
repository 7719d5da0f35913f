// The client's TCP connection to a server, every step of which ends by a deadline whatever the
// server sends or holds back: a request is bounded as a whole, not byte by byte (a server
// dripping a byte at a time kept a byte timeout from ever running out).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kz3::link {

using Deadline = std::chrono::steady_clock::time_point;

class TcpConnection {
 public:
  enum class Result { kDone, kTimeout, kClosed };  // kClosed: ended or broken by the server

  // Connected to ip:port (a dotted IPv4 address) before the deadline, or nullopt.
  static std::optional<TcpConnection> Open(const std::string& ip, int port, Deadline deadline);

  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  ~TcpConnection();

  Result Send(std::span<const std::uint8_t> bytes, Deadline deadline);
  // Exactly bytes.size() bytes, no more: what follows stays for the next call.
  Result Receive(std::span<std::uint8_t> bytes, Deadline deadline);
  int LocalPort() const;

 private:
  explicit TcpConnection(int fd) : fd_(fd) {}
  // False once the deadline passed without the events.
  bool WaitFor(short events, Deadline deadline) const;
  // All of bytes through move (one send or recv of what is left), waiting for events whenever
  // the socket has no room or nothing yet.
  template <class Bytes, class Move>
  Result Whole(Bytes bytes, short events, Deadline deadline, Move move);

  int fd_ = -1;
};

}  // namespace kz3::link

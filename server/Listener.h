// The server's listening TCP socket and the connections it accepts.
#pragma once

#include <optional>
#include <string>

namespace kz3 {

struct ListenAddress {
  std::string host;  // an IPv4 address or a host name
  int port = 0;      // 0: any free port
};

// "ADDR:PORT"; nullopt when it is not that.
std::optional<ListenAddress> ParseListenAddress(const std::string& text);

struct Accepted {
  int fd = -1;       // the caller's to close
  std::string peer;  // "ADDR:PORT"
};

class Listener {
 public:
  // nullopt and a one-line error when the address cannot be listened on.
  static std::optional<Listener> Open(const ListenAddress& address, std::string& error);

  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  int Fd() const { return fd_; }
  std::string Address() const;  // as bound: "127.0.0.1:40123" for port 0
  // The next waiting connection; nullopt when none was waiting or accepting failed.
  std::optional<Accepted> Accept();

 private:
  explicit Listener(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kz3

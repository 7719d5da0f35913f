// The server's listening TCP socket and the connections it accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kz3 {

struct ListenAddress {
  std::string host;  // an IPv4 address or a host name
  int port = 0;      // 0: any free port
};

// "ADDR:PORT"; nullopt when it is not that.
std::optional<ListenAddress> ParseListenAddress(const std::string& text);

// An IPv4 network, "10.0.0.0/8"; a bare address is that one address.
struct Cidr {
  std::uint32_t network = 0;  // host byte order, host bits zero
  std::uint32_t mask = 0;
};

// nullopt when text is not ADDR/BITS (BITS 0 to 32) or ADDR with its host bits zero.
std::optional<Cidr> ParseCidr(const std::string& text);
// True when address (host byte order) is in one of the networks.
bool InAny(const std::vector<Cidr>& networks, std::uint32_t address);

struct Accepted {
  int fd = -1;                // the caller's to close
  std::string peer;           // "ADDR:PORT"
  std::uint32_t address = 0;  // the peer's IPv4 address, host byte order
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

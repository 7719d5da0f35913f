/*
 * Reads listen addresses and IPv4 networks from text, opens the listening socket and accepts
 * connections from it. A host name is resolved only in Open, not while parsing. Accept gives peer
 * addresses in host byte order, as ParseCidr stores networks, so InAny can compare the two
 * directly. Listener closes its own descriptor, while an accepted one passes to the caller.
 */
#include "server/Listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace kz3 {
namespace {

// A burst of connections waits in the queue to be accepted (and refused, past --max-clients)
// rather than being dropped and retried by the kernel for seconds.
constexpr int kBacklog = SOMAXCONN;

std::string Text(const sockaddr_in& address) {
  char host[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  ListenAddress address{text.substr(0, colon), 0};
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, address.port);
  // The port is parsed as an int, so 70000 is read whole and then refused by the range check. An
  // empty port is refused as well.
  if (first == last || ec != std::errc() || end != last || address.port < 0 ||
      address.port > 65535) {
    return std::nullopt;
  }
  return address;
}

std::optional<Cidr> ParseCidr(const std::string& text) {
  const std::size_t slash = text.find('/');
  // Without a slash, substr takes the whole text and bits stays 32, which makes the network a
  // single address.
  const std::string host = text.substr(0, slash);
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return std::nullopt;
  int bits = 32;
  if (slash != std::string::npos) {
    const char* first = text.data() + slash + 1;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, bits);
    if (first == last || ec != std::errc() || end != last || bits < 0 || bits > 32) {
      return std::nullopt;
    }
  }
  Cidr cidr;
  // For /8 the shift is 24 and the mask 0xFF000000. /0 is handled apart because shifting a 32-bit
  // value by 32 is undefined.
  cidr.mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  cidr.network = ntohl(address.s_addr);
  // "10.1.2.3/8" is most likely a typo for an address or a network: refused, not guessed.
  if ((cidr.network & ~cidr.mask) != 0) return std::nullopt;
  return cidr;
}

// A /0 network has mask and network 0 and so matches every address; an empty list matches none.
bool InAny(const std::vector<Cidr>& networks, std::uint32_t address) {
  return std::ranges::any_of(networks,
                             [address](const Cidr& n) { return (address & n.mask) == n.network; });
}

std::optional<Listener> Listener::Open(const ListenAddress& address, std::string& error) {
  const std::string where = address.host + ":" + std::to_string(address.port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(address.host.c_str(), nullptr, &hints, &found); rc != 0) {
    error = "cannot listen on " + where + ": " + ::gai_strerror(rc);
    return std::nullopt;
  }
  // The first address found is used, copied before the list is freed. The lookup was given no
  // service, so the port is filled in afterwards.
  sockaddr_in bound = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  ::freeaddrinfo(found);
  bound.sin_port = htons(static_cast<std::uint16_t>(address.port));

  // From here the listener owns the socket, so a failed return closes it. The chain below stops at
  // the first failing call, which leaves errno describing that step.
  Listener listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int yes = 1;
  if (listener.fd_ == -1 ||
      ::setsockopt(listener.fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == -1 ||
      ::bind(listener.fd_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) == -1 ||
      ::listen(listener.fd_, kBacklog) == -1) {
    error = "cannot listen on " + where + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return listener;
}

Listener::Listener(Listener&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Listener& Listener::operator=(Listener&& other) noexcept {
  std::swap(fd_, other.fd_);
  return *this;
}

Listener::~Listener() {
  if (fd_ != -1) ::close(fd_);
}

std::string Listener::Address() const {
  // Asked of the kernel, because port 0 becomes a real port number only once bound.
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
  return Text(address);
}

std::optional<Accepted> Listener::Accept() {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
  if (fd == -1) return std::nullopt;
  // Answers go out at once; a request and its answer are one small segment each.
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return Accepted{fd, Text(peer), ntohl(peer.sin_addr.s_addr)};
}

}  // namespace kz3

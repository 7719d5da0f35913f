// Any bytes a server sends go through the host's link to a node (libmodbus's framing, the
// register map's client side) without a crash: every call ends with a status it is allowed to
// return, and a read fills no more than it was given. The bytes come from a server on 127.0.0.1
// that sends them all at once, then closes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/session/NodeLink.h"

namespace {

using namespace kz3;

// A listening socket on 127.0.0.1, any free port; it lives as long as the process.
int ListenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd == -1 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();
  }
  port = ntohs(address.sin_port);
  return fd;
}

// The first connection gets every byte, then the end of the stream; later ones are closed at
// once. Runs until done becomes readable.
void Serve(int listener, int done, const std::uint8_t* data, std::size_t size) {
  bool sent = false;
  for (;;) {
    pollfd fds[] = {{done, POLLIN, 0}, {listener, POLLIN, 0}};
    if (::poll(fds, 2, 10'000) <= 0 || fds[0].revents != 0) return;
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client == -1) continue;
    if (!sent) {
      sent = true;
      if (size > 0) ::send(client, data, size, MSG_NOSIGNAL);
      ::shutdown(client, SHUT_WR);
      // Reads the requests until the client closes, so that closing sends no reset.
      char buffer[512];
      pollfd in{client, POLLIN, 0};
      while (::poll(&in, 1, 10'000) == 1 && ::recv(client, buffer, sizeof buffer, 0) > 0) {
      }
    }
    ::close(client);
  }
}

bool Allowed(std::int32_t status) {
  return status == link::kOk ||
         (status > link::kExceptionBase && status <= link::kGatewayNoResponse) ||
         (status >= link::kTimeout && status <= link::kBadRequest);
}

void Check(std::int32_t status) {
  if (!Allowed(status)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int port = 0;
  static const int listener = ListenOnLoopback(port);
  int done[2];
  if (::pipe2(done, O_CLOEXEC) != 0) std::abort();
  std::thread server(Serve, listener, done[0], data, size);
  {
    ModbusNodeLink link({"127.0.0.1", port, 1}, 2000);
    std::vector<int> settings;
    Check(link.ReadSettingIndices(settings));
    for (int index : settings) {
      if (index < 0 || index >= link::kValueCount) std::abort();
    }
    std::array<std::uint8_t, 40> buffer{};
    std::size_t filled = 99;
    for (const std::size_t capacity : {std::size_t{32}, std::size_t{3}}) {
      Check(link.ReadValue(20, std::span(buffer).first(capacity), filled));
      if (filled > capacity) std::abort();
    }
    Check(link.ReadName(buffer));
    ProgramId id{};
    Check(link.ReadProgramId(id));
    const std::uint8_t two[] = {0x12, 0x34};
    Check(link.WriteValue(54, two));
    Check(link.WriteValue(20, buffer));
  }
  if (::write(done[1], "x", 1) != 1) std::abort();
  server.join();
  ::close(done[0]);
  ::close(done[1]);
  return 0;
}

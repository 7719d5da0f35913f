// Any bytes from a client go through the server's request handling as a connection receives
// them (libmodbus's framing, the register map, the nodes) without a crash; on a read-only
// server no setting changes, whatever the frames say.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "link/RegisterServer.h"
#include "server/Connection.h"
#include "server/NodeUnits.h"

namespace {

using namespace kz3;

constexpr int kUnits = 2;
// Small enough that the answers to every frame fit the socket's buffer unread.
constexpr std::size_t kMaxInput = 4096;

std::vector<std::uint16_t> Settings(NodeUnits& units) {
  std::vector<std::uint16_t> all;
  for (int unit = 1; unit <= kUnits; ++unit) {
    for (int value = 0; value < link::kValueCount; ++value) {
      const link::Reply kind =
          units.Answer({unit, link::kReadInput, link::kKindRegisters + value, 1, {}}, true);
      if (kind.registers.empty() || kind.registers[0] != static_cast<int>(link::Kind::kSetting))
        continue;
      const link::Reply bytes = units.Answer(
          {unit, link::kReadHolding, link::FirstRegister(value), link::kRegistersPerValue, {}},
          true);
      all.insert(all.end(), bytes.registers.begin(), bytes.registers.end());
    }
  }
  return all;
}

void Drain(int fd) {
  char buffer[4096];
  while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NodeUnits units(1, kUnits);
  if (size < 1 || size > kMaxInput) return 0;
  ConnectionLimits limits;
  limits.idleSeconds = 1;
  limits.readOnly = data[0] & 1;
  const std::vector<std::uint16_t> before =
      limits.readOnly ? Settings(units) : std::vector<std::uint16_t>{};

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  if (::send(fds[0], data + 1, size - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(size - 1))
    std::abort();
  ::shutdown(fds[0], SHUT_WR);
  const std::atomic<bool> stopping = false;
  std::thread server([&] { ServeConnection(fds[1], units, limits, stopping); });
  server.join();
  ::close(fds[1]);
  Drain(fds[0]);
  ::close(fds[0]);

  if (limits.readOnly && Settings(units) != before) std::abort();
  return 0;
}

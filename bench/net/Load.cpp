/*
 * Generates closed-loop load on a Modbus TCP server: a reply read in full is what triggers the
 * next request on that connection. Drive opens the connections and sends one request on each, then
 * a poll loop gathers reply bytes per client, times the finished reply and sends that client's
 * next poll. Client i and pollfd i describe the same connection, so the two vectors must stay in
 * step. Failures count from the first connect, rate and latency only after the warm-up.
 */
#include "net/Load.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "link/RegisterMap.h"
#include "node/NodeCatalogue.h"

namespace kz3bench {
namespace {

using Clock = std::chrono::steady_clock;
// The length field in the last two of these bytes counts what follows them, from the unit number
// on.
constexpr std::size_t kHeader = 6;  // transaction, protocol, length

struct Client {
  int fd = -1;
  std::size_t next = 0;  // into the polls
  int unit = 1;
  std::uint16_t transaction = 0;
  Clock::time_point sent;
  std::vector<std::uint8_t> received;
};

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int yes = 1;
  if (fd == -1 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) != 0) {
    if (fd != -1) ::close(fd);
    return -1;
  }
  return fd;
}

// Starts a new exchange: the old reply is dropped and the clock read just before the send, so the
// latency includes the send call. The 6 in the frame is the bytes after the header: unit,
// function, two of address, two of count. MSG_NOSIGNAL turns a connection closed by the server
// into a false return instead of a SIGPIPE that would end the process.
bool Send(Client& client, const Poll& poll) {
  ++client.transaction;
  const std::array<std::uint8_t, 12> frame = {static_cast<std::uint8_t>(client.transaction >> 8),
                                              static_cast<std::uint8_t>(client.transaction),
                                              0,
                                              0,
                                              0,
                                              6,
                                              static_cast<std::uint8_t>(client.unit),
                                              static_cast<std::uint8_t>(poll.function),
                                              static_cast<std::uint8_t>(poll.address >> 8),
                                              static_cast<std::uint8_t>(poll.address),
                                              static_cast<std::uint8_t>(poll.count >> 8),
                                              static_cast<std::uint8_t>(poll.count)};
  client.received.clear();
  client.sent = Clock::now();
  return ::send(client.fd, frame.data(), frame.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(frame.size());
}

// Reorders us, as nth_element sorts only far enough to place one element. With 200 samples it
// takes index 198; the index stays below the size for any non-empty input.
double Percentile99(std::vector<double>& us) {
  if (us.empty()) return 0;
  const auto at = us.begin() + static_cast<std::ptrdiff_t>(us.size() * 99 / 100);
  std::nth_element(us.begin(), at, us.end());
  return *at;
}

}  // namespace

Poll NamePoll() {
  return {4, kz3::link::kNameRegisters, kz3::link::RegistersFor(kz3::link::kNameBytes)};
}

Poll ValuePoll(int index, int capacity) {
  // As ModbusClient::ReadValue: the value's own registers, no more than the buffer holds.
  const kz3::NodeValueInfo* info = kz3::FindNodeValue(index);
  // An unknown index gives 0 bytes here, which the clamp below raises to one register, so the
  // request still asks for something.
  const int wanted = std::min(capacity, info ? info->length : 0);
  return {3, kz3::link::FirstRegister(index),
          std::clamp(kz3::link::RegistersFor(wanted), 1, kz3::link::kRegistersPerValue)};
}

LoadFigures Drive(int port, int clients, int units, const std::vector<Poll>& polls,
                  std::chrono::milliseconds duration) {
  LoadFigures figures;
  if (polls.empty()) return figures;
  std::vector<Client> all(static_cast<std::size_t>(clients));
  std::vector<pollfd> fds;
  for (int i = 0; i < clients; ++i) {
    Client& client = all[static_cast<std::size_t>(i)];
    client.fd = Connect(port);
    // Spreads the clients over the list: with 10 polls, clients 0, 1 and 2 start at 0, 7 and 4.
    client.next = static_cast<std::size_t>(i) * 7 % polls.size();
    client.unit = i % units + 1;
    if (client.fd == -1 || !Send(client, polls[client.next])) ++figures.failed;
    // Added even when the connect failed, to keep the indices aligned; poll ignores a negative
    // descriptor.
    fds.push_back({client.fd, POLLIN, 0});
  }
  // A tenth of the time to warm up, then the figures.
  const Clock::time_point start = Clock::now();
  const Clock::time_point counted = start + duration / 10, end = start + duration;
  std::vector<double> latencyUs;
  latencyUs.reserve(1 << 20);
  std::uint64_t answered = 0;
  while (Clock::now() < end) {
    // The 100 ms limit brings the loop back to its end check even when no server reply comes.
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Client& client = all[i];
      std::uint8_t buffer[512];
      const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) {
        ++figures.failed;
        fds[i].fd = -1;  // poll skips it from now on
        continue;
      }
      client.received.insert(client.received.end(), buffer, buffer + n);
      if (client.received.size() < kHeader) continue;
      // TCP may split a reply, so bytes gather until the announced length is there. A reply with
      // 16 registers announces 35 (unit, function, byte count, 32 of data) and is complete at 41.
      const std::size_t length = kHeader + (client.received[4] << 8 | client.received[5]);
      if (client.received.size() < length) continue;
      const Clock::time_point now = Clock::now();
      // An exception reply has the top bit of its function code set. It counts as failed and,
      // after the warm-up, as answered too.
      if ((client.received[kHeader + 1] & 0x80) != 0) ++figures.failed;
      if (now >= counted) {
        ++answered;
        // Never grows past the reserved space, so no reallocation disturbs the timing; later
        // replies still count towards the rate.
        if (latencyUs.size() < latencyUs.capacity())
          latencyUs.push_back(std::chrono::duration<double, std::micro>(now - client.sent).count());
      }
      if (++client.next == polls.size()) {
        client.next = 0;
        // Units are 1-based, hence the shift before and after the modulo: with 8 clients and 20
        // units, client 0 goes 1, 9, 17, 5.
        client.unit = (client.unit - 1 + clients) % units + 1;
      }
      if (!Send(client, polls[client.next])) ++figures.failed;
    }
  }
  // Uses the time really elapsed, since the last pass may run beyond end.
  const double seconds = std::chrono::duration<double>(Clock::now() - counted).count();
  for (const Client& client : all)
    if (client.fd != -1) ::close(client.fd);
  figures.perSecond = static_cast<double>(answered) / seconds;
  figures.p99Us = Percentile99(latencyUs);
  return figures;
}

}  // namespace kz3bench

// The floor of the network benchmarks: a bare libmodbus server loop, one thread and select(),
// answering every unit from one fixed mapping of the register map's size. Listens on
// 127.0.0.1, port 0, says "listening on 127.0.0.1:PORT" and serves until SIGTERM.
#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

int main() {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
  // No coils or discrete inputs, 960 holding and 304 input registers; modbus_reply answers a read
  // beyond them with an exception.
  modbus_mapping_t* mapping = modbus_mapping_new(0, 0, 60 * 16, 304);
  if (ctx == nullptr || mapping == nullptr) return 1;
  for (int r = 0; r < mapping->nb_registers; ++r) mapping->tab_registers[r] = 0x4000 + r;
  for (int r = 0; r < mapping->nb_input_registers; ++r) mapping->tab_input_registers[r] = 16;
  const int listener = modbus_tcp_listen(ctx, 64);
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  // Binding to port 0 lets the kernel choose, so the real port is read back from the socket.
  if (listener == -1 || getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
    return 1;
  std::printf("listening on 127.0.0.1:%d\n", ntohs(bound.sin_port));
  // A piped stdout is block buffered, so unflushed the line would stay in the buffer while the
  // loop runs.
  std::fflush(stdout);

  fd_set clients;
  FD_ZERO(&clients);
  FD_SET(listener, &clients);
  int highest = listener;
  std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  for (;;) {
    // select overwrites its set with the ready descriptors, so it gets a copy and clients stays
    // complete.
    fd_set ready = clients;
    if (select(highest + 1, &ready, nullptr, nullptr, nullptr) == -1) break;
    for (int fd = 0; fd <= highest; ++fd) {
      if (!FD_ISSET(fd, &ready)) continue;
      if (fd == listener) {
        const int client = accept(listener, nullptr, nullptr);
        // An fd_set has no bit for a descriptor from FD_SETSIZE up; FD_SET would write outside it.
        if (client == -1 || client >= FD_SETSIZE) {
          if (client != -1) close(client);
          continue;
        }
        const int yes = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        FD_SET(client, &clients);
        if (client > highest) highest = client;
        continue;
      }
      // One context serves all connections, so it is pointed at this socket before the receive and
      // the reply.
      modbus_set_socket(ctx, fd);
      const int length = modbus_receive(ctx, query);
      if (length > 0) {
        modbus_reply(ctx, query, length, mapping);
      } else if (length == -1) {
        close(fd);
        // A closed descriptor left in the set would make the next select fail with EBADF and end
        // the loop.
        FD_CLR(fd, &clients);
      }
    }
  }
  modbus_mapping_free(mapping);
  modbus_free(ctx);
  return 0;
}

// Reading what a child process announces on its output pipe.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace kz3::test {

// The first line written to fd within the limit, without its newline; what came by then if no
// whole line did.
inline std::string FirstLine(int fd, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + limit;
  std::string line;
  while (line.find('\n') == std::string::npos && Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

}  // namespace kz3::test

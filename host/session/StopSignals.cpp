/*
 * Turns the stop signals into a flag and a readable descriptor while at least one holder exists.
 * The first holder makes the pipe and installs the handlers, further ones only raise the count,
 * and the last undoes both.
 */
#include "host/session/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace kz3 {
namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_requested = 0;
int g_wake[2] = {-1, -1};  // a pipe: the handler writes a byte, a poll loop wakes
std::array<struct sigaction, kStopSignals.size()> g_previous{};
int g_holders = 0;
// Request comes from another thread: it must not write to a wake pipe being closed.
std::mutex g_holding;

// The first signal wins. errno is put back because write may change it under the interrupted code.
void OnStop(int signal) {
  const int saved = errno;
  if (g_requested == 0) g_requested = signal;
  if (g_wake[1] >= 0) [[maybe_unused]]
    auto n = ::write(g_wake[1], "", 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  const std::lock_guard lock(g_holding);
  if (g_holders++ > 0) return;
  g_requested = 0;
  // Non-blocking, so a full pipe cannot stall the handler. Without a pipe the flag still works.
  if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    ::sigaction(kStopSignals[i], &action, &g_previous[i]);
    if (g_previous[i].sa_handler == SIG_IGN) ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
  }
}

StopSignals::~StopSignals() {
  const std::lock_guard lock(g_holding);
  if (--g_holders > 0) return;
  // Handlers go back before the pipe closes, so a late signal does not write to a closed
  // descriptor.
  for (std::size_t i = 0; i < kStopSignals.size(); ++i)
    ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
  for (int& fd : g_wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int StopSignals::Requested() {
  return g_requested;
}

int StopSignals::WakeFd() {
  return g_wake[0];
}

void StopSignals::Request(int signal) {
  const std::lock_guard lock(g_holding);
  if (g_holders > 0) OnStop(signal);
}

}  // namespace kz3

#include "server/Connection.h"

#include <modbus/modbus-tcp.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "link/RegisterServer.h"
#include "server/Bus.h"
#include "server/Faults.h"
#include "server/NodeUnits.h"
#include "server/RequestReader.h"

namespace kz3 {
namespace {

// A frame begun must go on arriving, and an answer must be taken, or the connection is closed:
// a client cannot hold its thread forever.
constexpr long kByteTimeoutUs = 500'000;
constexpr timeval kSendTimeout{5, 0};

enum class Step { kReceiving, kSending };

std::string Why(Step step, int error, const std::atomic<bool>& stopping) {
  if (stopping) return "server stopping";
  switch (error) {
    case ECONNRESET:
    case EPIPE:
      return "closed by the client";
    case ETIMEDOUT:
      return "timed out";
    case EAGAIN:
    case EMBBADDATA:
      // libmodbus reports a send that timed out after part of the answer as EMBBADDATA.
      if (step == Step::kSending) return "the client does not take its answers";
      return error == EMBBADDATA ? "not a Modbus TCP request" : modbus_strerror(error);
    default:
      return modbus_strerror(error);
  }
}

std::uint16_t PeerPort(int fd) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
      peer.sin_family != AF_INET)
    return 0;
  return ntohs(peer.sin_port);
}

// Sleeps ms, or less when the server stops.
void SleepUnlessStopping(int ms, const std::atomic<bool>& stopping) {
  constexpr int kSliceMs = 10;
  for (int slept = 0; slept < ms && !stopping; slept += kSliceMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSliceMs, ms - slept)));
  }
}

// The frames of a request and its answer as the serial bus carries them (RTU: no 6-byte header
// before the unit, a 2-byte CRC after).
std::size_t RequestRtuBytes(std::span<const std::uint8_t> frame) {
  return frame.size() > 6 ? frame.size() - 6 + 2 : 0;
}
// Reckoned from the request (an exception answer is shorter, but is the rare case).
std::size_t ReplyRtuBytes(const link::Request& request) {
  if (request.function == 3 || request.function == 4)  // unit, function, byte count, data, CRC
    return 5 + 2 * static_cast<std::size_t>(std::max(0, request.count));
  return 8;  // unit, function, address, value or count, CRC
}

}  // namespace

std::string ServeConnection(int fd, NodeUnits& units, const ConnectionLimits& limits,
                            const std::atomic<bool>& stopping) {
  std::unique_ptr<modbus_t, decltype(&modbus_free)> ctx(modbus_new_tcp(nullptr, 0), &modbus_free);
  if (!ctx) return "out of memory";
  // Requests are read by the reader, answers sent by libmodbus.
  modbus_set_socket(ctx.get(), fd);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
  RequestReader reader(fd, limits.idleSeconds, kByteTimeoutUs);
  const int headerLength = modbus_get_header_length(ctx.get());
  const std::uint16_t peerPort = limits.faults ? PeerPort(fd) : 0;
  if (limits.faults) limits.faults->Opened(peerPort);

  while (!stopping) {
    const std::optional<std::span<const std::uint8_t>> request = reader.Next();
    if (!request) return Why(Step::kReceiving, errno, stopping);
    const link::Request parsed = link::ReadRequest(*request, headerLength);
    const Fault fault = limits.faults ? limits.faults->Next(peerPort) : Fault::kNone;
    if (fault == Fault::kDrop) return "fault: dropped before answering";
    // Behind a gateway the request waits for the bus, and is answered while it holds it.
    std::unique_lock<std::mutex> bus;
    if (limits.bus)
      bus = limits.bus->Hold(RequestRtuBytes(*request), ReplyRtuBytes(parsed), stopping);
    link::Reply reply;
    if (fault == Fault::kException) {
      reply.exception = kFaultException;
    } else {
      reply = units.Answer(parsed, limits.readOnly);
    }
    if (fault == Fault::kCloseAfterApply) return "fault: closed after applying";
    if (fault == Fault::kLate) SleepUnlessStopping(limits.faults->LateMs(), stopping);
    if (link::SendReply(ctx.get(), *request, reply) == -1) {
      return Why(Step::kSending, errno, stopping);
    }
  }
  return Why(Step::kReceiving, 0, stopping);
}

}  // namespace kz3

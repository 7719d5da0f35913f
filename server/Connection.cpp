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
#include <span>
#include <thread>

#include "link/RegisterServer.h"
#include "server/Faults.h"
#include "server/NodeUnits.h"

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

// Modbus TCP frames say their protocol (0) and their length; libmodbus checks neither, so a
// frame that disagrees is not taken as a request, nor its stream read further. Of a function
// libmodbus does not know, it reads only the code: the rest is flushed before the answer.
bool FramedAsModbusTcp(std::span<const std::uint8_t> frame) {
  if (frame.size() < 8) return false;
  const std::size_t length = static_cast<std::size_t>(frame[4] << 8 | frame[5]);
  const std::size_t read = frame.size() - 6;
  const bool lengthFits = link::LibraryKnowsLength(frame[7]) ? length == read : length >= read;
  return frame[2] == 0 && frame[3] == 0 && lengthFits;
}

}  // namespace

std::string ServeConnection(int fd, NodeUnits& units, const ConnectionLimits& limits,
                            const std::atomic<bool>& stopping) {
  std::unique_ptr<modbus_t, decltype(&modbus_free)> ctx(modbus_new_tcp(nullptr, 0), &modbus_free);
  if (!ctx) return "out of memory";
  modbus_set_socket(ctx.get(), fd);
  modbus_set_indication_timeout(ctx.get(), static_cast<std::uint32_t>(limits.idleSeconds), 0);
  modbus_set_byte_timeout(ctx.get(), 0, kByteTimeoutUs);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
  const int headerLength = modbus_get_header_length(ctx.get());
  const std::uint16_t peerPort = PeerPort(fd);
  if (limits.faults) limits.faults->Opened(peerPort);

  std::uint8_t frame[MODBUS_TCP_MAX_ADU_LENGTH];
  while (!stopping) {
    const int received = modbus_receive(ctx.get(), frame);
    if (received == -1) return Why(Step::kReceiving, errno, stopping);
    if (received == 0) continue;  // a frame libmodbus itself ignores
    const std::span<const std::uint8_t> request(frame, static_cast<std::size_t>(received));
    if (!FramedAsModbusTcp(request)) return "not a Modbus TCP request";
    const link::Request parsed = link::ReadRequest(request, headerLength);
    const Fault fault = limits.faults ? limits.faults->Next(peerPort) : Fault::kNone;
    if (fault == Fault::kDrop) return "fault: dropped before answering";
    link::Reply reply;
    if (fault == Fault::kException) {
      reply.exception = kFaultException;
    } else {
      reply = units.Answer(parsed, limits.readOnly);
    }
    if (fault == Fault::kCloseAfterApply) return "fault: closed after applying";
    if (fault == Fault::kLate) SleepUnlessStopping(limits.faults->LateMs(), stopping);
    if (link::SendReply(ctx.get(), request, parsed, reply) == -1) {
      return Why(Step::kSending, errno, stopping);
    }
  }
  return Why(Step::kReceiving, 0, stopping);
}

}  // namespace kz3

/*
 * Serves simulated nodes over Modbus TCP on a loopback port and spoils the answers as its
 * Misbehaviour says. One thread accepts, and each connection gets its own thread, which cuts the
 * byte stream into requests, has the addressed node answer, lets tamper change the frame and sends
 * it. The nodes are shared by all connections and answer under nodesMutex_. A pipe that every poll
 * watches ends the threads.
 */
#include "MisbehavingServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "link/RegisterServer.h"
#include "node/SimulatedNode.h"
#include "server/NodeUnits.h"

namespace kz3::test {
namespace {

constexpr std::size_t kMbapBytes = 6;
constexpr int kHeaderLength = 7;  // MBAP and unit, as libmodbus counts a TCP header

}  // namespace

// The length counts what follows the first six bytes, high byte first: a 12-byte frame gets 6. The
// frame must hold at least those six bytes, or the subtraction wraps.
void FitLength(Frame& frame) {
  const std::size_t length = frame.size() - kMbapBytes;
  frame[kLengthAt] = static_cast<std::uint8_t>(length >> 8);
  frame[kLengthAt + 1] = static_cast<std::uint8_t>(length);
}

// A simulated node as the register map serves it, reporting the lengths and kinds it is told.
class MisbehavingServer::Node : public link::ServedNode {
 public:
  Node(const Misbehaviour& how, const std::string& name) : how_(how) { node_.SetName(name); }

  link::Kind KindOf(int value) override {
    const auto kind = how_.kinds.find(value);
    return kind != how_.kinds.end() ? static_cast<link::Kind>(kind->second) : ServedKind(value);
  }
  int Length(int value) override {
    const auto length = how_.lengths.find(value);
    return length != how_.lengths.end() ? length->second : node_.Length(value);
  }
  std::vector<std::uint8_t> Read(int value) override {
    std::vector<std::uint8_t> bytes = node_.Bytes(value);
    // Makes the data agree with the reported length, within 0 to 32: a 12-byte value reported as
    // 13 gains a zero byte, and one reported as 0xFFFF is filled up to 32.
    bytes.resize(static_cast<std::size_t>(std::clamp(Length(value), 0, 32)));
    return bytes;
  }
  bool Write(int value, std::span<const std::uint8_t> bytes) override {
    return node_.WriteValue(value, bytes.data(), static_cast<int>(bytes.size())) ==
           SimulatedNode::kOk;
  }
  std::string Name() override { return node_.Name(); }
  std::array<std::uint8_t, link::kProgramIdBytes> ProgramId() override {
    return SimulatedNode::kProgramId;
  }

 private:
  // Refers to the server's own how_, so a node must not outlive its server.
  const Misbehaviour& how_;
  SimulatedNode node_;
};

MisbehavingServer::MisbehavingServer(Misbehaviour how, int units,
                                     const std::map<int, std::string>& names)
    : how_(std::move(how)) {
  for (int unit = 1; unit <= units; ++unit) {
    const auto name = names.find(unit);
    nodes_.push_back(std::make_unique<Node>(
        how_, name != names.end() ? name->second : "Room " + std::to_string(unit)));
  }
  if (::pipe2(stop_, O_CLOEXEC) != 0) return;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero, so the kernel picks a free one and getsockname tells which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ == -1 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;
  port_ = ntohs(address.sin_port);
  acceptor_ = std::jthread([this] { Accept(); });
}

MisbehavingServer::~MisbehavingServer() {
  stopping_ = true;
  // Wakes the threads at once; without it they end at their next look all the same.
  if (stop_[1] != -1) {
    [[maybe_unused]] const ssize_t woken = ::write(stop_[1], "x", 1);
  }
  // The acceptor is joined first, because it adds to connections_, which is cleared next without
  // the lock. The descriptors are closed last, when no thread polls them any more.
  if (acceptor_.joinable()) acceptor_.join();
  connections_.clear();  // joins each
  for (const int fd : {listener_, stop_[0], stop_[1]})
    if (fd != -1) ::close(fd);
}

std::string MisbehavingServer::Url(int unit) const {
  return "modbus://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(unit);
}

void MisbehavingServer::Accept() {
  while (!Stopping()) {
    // The stop byte is never read from the pipe, so one byte wakes every thread that polls it.
    pollfd fds[] = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    if (::poll(fds, 2, 1000) <= 0 || fds[0].revents != 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd == -1) continue;
    std::scoped_lock lock(connectionsMutex_);
    connections_.emplace_back([this, fd] {
      Serve(fd);
      ::close(fd);
    });
  }
}

void MisbehavingServer::Serve(int fd) {
  Frame received;
  while (!Stopping()) {
    pollfd fds[] = {{stop_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(fds, 2, 1000) <= 0 || fds[0].revents != 0) continue;
    std::uint8_t buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    received.insert(received.end(), buffer, buffer + n);
    // One recv may bring part of a request or several, so whole frames are taken off the front and
    // the rest waits for more bytes.
    while (received.size() >= kMbapBytes) {
      const std::size_t length = received[kLengthAt] << 8 | received[kLengthAt + 1];
      // At least the unit and function must follow; with the six bytes before them, 254 makes 260,
      // the longest Modbus TCP frame.
      if (length < 2 || length > 254) return;
      if (received.size() < kMbapBytes + length) break;
      const Frame request(received.begin(), received.begin() + kMbapBytes + length);
      received.erase(received.begin(), received.begin() + kMbapBytes + length);
      ++requests_;
      Frame answer = AnswerTo(request);
      if (how_.tamper) how_.tamper(request, answer);
      if (answer.empty()) return;
      const std::size_t step = how_.dripMs > 0 ? 1 : answer.size();
      for (std::size_t at = 0; at < answer.size() && !Stopping(); at += step) {
        if (::send(fd, answer.data() + at, std::min(step, answer.size() - at), MSG_NOSIGNAL) <= 0)
          return;
        // Waits between dripped bytes on the stop pipe instead of sleeping, so the destructor is
        // not held up by a slow answer.
        pollfd stop{stop_[0], POLLIN, 0};
        if (how_.dripMs > 0) ::poll(&stop, 1, how_.dripMs);
      }
    }
  }
}

Frame MisbehavingServer::AnswerTo(const Frame& request) {
  const link::Request parsed = link::ReadRequest(request, kHeaderLength);
  link::Reply reply;
  {
    std::scoped_lock lock(nodesMutex_);
    // Units count from 1 and nodes_ from 0. A unit outside the range is passed on as a null node.
    const bool served = parsed.unit >= 1 && parsed.unit <= static_cast<int>(nodes_.size());
    reply = link::Answer(parsed, served ? nodes_[parsed.unit - 1].get() : nullptr, false);
  }
  // Copies the transaction, protocol, unit and function from the request, as a fitting answer must
  // repeat them. The copied length is the request's until FitLength replaces it.
  Frame answer(request.begin(), request.begin() + kFunctionAt + 1);
  if (reply.exception != 0) {
    answer[kFunctionAt] |= 0x80;
    answer.push_back(static_cast<std::uint8_t>(reply.exception));
  } else if (parsed.function == link::kReadHolding || parsed.function == link::kReadInput) {
    // The count is in bytes, two to a register: 16 registers give 32.
    answer.push_back(static_cast<std::uint8_t>(2 * reply.registers.size()));
    for (const std::uint16_t r : reply.registers) {
      answer.push_back(static_cast<std::uint8_t>(r >> 8));
      answer.push_back(static_cast<std::uint8_t>(r));
    }
  } else {
    // A write's answer echoes its address and its count (function 16) or register (6).
    for (std::size_t at = kFunctionAt + 1; at < kFunctionAt + 5; ++at)
      answer.push_back(request[at]);
  }
  FitLength(answer);
  return answer;
}

}  // namespace kz3::test

#include "link/ModbusClient.h"

#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

namespace kz3::link {
namespace {

// libmodbus takes a dotted IPv4 address; a name is resolved here, without any shell.
std::optional<std::string> Resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  ::freeaddrinfo(found);
  if (!ok) return std::nullopt;
  return std::string(text);
}

}  // namespace

ModbusClient::ModbusClient(NodeAddress address, int timeoutMs)
    : address_(std::move(address)), timeoutMs_(std::max(1, timeoutMs)) {}

ModbusClient::~ModbusClient() {
  Close();
}

void ModbusClient::Close() {
  if (context_ == nullptr) return;
  modbus_close(context_);
  modbus_free(context_);
  context_ = nullptr;
  layout_.reset();
}

int ModbusClient::LocalPort() const {
  if (context_ == nullptr) return 0;
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(modbus_get_socket(context_), reinterpret_cast<sockaddr*>(&local), &size) != 0)
    return 0;
  return ntohs(local.sin_port);
}

Status ModbusClient::Failed() {
  const int error = errno;
  if (error > MODBUS_ENOBASE && error <= EMBXGTAR)
    return static_cast<Status>(kExceptionBase + (error - MODBUS_ENOBASE));
  Close();
  if (error == ETIMEDOUT) return kTimeout;
  if (error >= EMBBADCRC && error <= EMBBADSLAVE) return kBadAnswer;
  // EPIPE, ECONNRESET (also the end of the stream), and anything else the socket reports.
  return kBroken;
}

void ModbusClient::SetUnit(int unit) {
  address_.unit = unit;
  layout_.reset();
  if (context_ != nullptr) modbus_set_slave(context_, unit);
}

Status ModbusClient::Connect() {
  if (context_ != nullptr) return kOk;
  const std::optional<std::string> ip = Resolve(address_.host);
  if (!ip) return kUnreachable;
  context_ = modbus_new_tcp(ip->c_str(), address_.port);
  if (context_ == nullptr) return kUnreachable;
  const auto seconds = static_cast<std::uint32_t>(timeoutMs_ / 1000);
  const auto micros = static_cast<std::uint32_t>(timeoutMs_ % 1000 * 1000);
  modbus_set_slave(context_, address_.unit);
  modbus_set_response_timeout(context_, seconds, micros);
  modbus_set_byte_timeout(context_, seconds, micros);
  if (modbus_connect(context_) != 0) {
    Close();
    return kUnreachable;
  }
  return kOk;
}

Status ModbusClient::Open() {
  if (const Status s = Connect(); s != kOk) return s;
  if (layout_) return kOk;
  Layout layout;
  if (const Status s = ReadInput(kLengthRegisters, layout.lengths); s != kOk) return s;
  if (const Status s = ReadInput(kKindRegisters, layout.kinds); s != kOk) return s;
  layout_ = layout;
  return kOk;
}

Status ModbusClient::ReadInput(int first, std::span<std::uint16_t> registers) {
  const int count = static_cast<int>(registers.size());
  const int rc = modbus_read_input_registers(context_, first, count, registers.data());
  if (rc < 0) return Failed();
  return rc == count ? kOk : kBadAnswer;
}

Status ModbusClient::ReadValue(int index, std::span<std::uint8_t> buffer, std::size_t& filled) {
  filled = 0;
  if (index < 0 || index >= kValueCount || buffer.empty()) return Done(kBadRequest);
  if (const Status s = Open(); s != kOk) return Done(s);
  const std::size_t length = layout_->lengths[static_cast<std::size_t>(index)];
  // A value the node lacks is still asked for, so that the node itself says so.
  const std::size_t wanted = std::min(buffer.size(), length);
  const int count = std::clamp(RegistersFor(static_cast<int>(wanted)), 1, kRegistersPerValue);
  std::array<std::uint16_t, kRegistersPerValue> registers{};
  const int rc = modbus_read_registers(context_, FirstRegister(index), count, registers.data());
  if (rc < 0) return Done(Failed());
  if (rc != count) return Done(kBadAnswer);
  RegistersToBytes(std::span(registers).first(static_cast<std::size_t>(count)),
                   buffer.first(wanted));
  filled = wanted;
  return Done(kOk);
}

Status ModbusClient::ReadName(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return Done(kBadRequest);
  if (const Status s = Connect(); s != kOk) return Done(s);
  std::array<std::uint16_t, RegistersFor(kNameBytes)> registers{};
  if (const Status s = ReadInput(kNameRegisters, registers); s != kOk) return Done(s);
  std::array<std::uint8_t, kNameBytes> name{};
  RegistersToBytes(registers, name);
  const std::size_t copied = std::min(buffer.size(), name.size());
  std::copy_n(name.begin(), copied, buffer.begin());
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(copied), buffer.end(), 0);
  return Done(kOk);
}

Status ModbusClient::ReadProgramId(std::array<std::uint8_t, kProgramIdBytes>& id) {
  if (const Status s = Connect(); s != kOk) return Done(s);
  std::array<std::uint16_t, RegistersFor(kProgramIdBytes)> registers{};
  if (const Status s = ReadInput(kProgramIdRegisters, registers); s != kOk) return Done(s);
  RegistersToBytes(registers, id);
  return Done(kOk);
}

Status ModbusClient::ReadKinds(std::array<std::uint16_t, kValueCount>& kinds) {
  if (const Status s = Open(); s != kOk) return Done(s);
  kinds = layout_->kinds;
  return Done(kOk);
}

Status ModbusClient::WriteValue(int index, std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kMaxBytes = 2 * kRegistersPerValue;
  if (index < 0 || index >= kValueCount || bytes.empty() || bytes.size() > kMaxBytes)
    return Done(kBadRequest);
  if (const Status s = Open(); s != kOk) return Done(s);
  // Only the value's own length is sent: an odd length's pad byte would hide one byte too many.
  const std::size_t length = layout_->lengths[static_cast<std::size_t>(index)];
  if (length != 0 && bytes.size() != length) return Done(kBadRequest);
  const int count = RegistersFor(static_cast<int>(bytes.size()));
  std::array<std::uint16_t, kRegistersPerValue> registers{};
  BytesToRegisters(bytes, std::span(registers).first(static_cast<std::size_t>(count)));
  const int rc = modbus_write_registers(context_, FirstRegister(index), count, registers.data());
  if (rc < 0) return Done(Failed());
  return Done(rc == count ? kOk : kBadAnswer);
}

}  // namespace kz3::link

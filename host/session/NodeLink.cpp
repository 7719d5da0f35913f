/*
 * Gives the host its two ways to a node and picks one by URL. The simulated link calls the node
 * object in this process, moving it to the host clock before it reads or writes values or the
 * name. The Modbus link sends each operation through Run, which lets one call at a time reach the
 * client and hands it to the front end's runner when one is set. Both report failure as a non-zero
 * status.
 */
#include "host/session/NodeLink.h"

#include <algorithm>
#include <limits>

#include "clock/Clock.h"
#include "node/SimulatedNode.h"

namespace kz3 {

namespace {

// The simulated node's statuses are worded with the link's, in link::StatusText.
constexpr bool Same(std::int32_t a, std::int32_t b) {
  return a == b;
}
// Changing one of these five numbers on one side only stops the build here, instead of letting a
// simulated failure be shown with another failure's text.
static_assert(Same(SimulatedNode::kBadArgument, link::kSimBadArgument) &&
              Same(SimulatedNode::kUnknownValue, link::kSimUnknownValue) &&
              Same(SimulatedNode::kNotWritable, link::kSimNotWritable) &&
              Same(SimulatedNode::kWrongLength, link::kSimWrongLength) &&
              Same(SimulatedNode::kNotSaved, link::kSimNotSaved));

// The node takes int lengths, so a larger size is cut to the int maximum rather than narrowed to a
// wrong or negative one.
int ClampedSize(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
}
}  // namespace

void SimulatedNodeLink::CatchUp() {
  node_.AdvanceTo(Clock::Instance().NowMs());
}

std::int32_t SimulatedNodeLink::ReadValue(int index, std::span<std::uint8_t> buffer,
                                          std::size_t& filled) {
  CatchUp();
  filled = 0;
  const std::int32_t status = node_.ReadValue(index, buffer.data(), ClampedSize(buffer.size()));
  // The value may be longer than the buffer: 4 bytes read into a buffer of 2 give filled 2, and
  // into a buffer of 16 give 4. After a failure filled stays 0.
  if (status == SimulatedNode::kOk)
    filled = std::min(buffer.size(), static_cast<std::size_t>(node_.Length(index)));
  return status;
}

std::int32_t SimulatedNodeLink::ReadName(std::span<std::uint8_t> buffer) {
  CatchUp();
  return node_.ReadName(buffer.data(), ClampedSize(buffer.size()));
}

std::int32_t SimulatedNodeLink::WriteValue(int index, std::span<const std::uint8_t> bytes) {
  CatchUp();
  return node_.WriteValue(index, bytes.data(), ClampedSize(bytes.size()));
}

std::int32_t SimulatedNodeLink::ReadProgramId(ProgramId& id) {
  // The identifier is a constant of the class, so the clock need not be caught up first.
  id = SimulatedNode::kProgramId;
  return SimulatedNode::kOk;
}

std::int32_t SimulatedNodeLink::ReadSettingIndices(std::vector<int>& indices) {
  indices.clear();
  for (const NodeValueInfo& info : NodeCatalogue())
    if (info.kind == ValueKind::kSetting) indices.push_back(info.index);
  return SimulatedNode::kOk;
}

ModbusNodeLink::ModbusNodeLink(link::NodeAddress address, int timeoutMs)
    : client_(std::move(address), timeoutMs), timeoutMs_(timeoutMs) {}

// The call's result comes back through a captured local, so a runner must have finished the call
// before it returns. A nested call is refused before it touches the client.
template <class Call>
std::int32_t ModbusNodeLink::Run(Call call) {
  // While a front end waits for a call, its events run: none may start a second call on the
  // same connection.
  if (running_) return link::kBadRequest;
  running_ = true;
  std::int32_t status = link::kOk;
  if (runner_) {
    runner_([&] { status = call(); }, timeoutMs_);
  } else {
    status = call();
  }
  running_ = false;
  return status;
}

std::int32_t ModbusNodeLink::ReadValue(int index, std::span<std::uint8_t> buffer,
                                       std::size_t& filled) {
  return Run([&] { return client_.ReadValue(index, buffer, filled); });
}

std::int32_t ModbusNodeLink::ReadName(std::span<std::uint8_t> buffer) {
  return Run([&] { return client_.ReadName(buffer); });
}

std::int32_t ModbusNodeLink::WriteValue(int index, std::span<const std::uint8_t> bytes) {
  return Run([&] { return client_.WriteValue(index, bytes); });
}

std::int32_t ModbusNodeLink::ReadProgramId(ProgramId& id) {
  return Run([&] { return client_.ReadProgramId(id); });
}

std::int32_t ModbusNodeLink::ReadSettingIndices(std::vector<int>& indices) {
  // Cleared before the request, so a failed read leaves an empty list and not the previous one. A
  // kind's position in the table is its value index: settings at 2 and 5 give {2, 5}.
  indices.clear();
  std::array<std::uint16_t, link::kValueCount> kinds{};
  const std::int32_t status = Run([&] { return client_.ReadKinds(kinds); });
  if (status != link::kOk) return status;
  for (int index = 0; index < link::kValueCount; ++index)
    if (kinds[static_cast<std::size_t>(index)] == static_cast<std::uint16_t>(link::Kind::kSetting))
      indices.push_back(index);
  return status;
}

std::string ModbusNodeLink::StateText() const {
  const std::string last = "(last status: " + link::StatusText(client_.LastStatus()) + ")";
  // A connection can outlast a failed request, so the last status is added unless it is kOk.
  if (client_.Connected())
    return client_.LastStatus() == link::kOk ? "connected" : "connected " + last;
  if (client_.LastStatus() == link::kOk) return "not connected yet";
  // The refused connection says it all; anything else is worth naming.
  if (client_.LastStatus() == link::kUnreachable) return link::StatusText(link::kUnreachable);
  return "not reachable " + last;
}

std::unique_ptr<NodeLink> MakeNodeLink(const std::string& url, int timeoutMs, SimulatedNode& node,
                                       std::string& why) {
  // The link keeps a reference to node, which must therefore outlive it. The timeout has no use
  // here.
  if (url == "sim") return std::make_unique<SimulatedNodeLink>(node);
  const std::optional<link::NodeAddress> address = link::ParseNodeUrl(url, why);
  if (!address) return nullptr;
  return std::make_unique<ModbusNodeLink>(*address, timeoutMs);
}

}  // namespace kz3

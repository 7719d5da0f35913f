// The link's client against a server that answers wrongly on purpose: an answer that does not fit
// its request is status 0x23 and the connection is opened afresh; a request ends within its
// timeout however the server drips its answer; a length or kind no node can mean is refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "MisbehavingServer.h"
#include "link/ModbusClient.h"
#include "link/RegisterServer.h"
#include "node/SimulatedNode.h"

namespace kz3::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSettings = 20;   // 31 bytes, registers 320 to 335
constexpr int kSetpoints = 54;  // 12 bytes, registers 864 to 869

int AddressOf(const Frame& request) {
  return request[kFunctionAt + 1] << 8 | request[kFunctionAt + 2];
}

// One call of the client, by the function and first register of the request it makes last.
link::Status Call(link::ModbusClient& client, int function) {
  std::array<std::uint8_t, 64> buffer{};
  std::size_t filled = 0;
  switch (function) {
    case link::kReadHolding:
      return client.ReadValue(kSettings, buffer, filled);
    case link::kReadInput:
      return client.ReadName(buffer);
    default:
      return client.WriteValue(kSetpoints, SimulatedNode().Bytes(kSetpoints));
  }
}
int FirstRegisterOf(int function) {
  switch (function) {
    case link::kReadHolding:
      return link::FirstRegister(kSettings);
    case link::kReadInput:
      return link::kNameRegisters;
    default:
      return link::FirstRegister(kSetpoints);
  }
}

struct UnfitCase {
  const char* name;
  int function;  // of the request whose answer is changed: 3 value 20, 4 the name, 16 value 54
  void (*change)(Frame& answer);
};
class UnfitAnswer : public ::testing::TestWithParam<UnfitCase> {};

TEST_P(UnfitAnswer, IsABadAnswerAndTheNextCallGetsAFreshConnection) {
  const UnfitCase& c = GetParam();
  std::atomic<int> changed = 0;
  Misbehaviour how;
  how.tamper = [&](const Frame& request, Frame& answer) {
    if (request[kFunctionAt] == c.function && AddressOf(request) == FirstRegisterOf(c.function) &&
        changed++ == 0)
      c.change(answer);
  };
  MisbehavingServer server(how, 2);
  ASSERT_NE(server.Port(), 0);
  link::ModbusClient client(server.Address(1), 2000);
  std::array<std::uint16_t, link::kValueCount> kinds{};
  ASSERT_EQ(client.ReadKinds(kinds), link::kOk);  // the layout, before anything is changed
  const int port = client.LocalPort();

  EXPECT_EQ(Call(client, c.function), link::kBadAnswer);
  EXPECT_EQ(changed, 1);
  EXPECT_FALSE(client.Connected()) << "nothing more is read from that connection";
  EXPECT_EQ(Call(client, c.function), link::kOk);
  EXPECT_NE(client.LocalPort(), port);
}

void OtherUnit(Frame& a) {
  a[kUnitAt] = 2;
}
void UnitZero(Frame& a) {
  a[kUnitAt] = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnfitAnswer,
    ::testing::Values(
        UnfitCase{"ReadFromAnotherUnit", 3, OtherUnit}, UnfitCase{"ReadFromUnit0", 3, UnitZero},
        UnfitCase{"ReadWithProtocol1", 3, [](Frame& a) { a[kProtocolAt + 1] = 1; }},
        UnfitCase{"ReadWithProtocol100", 3, [](Frame& a) { a[kProtocolAt] = 1; }},
        UnfitCase{"ReadOfAnotherTransaction", 3, [](Frame& a) { a[kTransactionAt + 1] ^= 1; }},
        UnfitCase{"ReadAnsweredAsFunction4", 3, [](Frame& a) { a[kFunctionAt] = 4; }},
        UnfitCase{"ReadOneRegisterShort", 3,
                  [](Frame& a) {
                    a[kFunctionAt + 1] -= 2;
                    a.resize(a.size() - 2);
                    FitLength(a);
                  }},
        UnfitCase{"ReadAnsweredByAnotherFunctionsException", 3,
                  [](Frame& a) {
                    a.resize(kFunctionAt + 1);
                    a[kFunctionAt] = 0x84;
                    a.push_back(2);
                    FitLength(a);
                  }},
        UnfitCase{"NameFromAnotherUnit", 4, OtherUnit},
        UnfitCase{"WriteEchoOfAnotherAddress", 16, [](Frame& a) { a[kFunctionAt + 2] += 16; }},
        UnfitCase{"WriteEchoOfAnotherCount", 16, [](Frame& a) { a[kFunctionAt + 4] -= 1; }},
        UnfitCase{"WriteEchoFromAnotherUnit", 16, OtherUnit},
        UnfitCase{"WriteEchoFromUnit0", 16, UnitZero}),
    [](const ::testing::TestParamInfo<UnfitCase>& info) { return std::string(info.param.name); });

// The whole request, not each byte, is bounded: a server dripping a correct answer slowly is a
// timeout once the request's time is up, and the connection goes with it.
TEST(RequestTime, ADrippedAnswerEndsInTimeoutWithinTheTimeout) {
  Misbehaviour how;
  how.dripMs = 200;  // the program identifier's 17 bytes take 3.4 s
  MisbehavingServer server(how);
  ASSERT_NE(server.Port(), 0);
  link::ModbusClient client(server.Address(), 1000);
  std::array<std::uint8_t, link::kProgramIdBytes> id{};
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(client.ReadProgramId(id), link::kTimeout);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_FALSE(client.Connected());
}

// A server whose backlog is full: its kernel drops the connection's SYN, so connecting waits.
TEST(RequestTime, AConnectionNeverAcceptedEndsWithinTheTimeout) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int port = ntohs(address.sin_port);
  const int queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&address), size), 0);

  link::ModbusClient client({"127.0.0.1", port, 1}, 500);
  std::array<std::uint8_t, link::kProgramIdBytes> id{};
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(client.ReadProgramId(id), link::kUnreachable);
  EXPECT_LT(Clock::now() - start, 1500ms);
  ::close(queued);
  ::close(listener);
}

struct LayoutCase {
  const char* name;
  std::map<int, int> lengths, kinds;
  int value;  // refused for reading and writing; value 21 beside it is not
};
class ReportedLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ReportedLayout, NoNodeCanMeanItSoTheValueIsABadAnswer) {
  Misbehaviour how;
  how.lengths = GetParam().lengths;
  how.kinds = GetParam().kinds;
  MisbehavingServer server(how);
  ASSERT_NE(server.Port(), 0);
  link::ModbusClient client(server.Address(), 2000);
  std::array<std::uint8_t, 32> buffer{};
  std::size_t filled = 99;
  EXPECT_EQ(client.ReadValue(GetParam().value, buffer, filled), link::kBadAnswer);
  EXPECT_EQ(filled, 0u);
  EXPECT_EQ(client.WriteValue(GetParam().value, std::vector<std::uint8_t>(12, 0)),
            link::kBadAnswer);
  EXPECT_EQ(client.ReadValue(21, buffer, filled), link::kOk);
  EXPECT_EQ(std::vector(buffer.begin(), buffer.begin() + filled), SimulatedNode().Bytes(21));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReportedLayout,
                         ::testing::Values(LayoutCase{"LengthOver32", {{54, 33}}, {}, 54},
                                           LayoutCase{"LengthFFFF", {{54, 0xFFFF}}, {}, 54},
                                           LayoutCase{"LengthZeroOfAValueItHas", {{54, 0}}, {}, 54},
                                           LayoutCase{"Kind4", {}, {{54, 4}}, 54},
                                           LayoutCase{"KindFFFF", {}, {{54, 0xFFFF}}, 54}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kz3::test

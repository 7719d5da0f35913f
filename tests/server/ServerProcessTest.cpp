// kz3-node as a program: its command line, its state folder, many clients, stopping.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "control/TempFolder.h"
#include "link/RegisterMap.h"
#include "server/NodeProcess.h"

namespace kz3::test {
namespace {

constexpr int kSetpoints = link::FirstRegister(54);  // value 54: 12 bytes, 6 registers

int LineEnds(const std::string& text) {
  return static_cast<int>(std::ranges::count(text, '\n'));
}

// True when the server closes the client's socket within the limit.
bool ClosedByServer(int fd, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n == 0 || (n == -1 && errno == ECONNRESET)) return true;
  }
  return false;
}

bool LogSaysWithin(const NodeProcess& server, const std::string& text,
                   std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (server.Errors().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// True once the count has not moved for a while, within the limit.
bool StopsGrowingWithin(const std::atomic<int>& count, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int last = -1;
  while (std::chrono::steady_clock::now() < end) {
    if (count == last) return true;
    last = count;
    std::this_thread::sleep_for(300ms);
  }
  return false;
}

// Sends read requests of 125 registers (unit 1, values 39 to 46), a thousand at a time, on a
// thread of its own without reading an answer, until sending fails; the socket is shut down at
// the end, so that a send that blocks fails too.
class Flooding {
 public:
  explicit Flooding(int fd)
      : fd_(fd), thread_([this, fd] {
          constexpr std::uint8_t kRequest[] = {0, 1, 0, 0, 0, 6, 1, 3, 0x02, 0x70, 0, 125};
          std::vector<std::uint8_t> requests;
          for (int i = 0; i < 1000; ++i) requests.insert(requests.end(), kRequest, kRequest + 12);
          for (int i = 0; i < 1000; ++i) {
            if (::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL) == -1) break;
            ++sent_;
          }
        }) {}
  ~Flooding() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  const std::atomic<int>& Sent() const { return sent_; }  // thousands of requests

 private:
  int fd_;
  std::atomic<int> sent_ = 0;
  std::thread thread_;
};

// A plain TCP connection to the server, for clients that misbehave; receiveBuffer, when given,
// is set before the connection is made, so that the window is small from the start.
int RawConnection(int port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<std::uint16_t> ReadSetpoints(modbus_t* client) {
  std::vector<std::uint16_t> registers(6);
  if (modbus_read_registers(client, kSetpoints, 6, registers.data()) != 6) registers.clear();
  return registers;
}

struct UsageCase {
  std::vector<std::string> args;
  const char* says;  // part of the one-line error
};
class BadUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(BadUsage, IsOneLineAndExit2) {
  const Finished run = RunNode(GetParam().args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(LineEnds(run.err), 1) << run.err;
  EXPECT_TRUE(run.err.starts_with("kz3-node: ")) << run.err;
  EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadUsage,
    ::testing::Values(UsageCase{{}, "subcommand"}, UsageCase{{"start"}, "start"},
                      UsageCase{{"serve", "--nodes", "0"}, "--nodes"},
                      UsageCase{{"serve", "--nodes", "248"}, "--nodes"},
                      UsageCase{{"serve", "--first-unit", "0"}, "--first-unit"},
                      UsageCase{{"serve", "--first-unit", "240", "--nodes", "9"}, "247"},
                      UsageCase{{"serve", "--listen", "127.0.0.1"}, "ADDR:PORT"},
                      UsageCase{{"serve", "--listen", "127.0.0.1:65536"}, "ADDR:PORT"},
                      UsageCase{{"serve", "--max-clients", "0"}, "--max-clients"},
                      UsageCase{{"serve", "--listen", "no.such.host.invalid:0"}, "cannot listen"},
                      UsageCase{{"serve", "--verbose"}, "--verbose"},
                      UsageCase{{"serve", "--allow", "10.0.0.1/8"}, "ADDR/BITS"},
                      UsageCase{{"serve", "--allow", "10.0.0.0/33"}, "ADDR/BITS"},
                      UsageCase{{"serve", "--allow", "300.0.0.0/8"}, "ADDR/BITS"},
                      UsageCase{{"serve", "--faults", "7"}, "SEED:RATE"},
                      UsageCase{{"serve", "--faults", "7:1.5"}, "SEED:RATE"}));

TEST(NodeProgram, HelpAndVersion) {
  const Finished help = RunNode({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"serve", "--listen", "--nodes", "--first-unit", "--state-dir",
                             "--read-only", "--max-clients", "--idle-timeout", "Exit status"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // serve's own help: its usage and options, not the program's command list.
  const std::string serve = RunNode({"serve", "--help"}).out;
  for (const char* part : {"Usage: kz3-node serve [OPTIONS]", "--listen", "--bus-delay",
                           "no authentication", "Exit status"})
    EXPECT_NE(serve.find(part), std::string::npos) << part << " in:\n" << serve;
  EXPECT_EQ(serve.find("SUBCOMMAND"), std::string::npos) << serve;
  const Finished version = RunNode({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("kz3-node ")) << version.out;
}

TEST(NodeProgram, SettingsSurviveARestartInTheirUnitsFile) {
  TempFolder folder;
  const std::string dir = folder.File("nodes");
  const std::vector<std::uint16_t> written{0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
  {
    NodeProcess server({"--nodes", "2", "--first-unit", "9", "--state-dir", dir});
    ASSERT_TRUE(server.Listening()) << server.Errors();
    Client client = Connect(server.Port(), 10);
    ASSERT_TRUE(client);
    ASSERT_EQ(modbus_write_registers(client.get(), kSetpoints, 6, written.data()), 6);
    client.reset();
    EXPECT_EQ(server.Stop(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/unit-010.state"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/unit-009.state"));  // never written

  NodeProcess again({"--nodes", "2", "--first-unit", "9", "--state-dir", dir});
  ASSERT_TRUE(again.Listening()) << again.Errors();
  Client ten = Connect(again.Port(), 10);
  Client nine = Connect(again.Port(), 9);
  ASSERT_TRUE(ten && nine);
  EXPECT_EQ(ReadSetpoints(ten.get()), written);
  EXPECT_NE(ReadSetpoints(nine.get()), written);
}

TEST(NodeProgram, AStateFileThatDoesNotLoadStopsTheStart) {
  TempFolder folder;
  WriteFile(folder.File("unit-002.state"), "not a state file\n");
  const Finished run = RunNode(
      {"serve", "--listen", "127.0.0.1:0", "--nodes", "3", "--state-dir", folder.Path().string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(LineEnds(run.err), 1) << run.err;
  EXPECT_NE(run.err.find(folder.File("unit-002.state")), std::string::npos) << run.err;
}

TEST(NodeProgram, TheStateFolderServesOneServerAtATime) {
  TempFolder folder;
  NodeProcess first({"--state-dir", folder.Path().string()});
  ASSERT_TRUE(first.Listening()) << first.Errors();
  const Finished second =
      RunNode({"serve", "--listen", "127.0.0.1:0", "--state-dir", folder.Path().string()});
  EXPECT_EQ(second.status, 2);
  EXPECT_NE(second.err.find("in use"), std::string::npos) << second.err;
}

TEST(NodeProgram, AWriteThatCannotBeSavedIsException4AndChangesNothing) {
  TempFolder folder;
  NodeProcess server({"--state-dir", folder.Path().string()});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  // A folder where the state file goes: the save's rename fails, even for root.
  std::filesystem::create_directories(folder.File("unit-001.state") + "/in-the-way");
  Client client = Connect(server.Port(), 1);
  ASSERT_TRUE(client);
  const std::vector<std::uint16_t> before = ReadSetpoints(client.get());
  const std::vector<std::uint16_t> written(6, 0x7777);
  EXPECT_EQ(modbus_write_registers(client.get(), kSetpoints, 6, written.data()), -1);
  EXPECT_EQ(errno, EMBXSFAIL);
  EXPECT_EQ(ReadSetpoints(client.get()), before);
}

TEST(NodeProgram, StalledClientsDoNotHoldUpOthers) {
  NodeProcess server({});
  ASSERT_TRUE(server.Listening()) << server.Errors();

  // One client sends half a request and waits.
  const int half = RawConnection(server.Port());
  ASSERT_NE(half, -1);
  const std::uint8_t start[] = {0x00, 0x01, 0x00};
  ASSERT_EQ(::send(half, start, sizeof start, 0), 3);

  // Another sends requests and never reads an answer: the server is soon stuck sending to it.
  const int flood = RawConnection(server.Port(), 4096);
  ASSERT_NE(flood, -1);
  const Flooding flooding(flood);
  EXPECT_TRUE(StopsGrowingWithin(flooding.Sent(), 10s)) << flooding.Sent() << "000 requests sent";

  // A third is answered at once, every time.
  Client prompt = Connect(server.Port(), 1);
  ASSERT_TRUE(prompt);
  modbus_set_response_timeout(prompt.get(), 1, 0);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(ReadSetpoints(prompt.get()).size(), 6u) << "read " << i;

  // The half request is given up soon after it stops arriving; the client that takes no
  // answers is closed when sending to it has stalled for a while.
  EXPECT_TRUE(ClosedByServer(half, 5s));
  ::close(half);
  EXPECT_TRUE(LogSaysWithin(server, "closed: the client does not take its answers", 15s))
      << server.Errors();
}

TEST(NodeProgram, ClientsBeyondTheLimitAreClosed) {
  NodeProcess server({"--max-clients", "1"});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  Client first = Connect(server.Port(), 1);
  ASSERT_TRUE(first);
  ASSERT_EQ(ReadSetpoints(first.get()).size(), 6u);
  const int second = RawConnection(server.Port());
  ASSERT_NE(second, -1);
  EXPECT_TRUE(ClosedByServer(second, 5s));
  ::close(second);
  EXPECT_EQ(ReadSetpoints(first.get()).size(), 6u);
  EXPECT_NE(server.Errors().find("refused"), std::string::npos) << server.Errors();
}

TEST(NodeProgram, IdleConnectionsAreClosed) {
  NodeProcess server({"--idle-timeout", "1"});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  const int idle = RawConnection(server.Port());
  ASSERT_NE(idle, -1);
  EXPECT_TRUE(ClosedByServer(idle, 5s));
  ::close(idle);
}

TEST(NodeProgram, SigtermClosesEveryConnectionAndExits0) {
  NodeProcess server({"--nodes", "2"});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  Client one = Connect(server.Port(), 1);
  Client two = Connect(server.Port(), 2);
  ASSERT_TRUE(one && two);
  ASSERT_EQ(ReadSetpoints(two.get()).size(), 6u);
  EXPECT_EQ(server.Stop(5s), 0);
  // One line as each connection opened, one as it closed.
  const std::string log = server.Errors();
  EXPECT_EQ(LineEnds(log), 4) << log;
  EXPECT_NE(log.find("closed: server stopping"), std::string::npos) << log;
}

// Waits for the server's answer to a raw request: true for an exception, or for the connection
// closed by the server; false for registers, or for nothing within the limit.
bool RefusedOrClosed(int fd, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::vector<std::uint8_t> answer;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    std::uint8_t buffer[300];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n == -1 && errno == ECONNRESET)) return true;
    if (n > 0) answer.insert(answer.end(), buffer, buffer + n);
    if (answer.size() >= 9) return (answer[7] & 0x80) != 0;
  }
  return false;
}

struct FrameCase {
  const char* name;
  std::vector<std::uint8_t> frame;
};
class MalformedFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(MalformedFrame, IsRefusedOrClosedAndTheServerGoesOn) {
  NodeProcess server({});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  const int fd = RawConnection(server.Port());
  ASSERT_NE(fd, -1);
  const std::vector<std::uint8_t>& frame = GetParam().frame;
  ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(frame.size()));
  EXPECT_TRUE(RefusedOrClosed(fd, 3s));
  ::close(fd);
  Client client = Connect(server.Port(), 1);
  ASSERT_TRUE(client);
  EXPECT_EQ(ReadSetpoints(client.get()).size(), 6u) << server.Errors();
}

// Transaction 1; a well-formed read of values 54 is {0,1, 0,0, 0,6, 1, 3, 0x03,0x60, 0,6}.
INSTANTIATE_TEST_SUITE_P(
    Frames, MalformedFrame,
    ::testing::Values(
        FrameCase{"LengthTooShort", {0, 1, 0, 0, 0, 2, 1, 3, 0x03, 0x60, 0, 6}},
        FrameCase{"LengthTooLong", {0, 1, 0, 0, 0xFF, 0xFF, 1, 3, 0x03, 0x60, 0, 6}},
        FrameCase{"LengthZero", {0, 1, 0, 0, 0, 0, 1, 3, 0x03, 0x60, 0, 6}},
        FrameCase{"ProtocolOne", {0, 1, 0, 1, 0, 6, 1, 3, 0x03, 0x60, 0, 6}},
        FrameCase{"ProtocolFFFF", {0, 1, 0xFF, 0xFF, 0, 6, 1, 3, 0x03, 0x60, 0, 6}},
        FrameCase{"UnknownFunction", {0, 1, 0, 0, 0, 5, 1, 0x2B, 0x0E, 1, 0}},
        FrameCase{"FunctionZero", {0, 1, 0, 0, 0, 2, 1, 0}},
        FrameCase{"Function127", {0, 1, 0, 0, 0, 2, 1, 0x7F}},
        FrameCase{"ReadCountZero", {0, 1, 0, 0, 0, 6, 1, 3, 0x03, 0x60, 0, 0}},
        FrameCase{"ReadCount126", {0, 1, 0, 0, 0, 6, 1, 3, 0x03, 0x60, 0, 126}},
        FrameCase{"ReadCountFFFF", {0, 1, 0, 0, 0, 6, 1, 4, 0, 0, 0xFF, 0xFF}},
        FrameCase{"WriteCountFFFF", {0, 1, 0, 0, 0, 9, 1, 16, 0x03, 0x60, 0xFF, 0xFF, 2, 0, 1}},
        FrameCase{"WriteByteCountWrong", {0, 1, 0, 0, 0, 9, 1, 16, 0x03, 0x60, 0, 6, 2, 0, 1}},
        FrameCase{"WriteOneLiveValue", {0, 1, 0, 0, 0, 6, 1, 6, 0, 0, 0x12, 0x34}},
        FrameCase{"AddressFFFF", {0, 1, 0, 0, 0, 6, 1, 3, 0xFF, 0xFF, 0, 1}},
        FrameCase{"UnitZero", {0, 1, 0, 0, 0, 6, 0, 3, 0x03, 0x60, 0, 6}},
        FrameCase{"Unit255", {0, 1, 0, 0, 0, 6, 255, 3, 0x03, 0x60, 0, 6}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// The answers that arrive on fd within the limit, up to count, each a whole frame.
std::vector<std::vector<std::uint8_t>> Answers(int fd, std::size_t count,
                                               std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::vector<std::uint8_t> received;
  std::vector<std::vector<std::uint8_t>> answers;
  while (answers.size() < count && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    std::uint8_t buffer[600];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.insert(received.end(), buffer, buffer + n);
    while (received.size() >= 6 && received.size() >= 6u + (received[4] << 8 | received[5])) {
      const auto frameEnd = received.begin() + 6 + (received[4] << 8 | received[5]);
      answers.emplace_back(received.begin(), frameEnd);
      received.erase(received.begin(), frameEnd);
    }
  }
  return answers;
}

// The transaction numbers of the answers that arrive on fd within the limit, up to count.
std::vector<int> AnsweredTransactions(int fd, std::size_t count, std::chrono::milliseconds limit) {
  std::vector<int> transactions;
  for (const auto& answer : Answers(fd, count, limit))
    transactions.push_back(answer[0] << 8 | answer[1]);
  return transactions;
}

TEST(NodeProgram, RequestsSentTogetherOrInPiecesAreEachAnswered) {
  NodeProcess server({});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  const int fd = RawConnection(server.Port());
  ASSERT_NE(fd, -1);
  const auto read = [](std::uint8_t transaction) {
    return std::vector<std::uint8_t>{0, transaction, 0, 0, 0, 6, 1, 3, 0x03, 0x60, 0, 6};
  };
  // A read, a function the server does not know with its own bytes, and a read, in one send.
  std::vector<std::uint8_t> together = read(1);
  together.insert(together.end(), {0, 2, 0, 0, 0, 5, 1, 0x2B, 0x0E, 1, 0});
  const std::vector<std::uint8_t> third = read(3);
  together.insert(together.end(), third.begin(), third.end());
  ASSERT_EQ(::send(fd, together.data(), together.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(together.size()));
  // Then one a byte at a time.
  for (const std::uint8_t byte : read(4)) {
    ASSERT_EQ(::send(fd, &byte, 1, MSG_NOSIGNAL), 1);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(AnsweredTransactions(fd, 4, 5s), (std::vector<int>{1, 2, 3, 4}));
  ::close(fd);
}

// A function code with its high bit set is no request but the form of an exception answer: it is
// answered with exception 1 (the function byte as sent, high bit and all), and requests after it
// are answered in turn.
class HighFunction : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(HighFunction, IsAnsweredWithException1AndTheConnectionServesOn) {
  NodeProcess server({});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  const int fd = RawConnection(server.Port());
  ASSERT_NE(fd, -1);
  const std::uint8_t function = GetParam();
  std::vector<std::uint8_t> requests{0, 1, 0, 0, 0, 6, 1, function, 0x03, 0x60, 0, 6};
  requests.insert(requests.end(), {0, 2, 0, 0, 0, 6, 1, 3, 0x03, 0x60, 0, 6});
  ASSERT_EQ(::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(requests.size()));
  const auto answers = Answers(fd, 2, 5s);
  ::close(fd);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 3, 1, function, 1}));
  EXPECT_EQ(answers[1].size(), 9u + 12u);
  EXPECT_EQ(answers[1][7], 3);
}

INSTANTIATE_TEST_SUITE_P(Functions, HighFunction,
                         ::testing::Values(std::uint8_t{0x80}, std::uint8_t{0x83},
                                           std::uint8_t{0x84}, std::uint8_t{0x90},
                                           std::uint8_t{0xFF}));

// How many of the sockets the server closes within the limit; closes them all.
int AllClosedByServer(std::vector<int> fds, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int closed = 0;
  while (!fds.empty() && std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> polled;
    for (int fd : fds) polled.push_back({fd, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), 100) <= 0) continue;
    std::vector<int> open;
    for (const pollfd& p : polled) {
      char byte;
      const ssize_t n = p.revents == 0 ? -1 : ::recv(p.fd, &byte, 1, 0);
      if (p.revents != 0 && (n == 0 || (n == -1 && errno == ECONNRESET))) {
        ++closed;
        ::close(p.fd);
      } else {
        open.push_back(p.fd);
      }
    }
    fds = std::move(open);
  }
  for (int fd : fds) ::close(fd);
  return closed;
}

TEST(NodeProgram, FiveHundredClientsBeyondTheLimitAreClosedAndTheServedGoOn) {
  constexpr int kServed = 4;
  NodeProcess server({"--max-clients", std::to_string(kServed)});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  std::vector<Client> served;
  for (int i = 0; i < kServed; ++i) {
    served.push_back(Connect(server.Port(), 1));
    ASSERT_TRUE(served.back());
    ASSERT_EQ(ReadSetpoints(served.back().get()).size(), 6u);
  }
  // 500 more at once: connected without waiting, then every one must be closed by the server.
  std::vector<int> extra;
  for (int i = 0; i < 500; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_NE(fd, -1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    extra.push_back(fd);
  }
  for (const Client& client : served) EXPECT_EQ(ReadSetpoints(client.get()).size(), 6u);
  // Connections the full queue did not take yet are retried by the kernel: all are waited on
  // together, within one limit.
  const int closed = AllClosedByServer(extra, 30s);
  EXPECT_EQ(closed, 500);
  for (const Client& client : served) EXPECT_EQ(ReadSetpoints(client.get()).size(), 6u);
  served.clear();
  Client late = Connect(server.Port(), 1);
  ASSERT_TRUE(late);
  EXPECT_EQ(ReadSetpoints(late.get()).size(), 6u);
}

TEST(NodeProgram, AllowLetsInOnlyItsNetworks) {
  NodeProcess refusing({"--allow", "10.0.0.0/8", "--allow", "192.168.0.0/16"});
  ASSERT_TRUE(refusing.Listening()) << refusing.Errors();
  const int fd = RawConnection(refusing.Port());
  ASSERT_NE(fd, -1);
  // The request is sent, and still nothing comes back but the end of the connection.
  const std::uint8_t request[] = {0, 1, 0, 0, 0, 6, 1, 3, 0x03, 0x60, 0, 6};
  ::send(fd, request, sizeof request, MSG_NOSIGNAL);
  EXPECT_TRUE(ClosedByServer(fd, 5s));
  ::close(fd);
  EXPECT_TRUE(LogSaysWithin(refusing, "refused: not in --allow", 5s)) << refusing.Errors();

  NodeProcess allowing({"--allow", "10.0.0.0/8", "--allow", "127.0.0.1/32"});
  ASSERT_TRUE(allowing.Listening()) << allowing.Errors();
  Client client = Connect(allowing.Port(), 1);
  ASSERT_TRUE(client);
  EXPECT_EQ(ReadSetpoints(client.get()).size(), 6u);
}

TEST(NodeProgram, FaultsLeaveRequestsUnansweredAndAreCounted) {
  NodeProcess server({"--faults", "5:1", "--fault-late", "300"});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  for (int i = 0; i < 20; ++i) {
    Client client = Connect(server.Port(), 1);
    ASSERT_TRUE(client);
    modbus_set_response_timeout(client.get(), 0, 100'000);
    EXPECT_TRUE(ReadSetpoints(client.get()).empty()) << "request " << i;
  }
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(server.Errors().find("faults: 20 requests, "), std::string::npos) << server.Errors();
}

// Values written to value 54, all six registers alike, until the server is killed; afterwards
// every state file loads (the server starts on them) and holds the old setting or a new one.
TEST(NodeProgram, KilledInTheMiddleOfWritesLeavesEveryStateFileWhole) {
  TempFolder folder;
  const std::string dir = folder.Path().string();
  std::uint16_t last = 0;  // the last value whose write was sent
  for (const auto delay : {30ms, 120ms, 250ms}) {
    NodeProcess server({"--nodes", "3", "--state-dir", dir});
    ASSERT_TRUE(server.Listening()) << server.Errors();
    std::atomic<bool> killed = false;
    std::thread killer([&] {
      std::this_thread::sleep_for(delay);
      server.Kill();
      killed = true;
    });
    for (int i = 0; i < 5000 && !killed; ++i) {
      Client client = Connect(server.Port(), 1 + i % 3);
      if (!client) break;
      for (int j = 0; j < 50 && !killed; ++j) {
        last = static_cast<std::uint16_t>(last + 1);
        const std::vector<std::uint16_t> value(6, last);
        if (modbus_write_registers(client.get(), kSetpoints, 6, value.data()) != 6) break;
      }
    }
    killer.join();
  }
  NodeProcess after({"--nodes", "3", "--state-dir", dir});
  ASSERT_TRUE(after.Listening()) << after.Errors();
  for (int unit = 1; unit <= 3; ++unit) {
    Client client = Connect(after.Port(), unit);
    ASSERT_TRUE(client);
    const std::vector<std::uint16_t> held = ReadSetpoints(client.get());
    ASSERT_EQ(held.size(), 6u);
    if (!std::filesystem::exists(folder.File("unit-00" + std::to_string(unit) + ".state")))
      continue;
    EXPECT_EQ(std::ranges::count(held, held[0]), 6) << "unit " << unit;
    EXPECT_LE(held[0], last) << "unit " << unit;
    EXPECT_GE(held[0], 1) << "unit " << unit;
  }
}

// The folder is made full with a file size limit of 0 in the server (SIGXFSZ ignored, so a
// write fails with EFBIG instead of killing it); no mount and no other user is needed.
TEST(NodeProgram, AFullStateFolderIsException4AndTheServerGoesOn) {
  TempFolder folder;
  const std::vector<std::uint16_t> kept(6, 0x1234);
  {
    NodeProcess server({"--state-dir", folder.Path().string()});
    ASSERT_TRUE(server.Listening()) << server.Errors();
    Client client = Connect(server.Port(), 1);
    ASSERT_TRUE(client);
    ASSERT_EQ(modbus_write_registers(client.get(), kSetpoints, 6, kept.data()), 6);
  }
  const std::string file = folder.File("unit-001.state");
  std::ifstream in(file);
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  NodeProcess full({"sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\""},
                   {"--state-dir", folder.Path().string()});
  ASSERT_TRUE(full.Listening());
  Client client = Connect(full.Port(), 1);
  ASSERT_TRUE(client);
  ASSERT_EQ(ReadSetpoints(client.get()), kept);
  const std::vector<std::uint16_t> written(6, 0x7777);
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(modbus_write_registers(client.get(), kSetpoints, 6, written.data()), -1);
    EXPECT_EQ(errno, EMBXSFAIL);
    EXPECT_EQ(ReadSetpoints(client.get()), kept);
  }
  std::ifstream again(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()),
            before);
  // No half-written file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "unit-001.state" || name.ends_with(".lock")) << name;
  }
}

}  // namespace
}  // namespace kz3::test

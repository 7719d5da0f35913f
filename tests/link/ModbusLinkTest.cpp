// The node link's client and kz3-host over Modbus TCP, against a pymodbus server holding a
// simulated node's registers (fake_node.py), a silent listener and a closed port.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Child.h"
#include "common/TextForms.h"
#include "host/session/NodeLink.h"
#include "host/session/Trace.h"
#include "link/ModbusClient.h"
#include "node/SimulatedNode.h"

namespace kz3 {
namespace {

using test::Child;
using test::RunProgram;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The unit the node is filed under in the JSON dump, and the default of Url and Address, so a test
// that names no unit reaches the node. The kz3-node test passes the same number as text in
// --first-unit; change both together.
constexpr int kUnit = 5;

// An empty folder named after the process and the running test, so test programs running side by
// side do not share files. It needs a current test, which gtest has set by the time a fixture's
// members are built.
fs::path TempFolder() {
  const fs::path dir =
      fs::temp_directory_path() / ("kz3-link-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // A folder left by an earlier process with the same number is cleared first; its old request log
  // would otherwise upset the counts.
  fs::remove_all(dir);
  // The name of a parameterised test holds a slash ("IsRefusedWhenTypedAtTheSheet/0"), so the path
  // can be two levels deep and its parent has to be made as well.
  fs::create_directories(dir);
  return dir;
}

// The node's registers as fake_node.py takes them; kinds overrides the kind of some values.
std::string DumpOf(const SimulatedNode& node, const std::map<int, int>& kinds) {
  // The JSON is put together by hand. The name and the values' bytes go in as hexadecimal, so
  // nothing in them needs escaping.
  std::ostringstream json;
  // One local string that data() and size() both refer to and that outlives the view HexBytes
  // reads.
  const std::string name = node.Name();
  json << R"({"units": {")" << kUnit << R"(": {"name": ")"
       << HexBytes({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()})
       << R"(", "program_id": ")" << HexBytes(SimulatedNode::kProgramId) << R"(", "values": {)";
  // Empty before the first value and ", " from then on, which leaves no trailing comma for the
  // JSON parser to reject.
  const char* comma = "";
  for (const NodeValueInfo& info : NodeCatalogue()) {
    // Kinds as numbers: 1 for live, 2 for a setting, 3 for whatever else the catalogue holds.
    const int kind = info.kind == ValueKind::kLive ? 1 : info.kind == ValueKind::kSetting ? 2 : 3;
    // An override replaces the kind alone; the bytes stay the node's own. With {{kTiming, 1}} the
    // timing value keeps its 31 bytes but is declared live.
    const auto changed = kinds.find(info.index);
    json << comma << '"' << info.index << R"(": {"kind": )"
         << (changed == kinds.end() ? kind : changed->second) << R"(, "bytes": ")"
         << HexBytes(node.Bytes(info.index)) << "\"}";
    comma = ", ";
  }
  // Closes, from the inside out, the values, the unit, the units and the whole object.
  json << "}}}}";
  return json.str();
}

// A node server the test starts on a free port of 127.0.0.1: its first line says which
// ("listening on 127.0.0.1:PORT"); it stops with the test.
class NodeServer {
 public:
  // Blocks until the child prints its first line, for 20 seconds at most. With no line, or one
  // that starts differently, port_ stays 0, which is why tests assert that Port() is not 0 before
  // they go on.
  explicit NodeServer(const std::vector<std::string>& argv) : server_(argv) {
    const std::optional<std::string> line = server_.ReadLine(std::chrono::seconds(20));
    const std::string prefix = "listening on 127.0.0.1:";
    if (line && line->rfind(prefix, 0) == 0) port_ = std::stoi(line->substr(prefix.size()));
  }
  int Port() const { return port_; }
  std::string Url(int unit = kUnit) const {
    return "modbus://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(unit);
  }
  // Another unit than the default gives an address on the same server that it may hold no node
  // for, as the tests do with unit 7.
  link::NodeAddress Address(int unit = kUnit) const { return {"127.0.0.1", port_, unit}; }

 protected:
  Child& Server() { return server_; }

 private:
  Child server_;
  int port_ = 0;
};

// A pymodbus server holding a factory-fresh node as unit 5, counting the requests it gets.
class FakeNode : public NodeServer {
 public:
  // The base class starts the process, so Command has written node.json by then. Command and LogOf
  // are static because they run before this object's own members exist.
  explicit FakeNode(const fs::path& dir, const std::vector<std::string>& options = {},
                    const std::map<int, int>& kinds = {})
      : NodeServer(Command(dir, options, kinds)), log_(LogOf(dir)) {}
  // "FUNCTION ADDRESS COUNT", one a request, in order.
  std::vector<std::string> Requests() const {
    // The log is read from its start at each call, so counts cover the server's whole life and not
    // the time since the last call. A log that cannot be opened reads as no requests.
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void DropConnections() {
    // kill-style signals bring no acknowledgement, hence the pause: without it the next request
    // could get through before the connections are dropped.
    Server().Signal(SIGUSR1);
    ::usleep(200000);  // the server acts on the signal between requests
  }

 private:
  static fs::path LogOf(const fs::path& dir) { return dir / "requests.log"; }
  static std::vector<std::string> Command(const fs::path& dir,
                                          const std::vector<std::string>& options,
                                          const std::map<int, int>& kinds) {
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the server starts and reads it.
    std::ofstream(dir / "node.json") << DumpOf(SimulatedNode(), kinds);
    std::vector<std::string> argv{"/usr/bin/python3", KZ3_FAKE_NODE, (dir / "node.json").string(),
                                  "--log", LogOf(dir).string()};
    // Options go last, after the dump and the log, for example "--slow" "20:1500".
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }
  fs::path log_;
};

// A listening socket on a free port of 127.0.0.1 that never answers (connections wait in its
// backlog), or, once closed, a port nothing listens on.
class SilentListener {
 public:
  // The port in the zeroed address is 0, which makes the system pick a free one; getsockname then
  // tells which. Nothing calls accept, yet clients can connect, since the kernel completes the
  // handshake for connections in the backlog. The request is then sent and no answer follows.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The three calls must succeed in this order. If one fails the rest are skipped and port_
    // stays 0, which the test can check.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { Close(); }
  // May be called more than once: the descriptor becomes -1, so the destructor does not close a
  // number that may by then belong to another file. The port number is kept.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Matches whole log lines: "4 0 60" does not count "4 0 600".
long Count(const std::vector<std::string>& requests, const std::string& request) {
  return std::count(requests.begin(), requests.end(), request);
}
// Pass the space after the function code, as in "3 ", so that a longer code starting with the same
// digit is not counted.
long CountPrefix(const std::vector<std::string>& requests, const std::string& prefix) {
  return std::count_if(requests.begin(), requests.end(),
                       [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
}

// gtest builds a new fixture for each test, so each has its own folder. The folder goes after the
// test body has ended, when the servers held there as locals have been destroyed.
class ModbusClientTest : public ::testing::Test {
 protected:
  fs::path dir_ = TempFolder();
  ~ModbusClientTest() override { fs::remove_all(dir_); }
};

// Compares what the client returns with a simulated node made the same way as the one dumped, then
// uses the request log to show how many requests that took.
TEST_F(ModbusClientTest, ReadsAndWritesTheNodeAsTheRegisterMapSaysAskingForTheLayoutOnce) {
  FakeNode server(dir_);
  ASSERT_NE(server.Port(), 0);
  link::ModbusClient client(server.Address(), 5000);
  const SimulatedNode node;

  std::array<std::uint8_t, 8> id{};
  ASSERT_EQ(client.ReadProgramId(id), link::kOk);
  EXPECT_EQ(id, SimulatedNode::kProgramId);
  std::array<std::uint8_t, 64> name;
  // Filled with a byte other than zero, so the zero checked at the end of the buffer must have
  // been written by the client.
  name.fill(0xEE);
  ASSERT_EQ(client.ReadName(name), link::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), node.Name());
  EXPECT_EQ(name[63], 0) << "zero after the name";

  int reads = 0;
  for (const NodeValueInfo& info : NodeCatalogue()) {
    std::array<std::uint8_t, 32> buffer{};
    std::size_t filled = 0;
    ASSERT_EQ(client.ReadValue(info.index, buffer, filled), link::kOk) << info.index;
    ++reads;
    EXPECT_EQ(std::vector(buffer.begin(), buffer.begin() + filled), node.Bytes(info.index))
        << "value " << info.index;
  }
  // A short buffer gets the value's first bytes.
  std::array<std::uint8_t, 3> first{};
  // The value has 31 bytes and the buffer 3, so filled must come back as 3: it counts the bytes
  // stored, not the value's length.
  std::size_t filled = 0;
  ASSERT_EQ(client.ReadValue(node_value::kTiming, first, filled), link::kOk);
  ++reads;
  std::vector<std::uint8_t> timing = node.Bytes(node_value::kTiming);  // 31 bytes: odd
  EXPECT_EQ(filled, 3u);
  EXPECT_EQ(std::vector(first.begin(), first.end()),
            std::vector(timing.begin(), timing.begin() + 3));

  // The first and last bytes are changed. Byte 30 shares its register with the pad byte, so a
  // mistake in handling the odd length would show when the value is read back.
  timing[30] = 0x5A;
  timing[0] = 0xA5;
  ASSERT_EQ(client.WriteValue(node_value::kTiming, timing), link::kOk);
  std::array<std::uint8_t, 32> back{};
  ASSERT_EQ(client.ReadValue(node_value::kTiming, back, filled), link::kOk);
  ++reads;
  EXPECT_EQ(std::vector(back.begin(), back.begin() + filled), timing);
  EXPECT_TRUE(client.Connected());

  const std::vector<std::string> requests = server.Requests();
  // Function 4 reads input registers, here 60 from address 0 and below 60 from address 100. Once
  // each, however many values were read after them.
  EXPECT_EQ(Count(requests, "4 0 60"), 1);
  EXPECT_EQ(Count(requests, "4 100 60"), 1);
  EXPECT_EQ(CountPrefix(requests, "3 "), reads) << "one request a value read";
  // Function 16 writes several registers: 31 bytes and one pad byte make 32, which is 16 registers
  // from address 768.
  EXPECT_EQ(Count(requests, "16 768 16"), 1) << "value 48 in one request, pad byte included";
  // The total leaves no room for a request the lines above did not count, such as a repeated one.
  EXPECT_EQ(requests.size(), 2u + 2u + reads + 1u);  // layout, name, program id, values, write
}

// An exception answer is a complete answer, so the stream is still in step and the connection can
// stay open, unlike after a timeout or a break.
TEST_F(ModbusClientTest, ExceptionsComeBackAsTheirStatusAndKeepTheConnection) {
  FakeNode server(dir_);
  ASSERT_NE(server.Port(), 0);
  link::ModbusClient client(server.Address(), 5000);
  std::array<std::uint8_t, 32> buffer{};
  // A start value that no result would give: the 0 expected below shows that a failed read sets
  // filled too.
  std::size_t filled = 99;
  EXPECT_EQ(client.ReadValue(1, buffer, filled), link::kIllegalAddress) << "a value it lacks";
  EXPECT_EQ(filled, 0u);
  const std::vector<std::uint8_t> two{0, 1};
  EXPECT_EQ(client.WriteValue(node_value::kRoomLux, two), link::kIllegalAddress) << "live";
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.LastStatus(), link::kIllegalAddress);
  // Not the value's own length: refused here, since an odd length's pad would hide it.
  const std::vector<std::uint8_t> wrong(32, 0);
  // 31 bytes and 32 bytes both take 16 registers, so the server could not tell them apart. The log
  // then shows that no such write was sent.
  EXPECT_EQ(client.WriteValue(node_value::kTiming, wrong), link::kBadRequest);
  EXPECT_EQ(Count(server.Requests(), "16 768 16"), 0);

  // The dump holds unit 5 alone, so asking for 7 brings the gateway's status for a unit that does
  // not respond.
  link::ModbusClient absent(server.Address(7), 5000);
  EXPECT_EQ(absent.ReadName(buffer), link::kGatewayNoResponse);
}

// Changing the unit must drop what was learnt about the old one but keep the socket. Unit 7 is
// visited between two reads of unit 5.
TEST_F(ModbusClientTest, AnotherUnitIsAskedOnTheSameConnectionAndKnownAfresh) {
  FakeNode server(dir_);
  ASSERT_NE(server.Port(), 0);
  link::ModbusClient client(server.Address(), 5000);
  std::array<std::uint8_t, 8> id{};
  ASSERT_EQ(client.ReadProgramId(id), link::kOk);
  EXPECT_EQ(server.Requests().size(), 1u) << "the program identifier needs no layout";
  std::array<std::uint8_t, 32> buffer{};
  std::size_t filled = 0;
  ASSERT_EQ(client.ReadValue(20, buffer, filled), link::kOk);
  // The local port identifies the TCP connection from this side; if it is the same at the end, the
  // client has not reconnected in between.
  const int port = client.LocalPort();
  client.SetUnit(7);
  EXPECT_EQ(client.ReadName(buffer), link::kGatewayNoResponse) << "a unit the server lacks";
  client.SetUnit(kUnit);
  ASSERT_EQ(client.ReadValue(20, buffer, filled), link::kOk);
  EXPECT_EQ(client.LocalPort(), port) << "one connection throughout";
  // Log lines carry no unit, so this count covers the whole visit: one layout read is not enough
  // once the unit has been changed and changed back.
  EXPECT_EQ(Count(server.Requests(), "4 0 60"), 2) << "each unit's layout is its own";
}

// The connection itself succeeds here; what is missing is the answer. The 5 seconds are a loose
// bound on a 200 ms timeout, so a busy machine does not fail the test.
TEST_F(ModbusClientTest, ASilentNodeTimesOutAndTheConnectionIsClosed) {
  SilentListener silent;
  ASSERT_NE(silent.Port(), 0);
  link::ModbusClient client({"127.0.0.1", silent.Port(), 1}, 200);
  std::array<std::uint8_t, 32> buffer{};
  std::size_t filled = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.ReadValue(20, buffer, filled), link::kTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(client.Connected());
  // The write times out as well and is not refused as kBadRequest, because no layout has arrived
  // that the length could be checked against.
  EXPECT_EQ(client.WriteValue(20, std::vector<std::uint8_t>(31, 0)), link::kTimeout);
}

TEST_F(ModbusClientTest, AClosedPortIsUnreachable) {
  SilentListener closed;
  const int port = closed.Port();
  // Binding found a port that was free, and closing leaves it without a listener, so a connection
  // to it on loopback is refused at once instead of timing out.
  closed.Close();
  link::ModbusClient client({"127.0.0.1", port, 1}, 1000);
  std::array<std::uint8_t, 8> id{};
  EXPECT_EQ(client.ReadProgramId(id), link::kUnreachable);
  EXPECT_FALSE(client.Connected());
}

// The failure has to reach the caller: a write repeated quietly could be carried out twice.
// Reconnecting is left to the next call.
TEST_F(ModbusClientTest, ABrokenConnectionFailsOnceAndIsOpenedAgainAtTheNextCall) {
  FakeNode server(dir_);
  ASSERT_NE(server.Port(), 0);
  link::ModbusClient client(server.Address(), 5000);
  std::array<std::uint8_t, 32> buffer{};
  std::size_t filled = 0;
  ASSERT_EQ(client.ReadValue(20, buffer, filled), link::kOk);
  server.DropConnections();
  EXPECT_EQ(client.ReadValue(20, buffer, filled), link::kBroken) << "nothing is retried";
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(client.ReadValue(20, buffer, filled), link::kOk);
  EXPECT_EQ(std::vector(buffer.begin(), buffer.begin() + filled), SimulatedNode().Bytes(20));
  // One layout read before the drop and one after it: what was learnt does not outlive the
  // connection.
  EXPECT_EQ(Count(server.Requests(), "4 0 60"), 2) << "the layout once a connection";
}

// The answer for value 20 is due 500 ms after the client has given up. On a connection kept open
// it would arrive ahead of the answer for value 21.
TEST_F(ModbusClientTest, ALateAnswerIsNeverTakenForTheNextOne) {
  // Value 20's read is answered after 1.5 s; the client waits 1 s.
  FakeNode server(dir_, {"--slow", "20:1500"});
  ASSERT_NE(server.Port(), 0);
  link::ModbusClient client(server.Address(), 1000);
  std::array<std::uint8_t, 32> buffer{};
  std::size_t filled = 0;
  // Read first so that the layout is already known; the timeout that follows then falls on the
  // slow value itself.
  ASSERT_EQ(client.ReadValue(21, buffer, filled), link::kOk);
  EXPECT_EQ(client.ReadValue(20, buffer, filled), link::kTimeout);
  ASSERT_EQ(client.ReadValue(21, buffer, filled), link::kOk);
  EXPECT_EQ(std::vector(buffer.begin(), buffer.begin() + filled), SimulatedNode().Bytes(21));
}

// What the host window shows of the link while its server goes away.
TEST_F(ModbusClientTest, TheLinksStateSaysWhenTheNodeIsGone) {
  // Held by pointer so that the server can be ended in the middle of the test while the link lives
  // on.
  auto server = std::make_unique<FakeNode>(dir_);
  ASSERT_NE(server->Port(), 0);
  ModbusNodeLink link(server->Address(), 2000);
  EXPECT_EQ(link.Url(), server->Url());
  // Making the link connects nothing; the first read does.
  EXPECT_EQ(link.StateText(), "not connected yet");
  std::array<std::uint8_t, 32> buffer{};
  std::size_t filled = 0;
  ASSERT_EQ(link.ReadValue(20, buffer, filled), link::kOk);
  EXPECT_EQ(link.StateText(), "connected");
  EXPECT_EQ(link.ReadValue(1, buffer, filled), link::kIllegalAddress);
  // A refused read leaves the link connected, with the refusal shown beside it. 0x12 is the 18
  // that the trace test finds as its status.
  EXPECT_EQ(link.StateText(), "connected (last status: exception 2 (illegal data address) (0x12))");
  server.reset();
  EXPECT_NE(link.ReadValue(20, buffer, filled), link::kOk);  // broken or refused, by timing
  // The first failure has closed the old connection, so this call has to connect anew and finds no
  // listener.
  EXPECT_EQ(link.ReadValue(20, buffer, filled), link::kUnreachable);
  EXPECT_EQ(link.StateText(), "not reachable (0x21)");
}

// A dump without the PC's own clock (the edits of "Current time on PC"), which moves between runs.
std::string WithoutPcTime(const std::string& dump) {
  std::istringstream in(dump);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    // Picks lines with four spaces, a three-digit number from 336 to 341 and " edit ". Comparing
    // text gives the numeric order because both sides have three digits. "    338 edit ..." is
    // dropped and "    342 edit ..." kept. The length test comes first because compare throws when
    // its position lies past the end of the line.
    const bool pcTime = line.size() > 8 && line.compare(0, 4, "    ") == 0 &&
                        line.compare(7, 6, " edit ") == 0 && line.compare(4, 3, "336") >= 0 &&
                        line.compare(4, 3, "341") <= 0;
    if (!pcTime) kept += line + "\n";
  }
  return kept;
}

// kz3-host itself over the link, as a user runs it.
class HostOverModbus : public ::testing::Test {
 protected:
  fs::path dir_ = TempFolder();
  ~HostOverModbus() override { fs::remove_all(dir_); }

  // Puts the program's path ahead of the arguments; input is the text typed at it, which the
  // program reports as coming from stdin.
  test::Ran Host(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), KZ3_HOST_PATH);
    return RunProgram(args, input);
  }
  // Runs the script on the server's node and gives back its trace; the script must pass.
  std::string TracedScript(const FakeNode& server, const std::string& text) {
    const fs::path trace = dir_ / "t.jsonl";
    const test::Ran r = Host({"script", Script(text), "--module", KZ3_MODULE_PATH, "--node",
                              server.Url(), "--trace", trace.string()});
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. The
    // caller still gets whatever trace was written.
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(trace);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Writes to one fixed name in the test's folder, so a second script in the same test replaces
  // the first. The file is closed before its path is returned.
  std::string Script(const std::string& text) {
    const fs::path path = dir_ / "s.kz3";
    std::ofstream(path) << text;
    return path.string();
  }
};

TEST_F(HostOverModbus, DumpShowsTheSameSheetAsOnTheSimulatedNode) {
  FakeNode server(dir_);
  ASSERT_NE(server.Port(), 0);
  const test::Ran sim = Host({"dump", "--module", KZ3_MODULE_PATH});
  const test::Ran remote =
      Host({"dump", "--module", KZ3_MODULE_PATH, "--node", server.Url(), "--timeout", "5000"});
  ASSERT_EQ(sim.status, 0) << sim.err;
  ASSERT_EQ(remote.status, 0) << remote.err;
  EXPECT_EQ(remote.err, "");
  // Without this, two dumps that were equally empty would pass the comparison below.
  EXPECT_THAT(remote.out, HasSubstr("Node information"));
  EXPECT_EQ(WithoutPcTime(remote.out), WithoutPcTime(sim.out));
}

TEST_F(HostOverModbus, ReadAndWriteGoThroughTheLink) {
  FakeNode server(dir_);
  ASSERT_NE(server.Port(), 0);
  const std::string url = server.Url();
  test::Ran r = Host({"write", "54", "01", "02", "03", "04", "05", "06", "07", "08", "09", "0A",
                      "0B", "0C", "--node", url});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Host({"read", "54", "--node", url});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "01 02 03 04 05 06 07 08 09 0A 0B 0C\n");
  // The node answers but refuses, which is exit status 1; a node that cannot be reached gives 2,
  // as a later test shows.
  r = Host({"write", "34", "00", "01", "--node", url});  // a live value
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kz3-host: write of value 34 on " + url +
                       " failed: exception 2 (illegal data address) (0x12)\n");
}

TEST_F(HostOverModbus, ScriptsRunOverTheLinkAndExpectNodeReadsThroughIt) {
  FakeNode server(dir_);
  ASSERT_NE(server.Port(), 0);
  // Bytes 25 and 26 of value 48 hold 500 (01 F4) at first and 700 (02 BC) after the edit. The
  // second "expect node" stands between "node fail read *" and "node heal" and must still pass, so
  // planted read failures do not touch the check itself.
  const std::string script =
      "expect node 48[25] 01 F4\n"
      "node fail read * 1\n"
      "open\n"
      "tab \"Light 1 and 2\"\n"
      "type 214 \"700\"\n"
      "click 204\n"
      "node fail read *\n"
      "expect node 48[25] 02 BC\n"
      "node heal\n"
      "close\n";
  const std::string traced = TracedScript(server, script);
  EXPECT_THAT(traced, HasSubstr(R"("call":"WriteValue","index":48,"length":31,"status":0)"));
}

TEST_F(HostOverModbus, TheTraceShowsTheLinksStatusesAsTheyCome) {
  // A node that keeps value 48 to itself: the plug-in's write of it comes back as exception 2.
  FakeNode server(dir_, {}, {{node_value::kTiming, 1}});
  ASSERT_NE(server.Port(), 0);
  const std::string script =
      "open\n"
      "tab \"Light 1 and 2\"\n"
      "type 214 \"700\"\n"
      "click 204\n"
      "expect failure 48\n"  // the node's refusal is what this run is about
      "close\n";
  const std::string traced = TracedScript(server, script);
  // The trace writes the status in decimal: 18 is 0x12, exception 2. The script passes all the
  // same because it expects the failure.
  EXPECT_THAT(traced, HasSubstr(R"("call":"WriteValue","index":48,"length":31,"status":18)"));
}

// line is the full command as typed; command is the part of it that the error message quotes.
struct RefusedCase {
  const char* line;
  const char* command;
};
// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class SimulatedOnly : public HostOverModbus, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SimulatedOnly, IsRefusedOnARemoteNodeBeforeAnythingRuns) {
  FakeNode server(dir_);
  ASSERT_NE(server.Port(), 0);
  const std::string script = Script(std::string("open\n") + GetParam().line + "\nclose\n");
  const test::Ran r = Host({"script", script, "--module", KZ3_MODULE_PATH, "--node", server.Url()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, script + ":2: \"" + GetParam().command +
                       "\" works only on the simulated node (--node sim)\n");
  EXPECT_TRUE(server.Requests().empty()) << "the node was not even asked";
}

// Typed at the open sheet, it is refused when it comes, and the session goes on.
TEST_P(SimulatedOnly, IsRefusedWhenTypedAtTheSheet) {
  FakeNode server(dir_);
  ASSERT_NE(server.Port(), 0);
  const test::Ran r =
      Host({"open", "--headless", "--module", KZ3_MODULE_PATH, "--node", server.Url()},
           std::string(GetParam().line) + "\nexpect node 48[25] 01 F4\nclose\n");
  // The refusal is the whole of the error output, so the "expect node" typed after it ran and
  // passed; the exit status still reports the refused line.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, std::string("stdin:1: \"") + GetParam().command +
                       "\" works only on the simulated node (--node sim)\n");
}

INSTANTIATE_TEST_SUITE_P(Commands, SimulatedOnly,
                         ::testing::Values(RefusedCase{"node set 34 01 F4", "node set"},
                                           RefusedCase{"node name \"X\"", "node name"},
                                           RefusedCase{"pc-time \"2024-03-01 08:00:00\"",
                                                       "pc-time"}));

// Uses a port that had a listener and lost it. open and dump word the error alike, while read
// names the value it was after; the exit status is 2 for the three of them.
TEST_F(HostOverModbus, ANodeThatCannotBeReachedIsOneLineAndExit2) {
  SilentListener closed;
  const int port = closed.Port();
  closed.Close();
  const std::string url = "modbus://127.0.0.1:" + std::to_string(port) + "/3";
  const test::Ran open = Host({"open", "--headless", "--module", KZ3_MODULE_PATH, "--node", url});
  EXPECT_EQ(open.status, 2);
  EXPECT_EQ(open.err, "cannot reach the node at " + url + ": not reachable (0x21)\n");
  const test::Ran dump = Host({"dump", "--module", KZ3_MODULE_PATH, "--node", url});
  EXPECT_EQ(dump.status, 2);
  EXPECT_EQ(dump.err, "cannot reach the node at " + url + ": not reachable (0x21)\n");
  const test::Ran read = Host({"read", "20", "--node", url});
  EXPECT_EQ(read.status, 2);
  EXPECT_EQ(read.err, "kz3-host: read of value 20 on " + url + " failed: not reachable (0x21)\n");
}

#ifdef KZ3_NODE_PATH
// The same host over our own server, kz3-node, whose nodes leave the factory as the simulated
// node does (their live values move on the real clock, so only settings are compared).
TEST_F(HostOverModbus, OurOwnServerServesTheSameSettingsAndTakesWholeValues) {
  // Port 0 lets the server choose, and its first line tells NodeServer which. The first unit must
  // equal kUnit, since Url() below asks for that one.
  NodeServer server({KZ3_NODE_PATH, "serve", "--listen", "127.0.0.1:0", "--first-unit", "5"});
  ASSERT_NE(server.Port(), 0);
  const std::string url = server.Url();
  // Without --node the host reads its own simulated node, which gives the factory bytes to compare
  // with.
  EXPECT_EQ(Host({"read", "54", "--node", url}).out, Host({"read", "54"}).out);
  test::Ran r = Host({"write", "54", "01", "02", "03", "04", "05", "06", "07", "08", "09", "0A",
                      "0B", "0C", "--node", url});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Host({"read", "54", "--node", url}).out, "01 02 03 04 05 06 07 08 09 0A 0B 0C\n");
  // The script checks the node itself before and after the edit, so its exit status is all that is
  // looked at here.
  r = Host({"script",
            Script("expect node 48[25] 01 F4\n"
                   "open\n"
                   "tab \"Light 1 and 2\"\n"
                   "type 214 \"700\"\n"
                   "click 204\n"
                   "expect node 48[25] 02 BC\n"
                   "close\n"),
            "--module", KZ3_MODULE_PATH, "--node", url});
  EXPECT_EQ(r.status, 0) << r.err;
}
#endif

}  // namespace
}  // namespace kz3

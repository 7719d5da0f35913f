// What a run keeps and how it says what it could not do: nodes and gateways that cannot be
// reached, dry runs in the sheet's words, backups kept, Ctrl-C, one run per node.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "common/SafeFile.h"
#include "control/TempFolder.h"
#include "host/fleet/Batch.h"
#include "host/fleet/NodeLock.h"
#include "server/NodeProcess.h"

namespace kz3 {
namespace {

using test::Finished;
using test::NodeProcess;
using test::RunProgram;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A port on 127.0.0.1 nobody listens on: bound, then closed.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Units 3 to 6 of one server; node locks in a folder of the test's own.
class Keep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Listening()) << server_.Errors();
    ::setenv("XDG_RUNTIME_DIR", folder_.File("").c_str(), 1);
    ASSERT_EQ(Host({"register", KZ3_MODULE_PATH}).status, 0);
  }
  void TearDown() override { EXPECT_EQ(server_.Stop(), 0); }

  Finished Host(std::vector<std::string> args) {
    args.insert(args.begin(), {KZ3_HOST_PATH, "--registry", registry_});
    return RunProgram(std::move(args));
  }
  std::string Server() const { return "modbus://127.0.0.1:" + std::to_string(server_.Port()); }
  std::string Url(int unit) const { return Server() + "/" + std::to_string(unit); }
  // Value 54 of unit with byte 6 (heating, occupied) set to pair.
  std::optional<int> SetHeating(int unit, const std::string& pair) {
    std::vector<std::string> write = {"write", "54"};
    std::istringstream bytes(Host({"read", "54", "--node", Url(unit)}).out);
    for (std::string b; bytes >> b;) write.push_back(b);
    write[2 + 6] = pair;
    write.insert(write.end(), {"--node", Url(unit)});
    return Host(write).status;
  }

  NodeProcess server_{{"--nodes", "4", "--first-unit", "3"}};
  TempFolder folder_;
  std::string registry_ = folder_.File("registry.reg");
};

// Every command says exit 2 for a node it cannot reach: a closed port, and a unit the server does
// not serve (exception 11).
TEST_F(Keep, EveryCommandSaysCannotReachWithExitTwo) {
  const std::string snapshot = folder_.File("room.snap");
  ASSERT_EQ(Host({"snapshot", "save", snapshot, "--node", Url(3)}).status, 0);
  const std::string script = folder_.File("open.kz3");
  WriteFile(script, "open\nclose\n");
  const std::string closed = "modbus://127.0.0.1:" + std::to_string(ClosedPort()) + "/1";
  for (const std::string& node : {closed, Url(40)}) {
    const std::vector<std::vector<std::string>> commands = {
        {"read", "54"},
        {"write", "20", "00", "00"},
        {"dump"},
        {"script", script},
        {"snapshot", "save", folder_.File("new.snap")},
        {"snapshot", "restore", snapshot},
    };
    for (std::vector<std::string> command : commands) {
      command.insert(command.end(), {"--node", node, "--timeout", "2000"});
      const Finished run = Host(command);
      EXPECT_EQ(run.status, 2) << command[0] << " " << node << ": " << run.err;
    }
  }
  const std::string gateway = closed.substr(0, closed.rfind('/'));
  const Finished scan = Host({"scan", gateway, "--timeout", "2000"});
  EXPECT_EQ(scan.status, 2) << scan.out;
  EXPECT_EQ(scan.err, "kz3-host: cannot reach " + gateway.substr(9) + "\n");
  EXPECT_EQ(scan.out, "");
}

// A dry run names each change in the sheet's words, or "no change"; the real restore says what
// it changed; both travel from each node's child to the batch.
TEST_F(Keep, RestoreSaysWhatChangesInTheSheetsWords) {
  const std::string dir = folder_.File("snaps");
  const std::string range = Server() + "/3-4";
  ASSERT_EQ(Host({"snapshot", "save", "--nodes", range, dir}).status, 0);
  ASSERT_EQ(SetHeating(3, "0A"), 0);
  const std::string changed = Host({"read", "54", "--node", Url(3)}).out;

  const Finished dry = Host({"snapshot", "restore", "--nodes", range, dir, "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
  EXPECT_TRUE(Has(dry.out, Url(3) + ":\n  HVAC setpt: ")) << dry.out;
  EXPECT_TRUE(Has(dry.out, ": \"26.1\" -> \"21.0\"\n")) << dry.out;
  EXPECT_TRUE(Has(dry.out, Url(4) + ": no change\n")) << dry.out;
  EXPECT_EQ(Host({"read", "54", "--node", Url(3)}).out, changed);

  const Finished real = Host({"snapshot", "restore", "--nodes", range, dir});
  EXPECT_EQ(real.status, 0) << real.out << real.err;
  EXPECT_TRUE(Has(real.out, Url(3) + ":\n  HVAC setpt: ")) << real.out;
  EXPECT_NE(Host({"read", "54", "--node", Url(3)}).out, changed);
}

// Each save keeps a folder of its own and latest names the newest; restore takes latest, --from
// an older one, or a folder of the old layout; scan --save keeps a list unless --force.
TEST_F(Keep, BackupsAndListsAreKept) {
  const std::string dir = folder_.File("snaps");
  const std::string range = Server() + "/3-3";
  const std::string name = "127.0.0.1_" + std::to_string(server_.Port()) + "_3.snap";
  const Finished first = Host({"snapshot", "save", "--nodes", range, dir});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string firstRun = first.out.substr(first.out.find(dir) + dir.size() + 1, 19);
  ASSERT_EQ(SetHeating(3, "0A"), 0);
  const std::string changed = Host({"read", "54", "--node", Url(3)}).out;
  const Finished second = Host({"snapshot", "save", "--nodes", range, dir});
  ASSERT_EQ(second.status, 0) << second.err;
  const std::string secondRun = second.out.substr(second.out.find(dir) + dir.size() + 1);
  ASSERT_NE(firstRun, secondRun.substr(0, secondRun.find('\n')));
  EXPECT_TRUE(Has(ReadFile(dir + "/" + firstRun + "/" + name), "# node "));
  EXPECT_EQ(FollowLinks(dir + "/latest"), dir + "/" + secondRun.substr(0, secondRun.find('\n')));

  EXPECT_TRUE(Has(Host({"snapshot", "restore", "--nodes", range, dir, "--dry-run"}).out,
                  Url(3) + ": no change"));
  EXPECT_EQ(Host({"snapshot", "restore", "--nodes", range, dir, "--from", firstRun}).status, 0);
  EXPECT_NE(Host({"read", "54", "--node", Url(3)}).out, changed);
  EXPECT_EQ(Host({"snapshot", "restore", "--nodes", range, dir, "--from", "../x"}).status, 2);

  // The old layout: snapshots straight in DIR.
  const std::string old = folder_.File("old");
  ::mkdir(old.c_str(), 0700);
  WriteFile(old + "/" + name, ReadFile(dir + "/latest/" + name));
  EXPECT_EQ(Host({"snapshot", "restore", "--nodes", range, old}).status, 0);
  EXPECT_EQ(Host({"read", "54", "--node", Url(3)}).out, changed);

  const std::string list = folder_.File("nodes.txt");
  WriteFile(list, "# mine\n" + Url(3) + " Boardroom\n");
  const Finished refused = Host({"scan", Server(), "--units", "3-4", "--save", list});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "kz3-host: " + list + ": already there; --force to replace it\n");
  EXPECT_EQ(ReadFile(list), "# mine\n" + Url(3) + " Boardroom\n");
  EXPECT_EQ(Host({"scan", Server(), "--units", "3-4", "--save", list, "--force"}).status, 0);
}

// write --state onto a snapshot keeps the snapshot's header.
TEST_F(Keep, AStateFileKeepsItsHeader) {
  const std::string snapshot = folder_.File("room.snap");
  ASSERT_EQ(Host({"snapshot", "save", snapshot, "--node", Url(3)}).status, 0);
  const std::string before = ReadFile(snapshot);
  const std::string header = before.substr(0, before.find("\nname ") + 1);
  ASSERT_TRUE(Has(header, "# program 93 4B"));
  std::vector<std::string> write = {"write", "54"};
  std::istringstream bytes(Host({"read", "54", "--state", snapshot}).out);
  for (std::string b; bytes >> b;) write.push_back(b);
  write.insert(write.end(), {"--state", snapshot});
  ASSERT_EQ(Host(write).status, 0);
  EXPECT_EQ(ReadFile(snapshot).rfind(header, 0), 0U) << ReadFile(snapshot);
}

// A node another run holds is "busy" and untouched; a stop signal ends the running children,
// reports the rest as not run and returns the signal instead of raising it.
TEST_F(Keep, BusyNodesAndStopSignalsAreReported) {
  const Result<std::string> folder = NodeLockFolder();
  ASSERT_TRUE(folder) << folder.Failure().message;
  std::string error;
  std::optional<FileLock> held =
      FileLock::Take(NodeLockPath(*folder, Url(4)), FileLock::Wait::kNo, error);
  ASSERT_TRUE(held) << error;
  const std::string script = folder_.File("open.kz3");
  WriteFile(script, "open\nclose\n");
  const std::string csv = folder_.File("report.csv");
  const Finished batch =
      Host({"batch", script, "--nodes", Server() + "/3-5", "--report", csv, "-j", "1"});
  EXPECT_EQ(batch.status, 1) << batch.out;
  EXPECT_TRUE(Has(ReadFile(csv), Url(4) + ",,,busy,")) << ReadFile(csv);
  EXPECT_TRUE(Has(ReadFile(csv), Url(5) + ",,KZ3_1E")) << ReadFile(csv);
  held.reset();

  const std::string fake = folder_.File("slow-kz3-host");
  WriteFile(fake, "#!/bin/sh\nsleep 60\n");
  ::chmod(fake.c_str(), 0700);
  BatchRequest request;
  request.job.file = script;
  request.program = fake;
  for (int unit = 3; unit <= 6; ++unit) request.nodes.push_back({Url(unit), ""});
  request.jobs = 2;
  request.perGateway = 2;  // all behind one server: two at once on it
  std::jthread stop([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(::getpid(), SIGTERM);
  });
  const Result<BatchOutcome> outcome = RunChildren(request);
  ASSERT_TRUE(outcome.Ok()) << outcome.Failure().message;
  EXPECT_EQ(outcome->stoppedBy, SIGTERM);
  const Verdict verdicts[] = {Verdict::kInterrupted, Verdict::kInterrupted, Verdict::kNotRun,
                              Verdict::kNotRun};
  for (std::size_t i = 0; i < std::size(verdicts); ++i)
    EXPECT_EQ(outcome->results[i].verdict, verdicts[i]) << i;
  EXPECT_LT(outcome->seconds, 30);
}

}  // namespace
}  // namespace kz3

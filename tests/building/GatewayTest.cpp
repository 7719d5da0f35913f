// Work spread over gateways, and the batch's workers: the order the scheduler picks, a node's
// state kept from the next one in the same worker, and workers that end with their batch.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "control/TempFolder.h"
#include "host/fleet/Batch.h"
#include "host/fleet/GatewayScheduler.h"
#include "host/fleet/Scan.h"
#include "server/NodeProcess.h"

namespace kz3 {
namespace {

using namespace std::chrono_literals;
using test::NodeProcess;
using test::RunProgram;

TEST(GatewayScheduler, KeepsEveryGatewayBusyAndTheLongestQueueFirst) {
  // Gateway a has 3 nodes, b 1, c 2; one at a time on each.
  GatewayScheduler s({"a", "a", "b", "c", "c", "a"}, 1);
  EXPECT_EQ(s.Gateways(), 3U);
  EXPECT_EQ(s.Next(), 0U);            // a: most left
  EXPECT_EQ(s.Next(), 3U);            // c
  EXPECT_EQ(s.Next(), 2U);            // b
  EXPECT_EQ(s.Next(), std::nullopt);  // every gateway full
  EXPECT_EQ(s.Busy(), 3U);
  s.Done(3);
  EXPECT_EQ(s.Next(), 4U);  // c again, a still busy
  s.Done(0);
  s.Done(2);
  EXPECT_EQ(s.Busy(), 1U);
  EXPECT_EQ(s.Next(), 1U);
  EXPECT_EQ(s.Next(), std::nullopt);  // b is done, a and c full
  EXPECT_TRUE(s.Waiting());
}

TEST(GatewayScheduler, ARefusalTakesTheNodeBackAndNarrowsItsGateway) {
  GatewayScheduler s({"a:1", "a:1", "a:1"}, 2);
  EXPECT_EQ(s.Next(), 0U);
  EXPECT_FALSE(s.Shared(0));  // alone so far
  EXPECT_EQ(s.Next(), 1U);
  EXPECT_TRUE(s.Shared(1));
  EXPECT_TRUE(s.Shared(0));  // the first started alone, but node 1 came while it ran
  s.Refused(1);
  EXPECT_EQ(s.Next(), std::nullopt);  // a now takes one at a time
  s.Done(0);
  EXPECT_EQ(s.Next(), 1U);  // the refused node first
  EXPECT_FALSE(s.Shared(1));
  s.Done(1);
  EXPECT_EQ(s.Next(), 2U);
  EXPECT_EQ(GatewayScheduler::GatewayOf("modbus://127.0.0.1:1502/7"), "127.0.0.1:1502");
}

// A gateway that takes one connection: the scan's other two are refused while the first asks,
// and are asked again on it later; every unit answers, and the progress saw the gateway busy.
TEST(GatewayScan, AUnitRefusedByABusyGatewayIsAskedAgain) {
  NodeProcess gateway({"--nodes", "6", "--max-clients", "1", "--bus-delay", "20"});
  ASSERT_TRUE(gateway.Listening()) << gateway.Errors();
  std::vector<link::NodeAddress> addresses;
  for (int unit = 1; unit <= 6; ++unit) addresses.push_back({"127.0.0.1", gateway.Port(), unit});
  std::size_t mostBusy = 0, gateways = 0;
  const auto answers = AskNodes(
      addresses, 2000, 3,
      [&](const ScanProgress& p) {
        mostBusy = std::max(mostBusy, p.gatewaysBusy);
        gateways = p.gateways;
      },
      3);
  for (std::size_t i = 0; i < answers.size(); ++i)
    EXPECT_TRUE(answers[i].has_value()) << "unit " << i + 1;
  EXPECT_EQ(gateways, 1U);
  EXPECT_EQ(mostBusy, 1U);
}

// Two nodes run one after the other in the same worker: the first turns its site's interfaces
// off and makes every read fail; the second, a plain run, must see none of it.
TEST(Workers, ANodesStateDoesNotReachTheNextInTheSameWorker) {
  NodeProcess server({"--nodes", "2"});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  TempFolder folder;
  const std::string registry = folder.File("registry.reg");
  ASSERT_EQ(RunProgram({KZ3_HOST_PATH, "--registry", registry, "register", KZ3_MODULE_PATH}).status,
            0);
  const std::string first = folder.File("first.kz3"), second = folder.File("second.kz3");
  WriteFile(first, "site none\nnode fail read *\nnode fail write *\n");
  WriteFile(second, "open\ntab 2\nclose\nexpect no-message\n");
  BatchRequest request;
  request.program = KZ3_HOST_PATH;
  request.job.registry = registry;
  request.files = {first, second};
  const std::string url = "modbus://127.0.0.1:" + std::to_string(server.Port()) + "/";
  request.nodes = {{url + "1", ""}, {url + "2", ""}};
  request.jobs = 1;
  const Result<BatchOutcome> outcome = RunChildren(request);
  ASSERT_TRUE(outcome.Ok());
  EXPECT_EQ(outcome->results[0].verdict, Verdict::kPassed) << outcome->results[0].message;
  EXPECT_EQ(outcome->results[1].verdict, Verdict::kPassed) << outcome->results[1].message;
  EXPECT_TRUE(outcome->results[1].failedCalls.empty());
}

// The children of pid, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

// Gone, or dead and waiting to be reaped (a zombie no longer runs).
bool Gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'Z';
}

// A batch over nodes that never answer, ended by SIGTERM (as Ctrl-C ends it) or killed outright:
// either way no worker is left running.
TEST(Workers, EndWithTheirBatch) {
  TempFolder folder;
  WriteFile(folder.File("s.kz3"), "open\nclose\n");
  NodeProcess slow({"--nodes", "4", "--bus-delay", "3000"});  // every request takes 3 s
  ASSERT_TRUE(slow.Listening()) << slow.Errors();
  for (const int signal : {SIGTERM, SIGKILL}) {
    SpawnOptions options;
    options.argv = {KZ3_HOST_PATH,
                    "--registry",
                    folder.File("r.reg"),
                    "batch",
                    folder.File("s.kz3"),
                    "--nodes",
                    "modbus://127.0.0.1:" + std::to_string(slow.Port()) + "/1-4",
                    "-j",
                    "2",
                    "--per-gateway",
                    "2",
                    "--timeout",
                    "10000"};
    options.out = ChildStream::Pipe();
    options.err = ChildStream::Null();
    Result<Process> batch = Process::Spawn(std::move(options));
    ASSERT_TRUE(batch.Ok());
    std::vector<pid_t> workers;
    for (int i = 0; i < 100 && workers.size() < 2; ++i) {
      std::this_thread::sleep_for(20ms);
      workers = ChildrenOf(batch->Pid());
    }
    ASSERT_EQ(workers.size(), 2U) << signal;
    std::this_thread::sleep_for(300ms);  // the workers are on their nodes
    ::kill(batch->Pid(), signal);
    const std::optional<Ended> ended = batch->Wait(5000ms);
    ASSERT_TRUE(ended) << signal;
    if (signal == SIGTERM) {
      EXPECT_TRUE(ended->Exited(130)) << ended->code;
    }
    for (const pid_t worker : workers) {
      // A sanitizer build's process takes a while to tear its memory down after SIGKILL.
      for (int i = 0; i < 500 && !Gone(worker); ++i) std::this_thread::sleep_for(20ms);
      EXPECT_TRUE(Gone(worker)) << "worker " << worker << " outlived its batch, " << signal;
    }
  }
}

}  // namespace
}  // namespace kz3

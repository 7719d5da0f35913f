// scan and batch as a commissioning engineer runs them, against a kz3-node server of 30 nodes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <tuple>

#include "control/TempFolder.h"
#include "host/fleet/Batch.h"
#include "host/fleet/NodeList.h"
#include "host/fleet/Scan.h"
#include "server/NodeProcess.h"

namespace kz3 {
namespace {

using test::Finished;
using test::NodeProcess;
using test::RunProgram;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A stand-in for a batch's worker (kz3-host __worker): it reads each job line from its socket,
// does what cases (shell case arms on the job's URL, $url) say, or hands the job to a real worker
// that answers the batch itself. A case sets $status and $report (a report's JSON), or ends.
std::string FakeWorker(const std::string& cases) {
  return "#!/bin/bash\n"
         "while IFS= read -r job <&3; do\n"
         "  [[ $job =~ \\\"url\\\":\\\"([^\\\"]*)\\\" ]] && url=${BASH_REMATCH[1]}\n"
         "  status=0\n"
         "  case \"$url\" in\n" +
         cases +
         "    *) " KZ3_HOST_PATH
         " __worker 4>&3 3< <(printf '%s\\n' \"$job\"); continue ;;\n"
         "  esac\n"
         "  printf '{\"status\":%d,\"report\":%s}\\n' \"$status\" \"$report\" >&3\n"
         "done\n";
}

// A server of 30 nodes, units 3 to 32, and a registry with the plug-in.
class Building : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Listening()) << server_.Errors();
    ASSERT_EQ(Host({"register", KZ3_MODULE_PATH}).status, 0);
  }
  void TearDown() override { EXPECT_EQ(server_.Stop(), 0); }

  Finished Host(std::vector<std::string> args) {
    args.insert(args.begin(), {KZ3_HOST_PATH, "--registry", registry_});
    return RunProgram(std::move(args));
  }
  std::string Url(int unit) const {
    return "modbus://127.0.0.1:" + std::to_string(server_.Port()) + "/" + std::to_string(unit);
  }

  NodeProcess server_{{"--nodes", "30", "--first-unit", "3"}};
  TempFolder folder_;
  std::string registry_ = folder_.File("registry.reg");
};

TEST_F(Building, ScanListsTheUnitsThatAnswerAndSavesThem) {
  const std::string list = folder_.File("nodes.txt");
  const Finished scan = Host({"scan", "modbus://127.0.0.1:" + std::to_string(server_.Port()),
                              "--units", "1-35", "-j", "6", "--timeout", "2000", "--save", list});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const std::vector<std::string> lines = Lines(scan.out);
  ASSERT_EQ(lines.size(), 31U) << scan.out;
  for (int unit = 3; unit <= 32; ++unit) {
    const std::string& line = lines[static_cast<std::size_t>(unit - 3)];
    EXPECT_EQ(line.rfind(Url(unit) + "  93 4B 5A 33 5F 31 45 2E  \"", 0), 0U) << line;
    EXPECT_TRUE(line.ends_with("  plug-in(user)")) << line;
  }
  EXPECT_EQ(lines.back().rfind("30 of 35 units answered in ", 0), 0U) << lines.back();

  const NodeList saved = LoadNodes(list);
  ASSERT_EQ(saved.error, "");
  ASSERT_EQ(saved.nodes.size(), 30U);
  EXPECT_EQ(saved.nodes.front().url, Url(3));
  EXPECT_FALSE(saved.nodes.front().label.empty());
  EXPECT_EQ(saved.nodes.back().url, Url(32));

  // None answering is no error; a server given with a unit is.
  EXPECT_EQ(
      Host({"scan", "modbus://127.0.0.1:" + std::to_string(server_.Port()), "--units", "40-45"})
          .status,
      0);
  EXPECT_EQ(Host({"scan", Url(3)}).status, 2);
}

// Two gateways whose units are named alike, scanned into one list: every label is the node's own,
// so the backup takes the list; a gateway that is not there stops the scan before any unit.
TEST_F(Building, ScanOfSeveralGatewaysSavesOneListOfLabelsOfTheirOwn) {
  NodeProcess other({"--nodes", "2", "--first-unit", "3"});  // named as units 3 and 4 here
  ASSERT_TRUE(other.Listening()) << other.Errors();
  const std::string here = "127.0.0.1:" + std::to_string(server_.Port());
  const std::string there = "127.0.0.1:" + std::to_string(other.Port());
  const std::string list = folder_.File("building.txt");
  const Finished scan = Host({"scan", "modbus://" + here, "modbus://" + there, "--units", "3-5",
                              "--timeout", "2000", "--save", list});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_TRUE(Has(scan.out, "5 of 6 units answered")) << scan.out;
  const NodeList saved = LoadNodes(list);
  ASSERT_EQ(saved.error, "");
  std::vector<std::pair<std::string, std::string>> nodes;
  for (const ListedNode& node : saved.nodes) nodes.emplace_back(node.url, node.label);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {Url(3), "KZ3_1E Room 1.01 (" + here + "/3)"},
      {Url(4), "KZ3_1E Room 1.02 (" + here + "/4)"},
      {Url(5), "KZ3_1E Room 1.03"},
      {"modbus://" + there + "/3", "KZ3_1E Room 1.01 (" + there + "/3)"},
      {"modbus://" + there + "/4", "KZ3_1E Room 1.02 (" + there + "/4)"}};
  EXPECT_EQ(nodes, expected);
  EXPECT_TRUE(ReadFile(list).starts_with("# kz3-host scan of " + here + ", " + there +
                                         ", units 3-5\n"))
      << ReadFile(list);
  const std::string backups = folder_.File("backups");
  ASSERT_EQ(::mkdir(backups.c_str(), 0700), 0);
  const Finished saveAll = Host({"snapshot", "save", "--nodes", list, backups});
  EXPECT_EQ(saveAll.status, 0) << saveAll.out << saveAll.err;
  EXPECT_EQ(other.Stop(), 0);

  const Finished gone = Host({"scan", "modbus://" + here, "modbus://" + there, "--units", "3-5",
                              "--save", folder_.File("none.txt")});
  EXPECT_EQ(gone.status, 2);
  EXPECT_EQ(gone.err, "kz3-host: cannot reach " + there + "\n");
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(ReadFile(folder_.File("none.txt")), "");  // no list written
}

// Sets the heating setpoint through the sheet and checks it and an untouched setpoint on the node.
std::string SetpointScript(const std::string& untouched) {
  return "# every room to 21 degrees\n"
         "open\n"
         "tab \"HVAC setpt\"\n"
         "type 308 \"21\"\n"
         "click 204\n"
         "expect node 54[6] 08 34\n"
         "expect node 54[10] " +
         untouched +
         "\n"
         "close\n";
}

TEST_F(Building, BatchReportsEveryNodeByItsResult) {
  const Finished fresh = Host({"read", "54", "--node", Url(3)});
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  const std::string value = fresh.out.substr(0, fresh.out.size() - 1);  // "09 60 ... 06 A4"
  const std::string untouched = value.substr(30);                       // bytes 10 and 11
  // Unit 7 had other settings: its untouched setpoint differs, so its script fails on line 7.
  std::vector<std::string> write = {"write", "54"};
  std::istringstream bytes(value.substr(0, 30) + "00 00");
  for (std::string b; bytes >> b;) write.push_back(b);
  write.insert(write.end(), {"--node", Url(7)});
  ASSERT_EQ(Host(write).status, 0);

  const std::string script = folder_.File("setpoint.kz3");
  WriteFile(script, SetpointScript(untouched));
  const std::string csv = folder_.File("report.csv");
  // Units 3 to 33: 33 is not served.
  const std::string range = "modbus://127.0.0.1:" + std::to_string(server_.Port()) + "/3-33";
  const Finished batch = Host({"batch", script, "--nodes", range, "-j", "4", "--report", csv,
                               "--trace-dir", folder_.File("traces")});
  EXPECT_EQ(batch.status, 1) << batch.err;
  const std::vector<std::string> rows = Lines(ReadFile(csv));
  ASSERT_EQ(rows.size(), 32U) << ReadFile(csv);
  EXPECT_EQ(rows[0], "url,label,name,result,written,line,message,ms\r");
  for (int unit = 3; unit <= 33; ++unit) {
    const std::string& row = rows[static_cast<std::size_t>(unit - 2)];
    EXPECT_EQ(row.rfind(Url(unit) + ",", 0), 0U) << row;
    const char* result = unit == 7    ? ",failed,written,7,"
                         : unit == 33 ? ",unreachable,nothing written,,"
                                      : ",passed,written,,";
    EXPECT_TRUE(Has(row, result)) << row;
    EXPECT_EQ(Has(row, ",KZ3_1E Room "), unit != 33) << row;  // the node's name
  }
  EXPECT_TRUE(Has(rows[5], "expected")) << rows[5];
  EXPECT_TRUE(Has(batch.out, "29 of 31 nodes passed")) << batch.out;
  EXPECT_TRUE(Has(batch.out, "nodes that did not pass:")) << batch.out;
  EXPECT_TRUE(Has(batch.out, "failed       " + Url(7) + "  written  line 7: ")) << batch.out;
  struct stat info {};
  EXPECT_EQ(
      ::stat(
          folder_.File("traces/127.0.0.1_" + std::to_string(server_.Port()) + "_3.jsonl").c_str(),
          &info),
      0);

  // A list file with labels, a JSON Lines report; the nodes now all hold 21 degrees.
  const std::string list = folder_.File("rooms.txt");
  WriteFile(list, "# two rooms\n" + Url(4) + " Room \"A\", north\n" + Url(5) + "\n");
  const std::string jsonl = folder_.File("report.jsonl");
  const Finished again = Host({"batch", script, "--nodes", list, "--report", jsonl});
  EXPECT_EQ(again.status, 0) << again.err << again.out;
  EXPECT_EQ(Host({"batch", script, "--nodes", Url(4)}).status, 0);  // and without a report
  const std::vector<std::string> objects = Lines(ReadFile(jsonl));
  ASSERT_EQ(objects.size(), 2U);
  EXPECT_EQ(
      objects[0].rfind(
          "{\"url\":\"" + Url(4) +
              "\",\"label\":\"Room \\\"A\\\", north\",\"name\":\"KZ3_1E "
              "Room "
              "1.02\",\"result\":\"passed\",\"written\":\"written\",\"line\":null,\"message\":\"\","
              "\"ms\":",
          0),
      0U)
      << objects[0];
}

TEST_F(Building, ScriptThatDoesNotParseTouchesNoNode) {
  const std::string script = folder_.File("bad.kz3");
  WriteFile(script, "open\nnode set 54 00\nfrobnicate\n");
  const std::string report = folder_.File("r.csv");
  const Finished batch = Host({"batch", script, "--nodes", Url(3), "--report", report});
  EXPECT_EQ(batch.status, 2);
  EXPECT_TRUE(Has(batch.err, "bad.kz3:3: ")) << batch.err;
  EXPECT_FALSE(std::filesystem::exists(report));
  WriteFile(script, "node set 54 00\n");  // parses, but a network node cannot take it
  EXPECT_EQ(Host({"batch", script, "--nodes", Url(3)}).status, 2);
  EXPECT_EQ(Host({"batch", script, "--nodes", folder_.File("missing.txt")}).status, 2);
}

// A child that crashes or hangs is reported and the others still run. The children here are a
// stand-in kz3-host: a shell script that crashes on one node, hangs on another and hands the
// rest to the real kz3-host.
TEST_F(Building, CrashAndHangAreReportedAndTheBatchGoesOn) {
  const std::string fake = folder_.File("fake-kz3-host");
  WriteFile(fake, FakeWorker("    */4) kill -SEGV $$ ;;\n"
                             "    */5) sleep 60 ;;\n"));
  ::chmod(fake.c_str(), 0700);
  const std::string script = folder_.File("open.kz3");
  WriteFile(script, "open\nclose\n");

  BatchRequest request;
  request.job.file = script;
  request.program = fake;
  request.job.registry = registry_;
  for (int unit = 3; unit <= 6; ++unit) request.nodes.push_back({Url(unit), ""});
  request.jobs = 2;
  request.nodeTimeoutS = 1;
  std::size_t reported = 0;
  const Result<BatchOutcome> outcome =
      RunChildren(request, [&](const BatchProgress& p) { reported = p.done; });
  ASSERT_TRUE(outcome.Ok()) << outcome.Failure().message;
  ASSERT_EQ(outcome->results.size(), 4U);
  EXPECT_EQ(outcome->results[0].verdict, Verdict::kPassed) << outcome->results[0].message;
  EXPECT_EQ(outcome->results[1].verdict, Verdict::kCrashed);
  EXPECT_TRUE(Has(outcome->results[1].message, "signal 11")) << outcome->results[1].message;
  EXPECT_EQ(outcome->results[2].verdict, Verdict::kTimedOut);
  EXPECT_GE(outcome->results[2].ms, 1000);
  EXPECT_LT(outcome->results[2].ms, 10000);
  EXPECT_EQ(outcome->results[3].verdict, Verdict::kPassed) << outcome->results[3].message;
  EXPECT_EQ(reported, 4U);
}

// The batch judges a node by its child's report and wait status, never by the child's words.
// A run over a passing node, one whose script fails an expect and one that is not served; then
// the same through a stand-in kz3-host that rewords every line it writes on stderr.
TEST_F(Building, VerdictsComeFromTheChildsReportNotItsWords) {
  const std::string value = Host({"read", "54", "--node", Url(3)}).out;  // "09 60 ... 0A F0\n"
  ASSERT_EQ(value.size(), 36U) << value;
  std::vector<std::string> write = {"write", "54"};
  std::istringstream bytes(value.substr(0, 30) + "00 00");
  for (std::string b; bytes >> b;) write.push_back(b);
  write.insert(write.end(), {"--node", Url(4)});
  ASSERT_EQ(Host(write).status, 0);
  const std::string script = folder_.File("check.kz3");
  // The plug-in's first read of value 54 fails: a call every node that answers reports.
  WriteFile(script, "node fail read 54 1\nopen\ntab \"HVAC setpt\"\nexpect node 54[10] " +
                        value.substr(30, 5) + "\nclose\n");
  const std::string reworded = folder_.File("reworded-kz3-host");
  WriteFile(reworded,
            "#!/bin/sh\n"
            "\"" KZ3_HOST_PATH
            "\" \"$@\" 2>\"$0.$$.err\"\n"
            "status=$?\n"
            "sed -e 's/cannot reach the node/no answer from the node/' -e 's/expected/wanted/' "
            "\"$0.$$.err\" >&2\n"
            "rm -f \"$0.$$.err\"\n"
            "exit $status\n");
  ::chmod(reworded.c_str(), 0700);

  BatchRequest request;
  request.job.file = script;
  request.job.registry = registry_;
  request.nodes = {{Url(3), ""}, {Url(4), ""}, {Url(33), ""}};
  request.program = KZ3_HOST_PATH;
  const Result<BatchOutcome> real = RunChildren(request);
  request.program = reworded;
  const Result<BatchOutcome> other = RunChildren(request);
  ASSERT_TRUE(real.Ok() && other.Ok());

  const std::vector<NodeResult>& r = real->results;
  const std::vector<FailedCall> injected = {{"ReadValue", 54, -1}};
  EXPECT_EQ(r[0].verdict, Verdict::kPassed) << r[0].message;
  EXPECT_EQ(r[1].verdict, Verdict::kFailed);
  EXPECT_EQ(r[1].line, 4);
  EXPECT_EQ(r[1].message.rfind("expected node 54[10] " + value.substr(30, 5) + ", found 00 00", 0),
            0U)
      << r[1].message;
  for (const NodeResult& answered : {r[0], r[1]}) {
    EXPECT_TRUE(answered.name.starts_with("KZ3_1E Room ")) << answered.name;
    EXPECT_EQ(answered.programId, "93 4B 5A 33 5F 31 45 2E");
    EXPECT_EQ(answered.failedCalls, injected);
  }
  EXPECT_EQ(r[2].verdict, Verdict::kUnreachable);
  EXPECT_EQ(r[2].name, "");
  EXPECT_EQ(r[2].line, 0);
  EXPECT_TRUE(Has(r[2].message, Url(33))) << r[2].message;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const NodeResult& o = other->results[i];
    EXPECT_EQ(
        std::tie(o.verdict, o.name, o.programId, o.line, o.message, o.failedCalls),
        std::tie(r[i].verdict, r[i].name, r[i].programId, r[i].line, r[i].message, r[i].failedCalls))
        << i;
  }
}

// A child whose words say one thing and whose report another is judged by its report; one that
// wrote no report failed, whatever it said.
TEST(Batch, ReportsOutweighWords) {
  TempFolder folder;
  const auto reportFile = [&](const std::string& name, const JobReport& report) {
    WriteFile(folder.File(name), JobReportLine(report));
  };
  reportFile("3.json",
             {JobReport::Outcome::kFailed, "Room 3", "93", 2, "wanted 1, found 2", {}, {}});
  reportFile("4.json", {JobReport::Outcome::kUnreachable, "", "", 0, "no answer", {}, {}});
  reportFile("6.json", {JobReport::Outcome::kPassed, "Room 6", "93", 0, "", {}, {}});
  const std::string fake = folder.File("fake-kz3-host");
  const std::string here = folder.File("");
  WriteFile(fake, FakeWorker("    */3) echo \"kz3-host: cannot reach the node at $url\" >&2;"
                             " report=$(cat " +
                             here +
                             "3.json); status=2 ;;\n"
                             "    */4) echo \"unused.kz3:7: expected x, found y\" >&2; report=$(cat " +
                             here +
                             "4.json); status=2 ;;\n"
                             "    */5) echo \"cannot reach the node at $url\" >&2; exit 2 ;;\n"
                             "    */6) report=$(cat " +
                             here + "6.json); status=1 ;;\n"));
  ::chmod(fake.c_str(), 0700);
  BatchRequest request;
  request.job.file = folder.File("unused.kz3");
  request.program = fake;
  for (int unit = 3; unit <= 6; ++unit)
    request.nodes.push_back({"modbus://127.0.0.1:1/" + std::to_string(unit), ""});
  const Result<BatchOutcome> outcome = RunChildren(request);
  ASSERT_TRUE(outcome.Ok());
  struct Expected {
    Verdict verdict;
    const char* name;
    int line;
    const char* message;
  };
  const Expected expected[] = {
      {Verdict::kFailed, "Room 3", 2, "wanted 1, found 2"},
      {Verdict::kUnreachable, "", 0, "no answer"},
      {Verdict::kFailed, "", 0, "cannot reach the node at modbus://127.0.0.1:1/5"},  // shown, not judged
      {Verdict::kFailed, "Room 6", 0, "exit status 1"},  // a pass reported by a child that failed
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const NodeResult& r = outcome->results[i];
    EXPECT_EQ(r.verdict, expected[i].verdict) << i;
    EXPECT_EQ(r.name, expected[i].name) << i;
    EXPECT_EQ(r.line, expected[i].line) << i;
    EXPECT_EQ(r.message, expected[i].message) << i;
  }
}

// The report is kept whole or not at all: one that cannot be written stops the batch before any
// node is touched, one already there is kept, and with --force replaced at the end.
TEST_F(Building, AReportThatCannotBeKeptTouchesNoNode) {
  const std::string script = folder_.File("open.kz3");
  WriteFile(script, "open\nclose\n");
  const std::string traces = folder_.File("traces");
  const Finished refused = Host({"batch", script, "--nodes", Url(3), "--trace-dir", traces,
                                 "--report", folder_.File("missing/report.csv")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(Lines(refused.err).size(), 1U) << refused.err;
  EXPECT_TRUE(Has(refused.err, "missing/report.csv")) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(traces));
  EXPECT_EQ(refused.out, "");

  const std::string report = folder_.File("report.jsonl");
  WriteFile(report, "an earlier report\n");
  ::chmod(report.c_str(), 0640);
  const Finished refusedAgain = Host({"batch", script, "--nodes", Url(3), "--report", report});
  EXPECT_EQ(refusedAgain.status, 2);
  EXPECT_TRUE(Has(refusedAgain.err, "already there; --force")) << refusedAgain.err;
  EXPECT_EQ(ReadFile(report), "an earlier report\n");
  const Finished kept =
      Host({"batch", script, "--nodes", Url(3), "--report", report, "--force"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(ReadFile(report).starts_with("{\"url\":\"" + Url(3) + "\"")) << ReadFile(report);
  struct stat info {};
  ASSERT_EQ(::stat(report.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640U);
}

TEST_F(Building, AHostThatCannotStartIsReportedForEachNode) {
  const std::string script = folder_.File("open.kz3");
  WriteFile(script, "open\nclose\n");
  BatchRequest request;
  request.job.file = script;
  request.program = folder_.File("no-such-kz3-host");
  request.nodes = {{Url(3), ""}, {Url(4), ""}};
  const Result<BatchOutcome> outcome = RunChildren(request);
  ASSERT_TRUE(outcome.Ok());
  ASSERT_EQ(outcome->results.size(), 2U);
  for (const NodeResult& result : outcome->results) {
    EXPECT_EQ(result.verdict, Verdict::kCrashed);
    EXPECT_EQ(result.message, "cannot run " + request.program + ": No such file or directory");
  }
}

// A socket listening on 127.0.0.1 at a free port (port), or -1.
int ListenOnLoopback(int backlog, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// A gateway whose units never answer: it takes connections on 127.0.0.1 and says nothing.
class SilentGateway {
 public:
  SilentGateway() {
    listener_ = ListenOnLoopback(16, port_);
    if (listener_ < 0) return;
    thread_ = std::jthread([this] {
      while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) == 1) accepted_.push_back(::accept(listener_, nullptr, nullptr));
      }
    });
  }
  ~SilentGateway() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (const int fd : accepted_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> accepted_;
  std::jthread thread_;
};

TEST(Scan, SilentUnitsCostTheTimeoutAndAreLeftOut) {
  const SilentGateway gateway;
  ASSERT_NE(gateway.Port(), 0);
  ScanRequest request;
  request.servers = {{"127.0.0.1", gateway.Port(), 1}};
  request.firstUnit = 1;
  request.lastUnit = 6;
  request.timeoutMs = 100;
  request.jobs = 3;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ScanUnits(request).empty());
  // Bounded by the timeout: two rounds of 100 ms, far from a hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A room whose heating setpoint and light 1 override were changed, saved and restored onto
// another node: the two then read the same, and a factory node differs in the sheet's words.
TEST_F(Building, SnapshotRestoredOntoAnotherNodeReadsTheSame) {
  const auto changed = [&](int value, std::size_t offset, const std::string& pair) {
    const Finished read = Host({"read", std::to_string(value), "--node", Url(3)});
    std::vector<std::string> write = {"write", std::to_string(value)};
    std::istringstream bytes(read.out);
    for (std::string b; bytes >> b;) write.push_back(b);
    write[2 + offset] = pair;
    write.insert(write.end(), {"--node", Url(3)});
    return Host(write).status;
  };
  ASSERT_EQ(changed(54, 6, "09"), 0);  // heating, occupied: 23.0
  ASSERT_EQ(changed(54, 7, "00"), 0);
  ASSERT_EQ(changed(55, 0, "01"), 0);  // light 1 overridden
  const std::string snapshot = folder_.File("room.snap");
  const Finished save = Host({"snapshot", "save", snapshot, "--node", Url(3)});
  ASSERT_EQ(save.status, 0) << save.err;
  EXPECT_TRUE(Has(ReadFile(snapshot), "# program 93 4B 5A 33 5F 31 45 2E\n# node " + Url(3)));

  const Finished restore = Host({"snapshot", "restore", snapshot, "--node", Url(4)});
  ASSERT_EQ(restore.status, 0) << restore.err;
  const auto now = [&](int value) {
    return Host({"read", std::to_string(value), "--node", Url(3)}).out;
  };
  EXPECT_EQ(restore.out.rfind("wrote value 54: " + now(54) + "wrote value 55: " + now(55), 0), 0U)
      << restore.out;
  EXPECT_TRUE(Has(restore.out, "\nchanged HVAC setpt: ")) << restore.out;

  const Finished same = Host({"snapshot", "diff", Url(3), Url(4)});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "no differences\n");

  const Finished factory = Host({"snapshot", "diff", snapshot, Url(5)});
  EXPECT_EQ(factory.status, 1) << factory.err;
  EXPECT_TRUE(Has(factory.out, "HVAC setpt: Heating: Occupied (\u00B0C): \"23.0\" -> \"21.0\"\n"))
      << factory.out;
  EXPECT_TRUE(Has(factory.out, "Light override: Light 1: Override: \"On\" -> \"Off\"\n"))
      << factory.out;
}

// snapshot save --nodes over three served units and one that is not, then restore --nodes
// bringing a changed node back.
TEST_F(Building, SnapshotsOfManyNodesAreSavedAndRestored) {
  const std::string list = folder_.File("nodes.txt");
  WriteFile(list, Url(3) + " Room 2/14\n" + Url(4) + " .hidden\n" + Url(5) + "\n" + Url(40) +
                      " Nobody\n");
  const std::string dir = folder_.File("snaps");
  const std::string report = folder_.File("report.csv");
  const Finished save = Host({"snapshot", "save", "--nodes", list, dir, "-j", "2", "--timeout",
                              "300", "--report", report});
  EXPECT_EQ(save.status, 1) << save.out << save.err;
  const std::string byUnit = "127.0.0.1_" + std::to_string(server_.Port()) + "_5.snap";
  for (const std::string name : {"Room 2_14.snap", "_hidden.snap", byUnit.c_str()})
    EXPECT_TRUE(Has(ReadFile(dir + "/latest/" + name), "# node ")) << name;
  struct stat info {};
  EXPECT_NE(::stat((dir + "/latest/Nobody.snap").c_str(), &info), 0);
  EXPECT_TRUE(Has(save.out, "unreachable  " + Url(40) + " (Nobody)")) << save.out;
  EXPECT_TRUE(Has(save.out, "3 of 4 nodes passed")) << save.out;
  EXPECT_TRUE(Has(ReadFile(report), Url(40) + ",Nobody,,unreachable,")) << ReadFile(report);

  const std::string before = Host({"read", "54", "--node", Url(4)}).out;
  std::vector<std::string> write = {"write", "54"};
  std::istringstream bytes(before);
  for (std::string b; bytes >> b;) write.push_back(b);
  write[2 + 6] = write[2 + 6] == "09" ? "0A" : "09";
  write.insert(write.end(), {"--node", Url(4)});
  ASSERT_EQ(Host(write).status, 0);
  ASSERT_NE(Host({"read", "54", "--node", Url(4)}).out, before);

  // Unit 40 has no file: failed, saying so; the others restored.
  const Finished restore = Host({"snapshot", "restore", "--nodes", list, dir});
  EXPECT_EQ(restore.status, 1) << restore.out << restore.err;
  EXPECT_TRUE(Has(restore.out, "failed       " + Url(40) +
                                   " (Nobody)  nothing written  kz3-host: " + dir +
                                   "/latest/Nobody.snap: no such snapshot"))
      << restore.out;
  EXPECT_EQ(Host({"read", "54", "--node", Url(4)}).out, before);

  const Finished restoreServed =
      Host({"snapshot", "restore", "--nodes",
            "modbus://127.0.0.1:" + std::to_string(server_.Port()) + "/5-5", dir});
  EXPECT_EQ(restoreServed.status, 0) << restoreServed.out << restoreServed.err;
  EXPECT_EQ(Host({"snapshot", "restore", "--nodes", list, folder_.File("none")}).status, 2);
  EXPECT_EQ(Host({"snapshot", "diff", "--nodes", list, dir}).status, 2);
}

}  // namespace
}  // namespace kz3

namespace kz3 {
namespace {

// A read-only gateway refuses every write (exception 1): the batch says so, naming the value.
TEST(Verdicts, ABatchOverAReadOnlyGatewayFailsNamingTheRefusedValue) {
  NodeProcess server({"--nodes", "2", "--read-only"});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  TempFolder folder;
  const std::string registry = folder.File("registry.reg");
  ASSERT_EQ(RunProgram({KZ3_HOST_PATH, "--registry", registry, "register", KZ3_MODULE_PATH}).status,
            0);
  const std::string script = folder.File("setpoint.kz3");
  WriteFile(script, "open\ntab \"HVAC setpt\"\ntype 308 \"21\"\nclick 204\nclose\n");
  const std::string report = folder.File("report.csv");
  const Finished batch = RunProgram(
      {KZ3_HOST_PATH, "--registry", registry, "batch", script, "--nodes",
       "modbus://127.0.0.1:" + std::to_string(server.Port()) + "/1-2", "--report", report});
  EXPECT_EQ(batch.status, 1) << batch.out << batch.err;
  const std::vector<std::string> rows = Lines(ReadFile(report));
  ASSERT_EQ(rows.size(), 3U) << ReadFile(report);
  for (const std::string& row : {rows[1], rows[2]})
    EXPECT_TRUE(Has(row,
                    ",failed,nothing written,4,\"expected no failed call, found WriteValue of "
                    "value 54: exception 1 (illegal function) (0x11) (and 3 more)\","))
        << row;
  EXPECT_TRUE(Has(batch.out, "0 of 2 nodes passed")) << batch.out;

  // set's words follow the verdict: a node that failed shows its values as not written, and a
  // dry run, which tries no write, checks a node without passing it.
  const std::string range = "modbus://127.0.0.1:" + std::to_string(server.Port()) + "/1-2";
  const Finished set = RunProgram(
      {KZ3_HOST_PATH, "--registry", registry, "set", "CO2 Setpoint=850", "--nodes", range});
  EXPECT_EQ(set.status, 1) << set.out << set.err;
  EXPECT_TRUE(Has(set.out, "/1: failed: ")) << set.out;
  EXPECT_TRUE(Has(set.out, "  HVAC setpt: CO2 Setpoint (ppm): \"800\" -> \"850\", not written\n"))
      << set.out;
  const Finished dry = RunProgram({KZ3_HOST_PATH, "--registry", registry, "set",
                                   "CO2 Setpoint=850", "--nodes", range, "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
  EXPECT_TRUE(Has(dry.out, "/1: checked\n")) << dry.out;
  EXPECT_TRUE(Has(dry.out, "2 of 2 nodes checked (dry run)")) << dry.out;
  EXPECT_FALSE(Has(dry.out, "passed")) << dry.out;
  EXPECT_EQ(server.Stop(), 0);
}

// Passes a connection on to port and back until the node has acknowledged `writes` writes
// (Modbus function 16); then it cuts the connection and takes no more: the node is gone.
class CuttingProxy {
 public:
  CuttingProxy(int port, int writes) : port_(port), writes_(writes) {
    listener_ = ListenOnLoopback(4, ownPort_);
    if (listener_ < 0) return;
    thread_ = std::jthread([this] { Serve(); });
  }
  ~CuttingProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  int Port() const { return ownPort_; }

 private:
  void Serve() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop_ && listener_ >= 0 && std::chrono::steady_clock::now() < end) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(port_));
      if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        Pump(client, server, end);
      ::close(server);
      ::close(client);
    }
  }
  void Pump(int client, int server, std::chrono::steady_clock::time_point end) {
    char buffer[512];
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
        if (n <= 0) return;
        ::write(p[1 - i].fd, buffer, static_cast<std::size_t>(n));
        // An answer to a write: function 16 after the 7-byte header.
        if (i == 1 && n >= 8 && buffer[7] == 0x10 && --writes_ == 0) {
          ::close(listener_);
          listener_ = -1;
          return;
        }
      }
    }
  }
  int port_;
  int writes_;
  int listener_ = -1;
  int ownPort_ = 0;
  std::atomic<bool> stop_{false};
  std::jthread thread_;
};

// A node lost after its first write was acknowledged: unreachable, not failed, and the report
// says which values reached it and which were lost on the way, perhaps done; the name was read at
// the start.
TEST(Verdicts, ANodeLostMidRunIsUnreachableAndPartlyWritten) {
  NodeProcess server({"--nodes", "1"});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  const CuttingProxy proxy(server.Port(), 1);
  ASSERT_NE(proxy.Port(), 0);
  TempFolder folder;
  const std::string registry = folder.File("registry.reg");
  ASSERT_EQ(RunProgram({KZ3_HOST_PATH, "--registry", registry, "register", KZ3_MODULE_PATH}).status,
            0);
  const std::string script = folder.File("setpoint.kz3");
  WriteFile(script,
            "open\ntab \"HVAC setpt\"\ntype 308 \"21\"\nclick 204\nexpect text 308 \"21.0\"\n"
            "wait 2000\nexpect node 54[6] 08 34\nclose\n");
  const std::string report = folder.File("report.jsonl");
  const Finished batch =
      RunProgram({KZ3_HOST_PATH, "--registry", registry, "batch", script, "--nodes",
                  "modbus://127.0.0.1:" + std::to_string(proxy.Port()) + "/1", "--timeout", "500",
                  "--report", report});
  EXPECT_EQ(batch.status, 1) << batch.out << batch.err;
  const std::string row = ReadFile(report);
  EXPECT_TRUE(Has(row,
                  "\"name\":\"KZ3_1E Room 1.01\",\"result\":\"unreachable\","
                  "\"written\":\"partly written: 54; not known: 50, 52, 41\",\"line\":null,"
                  "\"message\":\"lost the node at WriteValue of value 50: "))
      << row;
  EXPECT_TRUE(Has(
      batch.out,
      "unreachable  modbus://127.0.0.1:" + std::to_string(proxy.Port()) +
          "/1  partly written: 54; not known: 50, 52, 41  lost the node at WriteValue of value 50"))
      << batch.out;
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace kz3

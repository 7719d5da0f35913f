// Node jobs as values through the worker pool on kz3-node units: what a read and a write answer is
// typed data (numbers, units, each value written, refused or not known), never words; and a
// write costs a node two sessions, the node's and its twin's.
#include <gtest/gtest.h>

#include <algorithm>

#include "control/TempFolder.h"
#include "host/jobs/NodeJobRunner.h"
#include "host/fleet/Batch.h"
#include "host/session/HostSession.h"
#include "link/LinkStatus.h"
#include "server/NodeProcess.h"

namespace kz3 {
namespace {

using test::NodeProcess;
using test::RunProgram;

constexpr const char* kHeating = "HVAC setpt: Heating: Occupied";
constexpr const char* kCo2 = "HVAC actual: CO2 level";

class NodeJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Listening()) << server_.Errors();
    ASSERT_TRUE(readOnly_.Listening()) << readOnly_.Errors();
    ASSERT_EQ(RunProgram({KZ3_HOST_PATH, "--registry", registry_, "register", KZ3_MODULE_PATH})
                  .status,
              0);
  }
  static std::string Url(const NodeProcess& server, int unit) {
    return "modbus://127.0.0.1:" + std::to_string(server.Port()) + "/" + std::to_string(unit);
  }
  // job on each node through the pool, as batch and the monitor run them.
  std::vector<NodeResult> Run(NodeJob job, const std::vector<std::string>& urls) {
    BatchRequest request;
    request.program = KZ3_HOST_PATH;
    request.job = std::move(job);
    request.job.registry = registry_;
    for (const std::string& url : urls) request.nodes.push_back({url, ""});
    const Result<BatchOutcome> outcome = RunChildren(request);
    EXPECT_TRUE(outcome.Ok());
    return outcome ? outcome->results : std::vector<NodeResult>{};
  }

  NodeProcess server_{{"--nodes", "3"}};
  NodeProcess readOnly_{{"--nodes", "1", "--read-only"}};
  TempFolder folder_;
  std::string registry_ = folder_.File("registry.reg");
};

TEST_F(NodeJobs, ReadsAndWritesThroughThePoolAnswerTypedResults) {
  NodeJob read;
  read.kind = NodeJob::Kind::kReadFields;
  read.fields = {"Heating: Occupied", kCo2};  // a short name, resolved by the worker
  const std::vector<NodeResult> reads =
      Run(read, {Url(server_, 1), Url(server_, 2), Url(server_, 3)});
  ASSERT_EQ(reads.size(), 3u);
  for (const NodeResult& r : reads) {
    ASSERT_EQ(r.verdict, Verdict::kPassed) << r.message;
    ASSERT_TRUE(r.report && r.report->fields.size() == 2);
    const ReportedField& heating = r.report->fields[0];
    EXPECT_EQ(heating.name, kHeating);
    EXPECT_EQ(heating.unit, "\xC2\xB0" "C");
    ASSERT_TRUE(heating.number.has_value()) << heating.text;
    EXPECT_GT(*heating.number, 5);
    EXPECT_EQ(r.report->fields[1].unit, "ppm");
    EXPECT_TRUE(r.report->fields[1].number.has_value());
  }

  NodeJob write;
  write.kind = NodeJob::Kind::kWriteFields;
  write.assignments = {{kHeating, "23"}};
  const std::vector<NodeResult> written = Run(write, {Url(server_, 1), Url(readOnly_, 1)});
  ASSERT_EQ(written.size(), 2u);
  // Taken: the value the page wrote, acknowledged, reads back as the number written.
  ASSERT_TRUE(written[0].report) << written[0].message;
  EXPECT_EQ(written[0].verdict, Verdict::kPassed) << written[0].message;
  ASSERT_EQ(written[0].report->fields.size(), 1u);
  EXPECT_EQ(written[0].report->fields[0].number, 23.0);
  EXPECT_FALSE(written[0].report->writes.written.empty());
  EXPECT_TRUE(written[0].report->writes.notWritten.empty());
  // A read-only gateway answers the write with a refusal: not written, and not lost either.
  ASSERT_TRUE(written[1].report);
  const JobReport& refused = *written[1].report;
  EXPECT_EQ(written[1].verdict, Verdict::kFailed);
  EXPECT_TRUE(refused.writes.written.empty());
  ASSERT_FALSE(refused.writes.notWritten.empty());
  EXPECT_TRUE(LostWrites(refused.writes, refused.failedCalls).empty());
  EXPECT_TRUE(std::ranges::any_of(refused.failedCalls, [](const FailedCall& c) {
    return c.call == "WriteValue" && !LostLink(c.status);
  }));

  // A value the page would show otherwise: refused before anything is written.
  write.assignments = {{kHeating, "22.5"}};
  const std::vector<NodeResult> otherwise = Run(write, {Url(server_, 2)});
  ASSERT_TRUE(otherwise.at(0).report);
  EXPECT_TRUE(otherwise[0].report->refused);
  EXPECT_EQ(otherwise[0].report->writes, WriteLedger{});
  EXPECT_NE(otherwise[0].report->message.find("\"22.5\" would show as \"22.0\""),
            std::string::npos)
      << otherwise[0].report->message;
}

TEST_F(NodeJobs, AWriteCostsANodeTwoSessions) {
  std::ostringstream out, err;
  NodeJobRunner runner(out, err);
  NodeJob write;
  write.kind = NodeJob::Kind::kWriteFields;
  write.registry = registry_;
  write.assignments = {{kHeating, "21"}};
  write.url = Url(server_, 1);
  ASSERT_EQ(runner.Run(write).status, 0) << err.str();  // the worker's first job reads the fields
  for (int unit = 2; unit <= 3; ++unit) {
    write.url = Url(server_, unit);
    const int before = HostSession::Opened();
    const JobEnd end = runner.Run(write);
    EXPECT_EQ(end.status, 0) << end.report.message;
    EXPECT_EQ(HostSession::Opened() - before, 2) << "the node's and its twin's";
  }
}

}  // namespace
}  // namespace kz3

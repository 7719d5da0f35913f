// The monitor's rounds over a node list spread over two kz3-node gateways (on 127.0.0.1, started
// and stopped here), read by get in the poller's workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "clock/Clock.h"
#include "control/TempFolder.h"
#include "host/monitor/GatewayPoller.h"
#include "host/monitor/Monitor.h"
#include "host/fleet/NodeJob.h"
#include "host/sheet/FieldAccess.h"
#include "host/session/StopSignals.h"
#include "server/NodeProcess.h"

namespace kz3 {
namespace {

using test::Finished;
using test::NodeProcess;
using test::RunProgram;

constexpr int kNodesPerGateway = 3;

// A row of numbers and plain words: no cell is quoted.
std::vector<std::string> CsvCells(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream in(line + ",");
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  return cells;
}

// Keeps every round's readings of the poller it wraps.
class RecordingPoller : public Poller {
 public:
  explicit RecordingPoller(Poller& inner) : inner_(inner) {}
  std::vector<MonitorColumn> Fields() const override { return inner_.Fields(); }
  std::vector<NodeReading> Poll() override {
    rounds.push_back(inner_.Poll());
    return rounds.back();
  }
  std::vector<std::vector<NodeReading>> rounds;

 private:
  Poller& inner_;
};

class GatewayPolling : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::Instance().UseVirtual(false);  // the rounds' period on the real clock
    ASSERT_EQ(
        RunProgram({KZ3_HOST_PATH, "--registry", registry_, "register", KZ3_MODULE_PATH}).status,
        0);
    for (auto& gateway : gateways_) {
      // One client at a time: a second read at once behind a gateway is refused, so a round
      // that reads all its nodes kept to the gateway's limit.
      gateway = std::make_unique<NodeProcess>(std::vector<std::string>{
          "--nodes", std::to_string(kNodesPerGateway), "--max-clients", "1"});
      ASSERT_TRUE(gateway->Listening()) << gateway->Errors();
    }
    for (int unit = 1; unit <= kNodesPerGateway; ++unit)
      for (const auto& gateway : gateways_) nodes_.push_back({Url(*gateway, unit), ""});
    // A list in no order: the scheduler, not the list, spreads the reads.
    std::shuffle(nodes_.begin(), nodes_.end(), std::mt19937(34));
  }

  static std::string Url(const NodeProcess& gateway, int unit) {
    return "modbus://127.0.0.1:" + std::to_string(gateway.Port()) + "/" + std::to_string(unit);
  }
  bool Behind(const NodeProcess& gateway, std::size_t node) const {
    return nodes_[node].url.rfind(Url(gateway, 1).substr(0, Url(gateway, 1).rfind('/')), 0) == 0;
  }

  std::unique_ptr<GatewayPoller> Poller(int jobs) {
    PoolOptions pool;
    pool.program = KZ3_HOST_PATH;
    pool.job.registry = registry_;
    pool.job.timeoutMs = 1000;
    pool.jobs = jobs;
    NodeOptions options;
    return std::make_unique<GatewayPoller>(nodes_, pool, MonitorColumns(registry_, options));
  }

  TempFolder folder_;
  std::string registry_ = folder_.File("registry.reg");
  std::unique_ptr<NodeProcess> gateways_[2];
  std::vector<ListedNode> nodes_;
};

TEST_F(GatewayPolling, ReadsEveryNodeAsGetDoesWithinEachGatewaysLimit) {
  std::unique_ptr<GatewayPoller> poller = Poller(4);
  EXPECT_EQ(poller->Workers(), 4u);
  const std::vector<MonitorColumn> fields = poller->Fields();
  ASSERT_EQ(fields.size(), MonitorFieldNames().size());
  EXPECT_EQ(fields[0].unit, "°C");
  EXPECT_EQ(fields[3].unit, "ppm");
  // Each node's reading is told as it comes, once a round, the same as the round returns.
  std::vector<std::optional<NodeReading>> told(nodes_.size());
  poller->OnEachReading([&](std::size_t i, const NodeReading& r) {
    EXPECT_FALSE(told.at(i)) << i;
    told[i] = r;
  });
  for (int round = 0; round < 2; ++round) {
    std::fill(told.begin(), told.end(), std::nullopt);
    const std::vector<NodeReading> readings = poller->Poll();
    ASSERT_EQ(readings.size(), nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      ASSERT_TRUE(told[i]) << i;
      EXPECT_EQ(told[i]->values, readings[i].values) << i;
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      ASSERT_TRUE(readings[i].ok) << nodes_[i].url << ": " << readings[i].why;
      const std::string csv = folder_.File("get.csv");
      std::vector<std::string> get = {KZ3_HOST_PATH, "--registry", registry_, "get"};
      get.insert(get.end(), MonitorFieldNames().begin(), MonitorFieldNames().end());
      get.insert(get.end(), {"--node", nodes_[i].url, "--csv", csv, "--force"});
      // The gateway takes one client: the poller's last one may still be closing.
      Finished got = RunProgram(get);
      for (int attempt = 0; attempt < 5 && got.status != 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        got = RunProgram(get);
      }
      ASSERT_EQ(got.status, 0) << got.err;
      // url,label,name, then the fields' texts, then the reason.
      const std::vector<std::string> row = CsvCells(Lines(ReadFile(csv)).at(1));
      ASSERT_EQ(row.size(), 3 + MonitorFieldNames().size() + 1);
      // The room's own values move on the node's clock; the settings stand still.
      for (const auto field : {MonitorField::kHeating, MonitorField::kCooling,
                               MonitorField::kCo2Setpoint, MonitorField::kHumidity}) {
        const auto at = static_cast<std::size_t>(field);
        EXPECT_EQ(readings[i].values[at], FieldNumber(row[3 + at])) << at;
      }
      EXPECT_TRUE(readings[i].values[0].has_value());
    }
  }
}

TEST_F(GatewayPolling, AStoppedGatewayIsExactlyItsNodesDownAndUnreachableAfterItsRounds) {
  std::unique_ptr<GatewayPoller> gatewayPoller = Poller(0);
  EXPECT_EQ(gatewayPoller->Workers(), 2u);  // one a gateway
  RecordingPoller poller(*gatewayPoller);
  Result<std::unique_ptr<History>> history = History::OpenForWriting(folder_.File("h.sqlite"));
  ASSERT_TRUE(history) << history.Failure().message;
  MonitorOptions options;
  options.nodes = nodes_;
  options.everyMs = 1000;
  options.forMs = 120000;  // a bound only: four rounds are run, however long a loaded machine takes
  std::vector<AlarmEvent> events;
  std::vector<int> eventRounds;
  MonitorCalls calls;
  calls.beforeRound = [&](int round) {
    if (round == 1) gateways_[1]->Stop();
    if (round == 4) StopSignals::Request(SIGTERM);
  };
  calls.onChange = [&](const AlarmEvent& e) {
    events.push_back(e);
    eventRounds.push_back(static_cast<int>(poller.rounds.size()) - 1);
  };
  const Result<MonitorEnd> end = RunMonitor(options, poller, **history, calls);
  ASSERT_TRUE(end) << end.Failure().message;
  ASSERT_EQ(poller.rounds.size(), 4u);
  for (std::size_t round = 0; round < poller.rounds.size(); ++round)
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      const NodeReading& r = poller.rounds[round][i];
      const bool down = round >= 1 && Behind(*gateways_[1], i);
      EXPECT_EQ(r.ok, !down) << "round " << round << " " << nodes_[i].url << ": " << r.why;
      EXPECT_EQ(std::count(r.values.begin(), r.values.end(), std::nullopt),
                down ? static_cast<long>(MonitorFieldNames().size()) : 0);
    }
  // Three failed rounds (1 to 3) raise it, once a node of the stopped gateway.
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kNodesPerGateway));
  for (std::size_t k = 0; k < events.size(); ++k) {
    EXPECT_EQ(events[k].rule, kRuleUnreachable);
    EXPECT_TRUE(events[k].raised);
    EXPECT_TRUE(Behind(*gateways_[1], events[k].node));
    EXPECT_EQ(eventRounds[k], 3);
  }
}

TEST(GatewayReading, ReportsOtherThanAFullReadAreEmpty) {
  JobReport full;
  full.outcome = JobReport::Outcome::kPassed;
  const auto occupancy = static_cast<std::size_t>(MonitorField::kOccupancy);
  for (const std::string& name : MonitorFieldNames()) full.fields.push_back({name, "21.5", ""});
  full.fields[occupancy].text = "occupied";
  JobReport fieldFailed = full;
  fieldFailed.fields[2] = {fieldFailed.fields[2].name, "", "ReadValue failed"};
  JobReport unreachable = full;
  unreachable.outcome = JobReport::Outcome::kUnreachable;
  unreachable.fields.clear();
  unreachable.message = "no connection";
  JobReport shortOfFields = full;
  shortOfFields.fields.pop_back();
  // A number the job read counts as read; the text is only for the words.
  JobReport numbers = full;
  for (ReportedField& f : numbers.fields) f.text = "shown", f.number = 21.5;
  numbers.fields[occupancy] = {numbers.fields[occupancy].name, "occupied", ""};
  struct Case {
    std::optional<JobEnd> end;
    bool ok;
  };
  const Case cases[] = {
      {JobEnd{0, full}, true},
      {JobEnd{0, numbers}, true},
      {JobEnd{1, full}, false},  // a run that says passed but did not end with 0
      {JobEnd{1, fieldFailed}, false},
      {JobEnd{2, unreachable}, false},
      {JobEnd{0, shortOfFields}, false},
      {std::nullopt, false},  // the worker ended during the read
  };
  for (const Case& c : cases) {
    const std::string shown = c.end ? JobEndLine(*c.end) : "no end";
    const NodeReading r = ReadingOf(c.end, "kz3-host: crashed\n");
    EXPECT_EQ(r.ok, c.ok) << shown;
    EXPECT_EQ(r.why.empty(), c.ok) << shown;
    std::vector<std::optional<double>> values(c.ok ? MonitorFieldNames().size() : 0, 21.5);
    if (c.ok) values[occupancy] = 1;
    EXPECT_EQ(r.values, values) << shown;
  }
}

TEST(GatewayReading, OccupancyIsOneOrZeroFromThePagesTwoStatesAndNothingElse) {
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"occupied", 1},     {"unoccupied", 0},
      {"", std::nullopt},  {"Occupied", std::nullopt},
      {"1", std::nullopt}, {"occupied ", std::nullopt}};
  const auto occupancy = static_cast<std::size_t>(MonitorField::kOccupancy);
  for (const auto& [text, value] : cases) {
    JobReport report;
    report.outcome = JobReport::Outcome::kPassed;
    for (const std::string& name : MonitorFieldNames()) report.fields.push_back({name, "1", ""});
    report.fields[occupancy].text = text;
    const NodeReading r = ReadingOf(JobEnd{0, report}, "");
    ASSERT_TRUE(r.ok) << text;
    EXPECT_EQ(r.values[occupancy], value) << "\"" << text << "\"";
    EXPECT_EQ(r.values[static_cast<std::size_t>(MonitorField::kLux)], 1);
  }
}

// A broker's write through set: a node that answered the write with a refusal took nothing; only
// a write whose answer was lost with the link is not known.
TEST(GatewayReading, AWriteIsNotKnownOnlyWhenItsAnswerWasLost) {
  JobReport written;
  written.outcome = JobReport::Outcome::kPassed;
  written.fields = {{"HVAC setpt: Heating: Occupied", "23.0", ""}};
  written.writes.Note(54, true);
  JobReport refusedByNode = written;
  refusedByNode.outcome = JobReport::Outcome::kFailed;
  refusedByNode.message = "WriteValue of value 54: exception 1 (illegal function) (0x11)";
  refusedByNode.writes = {};
  refusedByNode.writes.Note(54, false);
  refusedByNode.failedCalls = {{"WriteValue", 54, 0x11}};
  JobReport lost = refusedByNode;
  lost.outcome = JobReport::Outcome::kUnreachable;
  lost.failedCalls = {{"WriteValue", 54, link::kBroken}};
  using R = FieldWrite::Result;
  JobReport refusedByPage;  // a value the page would show otherwise: nothing was written
  refusedByPage.refused = true;
  refusedByPage.message = "refused, nothing written: a field would show another value than typed";
  refusedByPage.fields = {{"HVAC setpt: CO2 Setpoint", "800", "\"850.5\" would show as \"800\""}};
  using Why = FieldWrite::Reason;
  // Each answer: its result, why in words (never the program's name), and a code for programs.
  struct Case {
    std::optional<JobEnd> end;
    R result;
    Why reason;
    std::string why;
    std::optional<std::int32_t> status;
  };
  const Case cases[] = {
      {JobEnd{0, written}, R::kWritten, Why::kNone, "", std::nullopt},
      {JobEnd{1, refusedByNode}, R::kRefused, Why::kRefusedByNode,
       "the node did not take value 54: " + link::StatusText(0x11), 0x11},
      {JobEnd{2, refusedByPage}, R::kRefused, Why::kShowsOtherwise,
       "\"850.5\" would show as \"800\"", std::nullopt},
      {JobEnd{1, lost}, R::kNotKnown, Why::kLinkLost, lost.message, std::nullopt},
      {std::nullopt, R::kNotKnown, Why::kFailed, "kz3-host: crashed", std::nullopt},
  };
  for (const Case& c : cases) {
    const FieldWrite w = WriteOfEnd(c.end, "kz3-host: crashed");
    EXPECT_EQ(w.result, c.result) << c.why;
    EXPECT_EQ(w.reason, c.reason) << c.why;
    EXPECT_EQ(w.why, c.why);
    EXPECT_EQ(w.status, c.status) << c.why;
  }
  EXPECT_EQ(WriteOfEnd(JobEnd{0, written}, "").readBack, "23.0");
}

}  // namespace
}  // namespace kz3

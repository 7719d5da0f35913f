// The node list's fields by name, free of Qt: get and set run as the desktop runs them, each node
// a kz3-host child, against a kz3-node server of 6 rooms on 127.0.0.1 port 0 started and stopped
// here, with a seventh listed unit it does not serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "common/Process.h"
#include "control/TempFolder.h"
#include "host/fleet/NodeListModel.h"
#include "server/NodeProcess.h"

namespace kz3 {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHeating = "HVAC setpt: Heating: Occupied";
constexpr const char* kCo2 = "HVAC setpt: CO2 Setpoint";

class NodeListFields : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Listening()) << server_.Errors();
    SpawnOptions options;
    options.argv = {KZ3_HOST_PATH, "--registry", registry_, "register", KZ3_MODULE_PATH};
    ASSERT_EQ(RunToEnd(options, "", 60s).Status(), 0);
    model_ = MakeNodeListModel(registry_, "", 500, nullptr, KZ3_HOST_PATH);
    for (int unit = 1; unit <= 7; ++unit) {
      kz3qt::NodeRow row;
      row.url = "modbus://127.0.0.1:" + std::to_string(server_.Port()) + "/" + std::to_string(unit);
      row.label = "R" + std::to_string(unit);
      rows_.push_back(row);
    }
  }
  void TearDown() override { EXPECT_EQ(server_.Stop(), 0); }

  kz3qt::FieldRunResult Get(const std::vector<std::string>& names) {
    return model_.getFields(rows_, names, nullptr);
  }

  test::NodeProcess server_{{"--nodes", "6"}};
  TempFolder folder_;
  std::string registry_ = folder_.File("registry.reg");
  kz3qt::NodeListModel model_;
  std::vector<kz3qt::NodeRow> rows_;
};

TEST_F(NodeListFields, ListsTheFieldsWithUnitsAndReadsEveryNode) {
  std::string error;
  const std::vector<kz3qt::FieldColumn> fields = model_.listFields(error);
  ASSERT_TRUE(error.empty()) << error;
  const auto heating = std::ranges::find_if(fields, [](auto& f) { return f.name == kHeating; });
  ASSERT_NE(heating, fields.end());
  EXPECT_EQ(heating->unit, "°C");

  const kz3qt::FieldRunResult run = Get({kHeating, kCo2});
  ASSERT_TRUE(run.error.empty()) << run.error;
  ASSERT_EQ(run.nodes.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(run.nodes[i].Passed()) << run.nodes[i].result << run.nodes[i].message;
    ASSERT_EQ(run.nodes[i].cells.size(), 2u);
    for (const kz3qt::FieldCell& cell : run.nodes[i].cells) {
      EXPECT_FALSE(cell.text.empty());
      EXPECT_TRUE(cell.error.empty()) << cell.error;
    }
  }
  // The unit nobody serves: no text, its verdict as the reason of each cell.
  EXPECT_EQ(run.nodes[6].result, "unreachable");
  for (const kz3qt::FieldCell& cell : run.nodes[6].cells) {
    EXPECT_EQ(cell.text, "");
    EXPECT_EQ(cell.error.rfind("unreachable", 0), 0u) << cell.error;
  }
}

// The dry run says from what to what and writes nothing; a value the page would show otherwise
// is refused before any node; the write sets the nodes and get reads them back.
TEST_F(NodeListFields, SetShowsTheDryRunRefusesValuesShownOtherwiseAndWrites) {
  const std::vector<kz3qt::NodeRow> two(rows_.begin(), rows_.begin() + 2);
  const std::vector<kz3qt::NodeRow> withLost{rows_[0], rows_[6]};
  const std::string before = Get({kHeating}).nodes[0].cells[0].text;
  ASSERT_NE(before, "");
  ASSERT_NE(before, "23.0");

  const kz3qt::FieldRunResult dry =
      model_.setFields(withLost, {"heating: occupied=23"}, false, true, nullptr);
  ASSERT_TRUE(dry.error.empty()) << dry.error;
  ASSERT_EQ(dry.nodes.size(), 2u);
  EXPECT_TRUE(dry.nodes[0].Passed()) << dry.nodes[0].message;
  EXPECT_EQ(dry.nodes[0].changes, std::vector<std::string>{std::string(kHeating) + " (°C): \"" +
                                                           before + "\" -> \"23.0\""});
  EXPECT_EQ(dry.nodes[1].result, "unreachable");

  const kz3qt::FieldRunResult refused =
      model_.setFields(two, {"heating: occupied=22.5"}, false, true, nullptr);
  EXPECT_NE(refused.error.find("22.5"), std::string::npos) << refused.error;
  EXPECT_TRUE(refused.nodes.empty());
  const kz3qt::FieldRunResult unknown =
      model_.setFields(two, {"no such field=1"}, false, false, nullptr);
  EXPECT_NE(unknown.error.find("no such field"), std::string::npos) << unknown.error;
  // A name typed like an option is only a field's name that fits none: a job carries it as one.
  for (const std::string typed : {"--module=/tmp/x.so=1", "-j=9"})
    EXPECT_NE(model_.setFields(two, {typed}, false, true, nullptr)
                  .error.find("no field \"" + typed.substr(0, typed.find('=')) + "\""),
              std::string::npos);
  EXPECT_EQ(Get({kHeating}).nodes[0].cells[0].text, before);

  const kz3qt::FieldRunResult wrote =
      model_.setFields(two, {"heating: occupied=23"}, false, false, nullptr);
  ASSERT_TRUE(wrote.error.empty()) << wrote.error;
  for (const kz3qt::NodeFieldResult& node : wrote.nodes)
    EXPECT_TRUE(node.Passed()) << node.result << ": " << node.message;
  const kz3qt::FieldRunResult after = Get({kHeating});
  EXPECT_EQ(after.nodes[0].cells[0].text, "23.0");
  EXPECT_EQ(after.nodes[1].cells[0].text, "23.0");
  EXPECT_EQ(after.nodes[2].cells[0].text, before);
}

// Cancel from another thread ends the run as Ctrl-C ends a batch: it returns early, stopped, and
// no node it did not finish shows a value.
TEST_F(NodeListFields, StopEndsTheRunAndLeavesNoValueOfANodeNotRead) {
  std::vector<kz3qt::NodeRow> many;
  for (int round = 0; round < 5; ++round) many.insert(many.end(), rows_.begin(), rows_.end() - 1);
  std::atomic<bool> started{false};
  kz3qt::FieldRunResult run;
  std::thread worker([&] {
    run = model_.getFields(many, {kHeating}, [&](int done, int) {
      if (done >= 1) started = true;
    });
  });
  for (int i = 0; i < 600 && !started; ++i) std::this_thread::sleep_for(50ms);
  model_.stopFields();
  worker.join();
  EXPECT_TRUE(started);
  EXPECT_TRUE(run.stopped);
  ASSERT_EQ(run.nodes.size(), many.size());
  int notRead = 0;
  for (const kz3qt::NodeFieldResult& node : run.nodes) {
    if (node.Passed()) continue;
    ++notRead;
    EXPECT_TRUE(node.result == "interrupted" || node.result == "not run") << node.result;
    EXPECT_EQ(node.cells[0].text, "");
    EXPECT_FALSE(node.cells[0].error.empty());
  }
  EXPECT_GT(notRead, 0);
  // The next run is not stopped by the last one's cancel.
  EXPECT_FALSE(Get({kHeating}).stopped);
}

}  // namespace
}  // namespace kz3

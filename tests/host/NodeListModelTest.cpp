// A node of a get or set run as the node list shows it: each cell the field's text or why not,
// never a text the run did not read.
#include <gtest/gtest.h>

#include "host/fleet/Batch.h"
#include "host/fleet/NodeListModel.h"

namespace kz3 {
namespace {

TEST(NodeListModel, EachCellIsWhatTheRunReadOrWhyNot) {
  const std::vector<std::string> fields{"A: x", "B: y"};
  JobReport read;
  read.outcome = JobReport::Outcome::kFailed;
  read.fields = {{"A: x", "21.0", ""}, {"B: y", "", "a read failed (status 0x11)"}};
  JobReport silent;  // told of no field
  struct Case {
    Verdict verdict;
    std::string message;
    std::optional<JobReport> report;
    std::vector<kz3qt::FieldCell> cells;
  };
  const Case cases[] = {
      {Verdict::kFailed, "B: y: a read failed", read, {{"21.0", ""}, {"", "a read failed (status 0x11)"}}},
      {Verdict::kCrashed,
       "killed by SIGSEGV",
       std::nullopt,
       {{"", "crashed: killed by SIGSEGV"}, {"", "crashed: killed by SIGSEGV"}}},
      {Verdict::kInterrupted, "", silent, {{"", "interrupted"}, {"", "interrupted"}}},
  };
  for (const Case& c : cases) {
    NodeResult r;
    r.node = {"modbus://127.0.0.1:1502/1", "Lobby"};
    r.verdict = c.verdict;
    r.message = c.message;
    r.report = c.report;
    r.changes = {"A: x: \"20.0\" -> \"21.0\""};
    const kz3qt::NodeFieldResult node = FieldResultOf(r, fields);
    EXPECT_EQ(node.url, r.node.url);
    EXPECT_EQ(node.result, VerdictName(c.verdict));
    EXPECT_FALSE(node.Passed());
    EXPECT_EQ(node.changes, r.changes);
    ASSERT_EQ(node.cells.size(), c.cells.size()) << node.result;
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      EXPECT_EQ(node.cells[i].text, c.cells[i].text) << node.result << " " << i;
      EXPECT_EQ(node.cells[i].error, c.cells[i].error) << node.result << " " << i;
    }
  }
}

}  // namespace
}  // namespace kz3

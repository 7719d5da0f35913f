// The desktop's reading of the monitor's history: each list row's active alarms (whatever way
// its URL is spelled), a node's samples over a span ending at its last round, and a writer that
// goes on writing while the desktop reads.
#include <gtest/gtest.h>

#include <fstream>

#include "control/TempFolder.h"
#include "host/desktop/HistoryModel.h"
#include "host/monitor/History.h"
#include "monitor/HistoryFixture.h"

namespace kz3 {
namespace {

const auto& kNodes = test::kHistoryNodes;
constexpr std::int64_t kT0 = test::kHistoryT0;
constexpr std::int64_t kHour = 3600 * 1000;

TEST(HistoryModel, ListRowsShowTheirActiveAlarmsWhileTheMonitorWrites) {
  TempFolder folder;
  const std::string path = folder.File("h.sqlite");
  auto writer = test::HistoryWriter(path);
  ASSERT_TRUE(writer);
  ASSERT_EQ(
      writer->WriteRound({kT0, {{17.5, 1450}, {21, 600}}, {{kT0, 0, "co2", true, 1450.0}}}).outcome,
      WriteOutcome::kWritten);
  ASSERT_EQ(writer
                ->WriteRound({kT0 + kHour,
                              {{17.5, 1450}, {std::nullopt, std::nullopt}},
                              {{kT0 + kHour, 0, "room-temperature", true, 17.5},
                               {kT0 + kHour, 1, "humidity", true, 25.0},
                               {kT0 + kHour, 1, "unreachable", true, 3.0}}})
                .outcome,
            WriteOutcome::kWritten);
  ASSERT_EQ(writer
                ->WriteRound({kT0 + 2 * kHour,
                              {{17.5, 1450}, {21, 600}},
                              {{kT0 + 2 * kHour, 1, "unreachable", false, 0.0}}})
                .outcome,
            WriteOutcome::kWritten);

  const kz3qt::HistoryModel model = MakeHistoryModel();
  std::string error;
  // The port left out is the default one; a node the monitor does not watch has no alarm.
  const auto cells = model.activeAlarms(
      path, {"modbus://127.0.0.1/1", "modbus://127.0.0.1:1502/2", "modbus://127.0.0.1:1502/3"},
      error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].text, "co2, room-temperature");
  EXPECT_EQ(cells[0].count, 2);
  EXPECT_NE(cells[0].tooltip.find("co2 since 2024-03-0"), std::string::npos) << cells[0].tooltip;
  EXPECT_NE(cells[0].tooltip.find("(1450)\nroom-temperature since "), std::string::npos)
      << cells[0].tooltip;
  EXPECT_EQ(cells[1].text, "humidity");  // unreachable cleared
  EXPECT_EQ(cells[2].count, 0);
  EXPECT_EQ(cells[2].text, "");

  // Reading took nothing from the writer: its next round goes in.
  EXPECT_EQ(writer->WriteRound({kT0 + 3 * kHour, {{18, 1400}, {21, 600}}, {}}).outcome,
            WriteOutcome::kWritten);
}

TEST(HistoryModel, SamplesEndAtTheNodesLastRoundWithTheirGaps) {
  TempFolder folder;
  const std::string path = folder.File("h.sqlite");
  {
    auto writer = test::HistoryWriter(path);
    ASSERT_TRUE(writer);
    // Room 2 stops answering after its first round; Room 1 goes on a day longer.
    for (const std::int64_t at : {kT0, kT0 + kHour, kT0 + 30 * kHour}) {
      const std::optional<double> two = at == kT0 ? std::optional<double>(20) : std::nullopt;
      ASSERT_EQ(writer->WriteRound({at, {{21, 600}, {two, two}}, {}}).outcome,
                WriteOutcome::kWritten);
    }
  }
  const kz3qt::HistoryModel model = MakeHistoryModel();
  struct Case {
    const char* node;
    double span;
    std::size_t rows;
  };
  for (const Case& c :
       {Case{"modbus://127.0.0.1:1502/1", 86400, 1}, Case{"modbus://127.0.0.1/1", 0, 3},
        Case{"Room 1", 29 * 3600, 2}, Case{"Room 2", 86400, 1}}) {
    kz3qt::TrendTable table;
    EXPECT_EQ(model.samples(path, c.node, c.span, table), "") << c.node;
    EXPECT_EQ(table.rows.size(), c.rows) << c.node << " " << c.span;
    EXPECT_EQ(table.columns.size(), 2u);
  }
  // Room 2's last day is its failed round: a gap, never its earlier value.
  kz3qt::TrendTable room2;
  ASSERT_EQ(model.samples(path, "Room 2", 3600, room2), "");
  ASSERT_EQ(room2.rows.size(), 1u);
  EXPECT_EQ(room2.rows[0].values, (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));
  kz3qt::TrendTable none;
  EXPECT_NE(model.samples(path, "Room 9", 0, none), "");
}

TEST(HistoryModel, AFileThatIsNoHistorySaysWhyAndIsLeftAlone) {
  TempFolder folder;
  const std::string notOurs = folder.File("notes.sqlite");
  std::ofstream(notOurs) << "not a database\n";
  for (const std::string& path : {folder.File("missing.sqlite"), notOurs}) {
    std::string error;
    const auto cells = MakeHistoryModel().activeAlarms(path, {kNodes[0].url}, error);
    EXPECT_NE(error, "") << path;
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].count, 0);
    kz3qt::TrendTable table;
    EXPECT_NE(MakeHistoryModel().samples(path, kNodes[0].url, 0, table), "") << path;
  }
  std::ifstream in(notOurs);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "not a database");
}

}  // namespace
}  // namespace kz3

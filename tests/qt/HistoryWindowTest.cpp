// The host window with the monitor's history: the node list's Alarms column (read again as the
// monitor raises and clears), a history that cannot be read, and the trend window over a node's
// stored day with the hour its gateway was down left as a gap.
#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdlib>

#include "control/TempFolder.h"
#include "host/desktop/HistoryModel.h"
#include "host/desktop/HostWindowModel.h"
#include "host/monitor/History.h"
#include "qt/HostWindow.h"

namespace {

constexpr std::int64_t kT0 = 1709539200000;  // 2024-03-04 08:00 UTC
constexpr std::int64_t kMinute = 60 * 1000;
const std::vector<kz3::ListedNode> kNodes = {{"modbus://127.0.0.1:1502/1", "Room 1.01"},
                                             {"modbus://127.0.0.1:1502/2", "Room 1.02"}};
const std::vector<kz3::MonitorColumn> kFields = {
    {"HVAC actual: Temperatures: Room temperature", "°C"},
    {"HVAC actual: Temperatures: Heating", "°C"},
    {"HVAC actual: CO2 level", "ppm"}};

class HistoryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_.isValid());
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = config;
    setenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit().constData(), 1);
    auto opened = kz3::History::OpenForWriting(path_);
    ASSERT_TRUE(opened.Ok()) << opened.Failure().message;
    writer_ = std::move(*opened);
    ASSERT_TRUE(writer_->Register(kNodes, kFields).Ok());
    // A day and an hour, every 10 minutes; room 1.01's gateway down from 14:00 to 15:00, its CO2 climbing
    // over the afternoon until the co2 alarm.
    for (int i = 0; i <= 150; ++i) {
      const std::int64_t at = kT0 + i * 10 * kMinute;
      const double room = 21 + 1.5 * std::sin(i / 20.0);
      const bool down = i >= 36 && i < 42;
      std::vector<std::optional<double>> one = {room, 21, 600 + 8.0 * i};
      if (down) one = {std::nullopt, std::nullopt, std::nullopt};
      std::vector<kz3::AlarmEvent> events;
      if (i == 39) events.push_back({at, 0, "unreachable", true, 3.0});
      if (i == 42) events.push_back({at, 0, "unreachable", false, 0.0});
      if (i == 120) events.push_back({at, 0, "co2", true, 1560.0});
      if (i == 130) events.push_back({at, 0, "room-temperature", true, 18.6});
      ASSERT_EQ(writer_->WriteRound({at, {one, {room - 0.5, 21, 650}}, events}).outcome,
                kz3::WriteOutcome::kWritten);
    }
    model_.nodeName = "KZ3_1E Room 0";
    model_.nodeList.loadList = [](const std::string&, const kz3qt::NodeProgress&, std::string&) {
      std::vector<kz3qt::NodeRow> rows;
      for (int unit = 1; unit <= 3; ++unit)
        rows.push_back({"modbus://127.0.0.1/" + std::to_string(unit),
                        unit == 3 ? "Spare" : "Room 1.0" + std::to_string(unit), "127.0.0.1:1502",
                        unit, "KZ3_1E Room 1.0" + std::to_string(unit), "93 4B 5A 33 5F 31 45 2E",
                        true});
      return rows;
    };
    model_.history = kz3::MakeHistoryModel();
    model_.historyPath = path_;
  }
  void TearDown() override {
    if (oldConfig_)
      setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  QTableWidgetItem* Alarms(kz3qt::HostWindow& window, int row) {
    return window.NodeTable()->item(row, kz3qt::HostWindow::kAlarmsColumn);
  }
  // Set KZ3_HISTORY_PICTURES to a folder to keep the windows as pictures.
  static void Keep(QWidget& widget, const char* name) {
    const QString folder = qEnvironmentVariable("KZ3_HISTORY_PICTURES");
    if (!folder.isEmpty()) widget.grab().save(folder + "/" + name);
  }

  QTemporaryDir config_;
  std::optional<std::string> oldConfig_;
  TempFolder folder_;
  std::string path_ = folder_.File("history.sqlite");
  std::unique_ptr<kz3::History> writer_;
  kz3qt::HostWindowModel model_;
};

TEST_F(HistoryWindowTest, TheListShowsActiveAlarmsAndFollowsTheMonitor) {
  kz3qt::HostWindow window(model_);
  ASSERT_TRUE(window.OpenList("building.txt"));
  window.resize(1100, 420);
  window.show();
  QApplication::processEvents();
  Keep(window, "node-list-alarms.png");
  EXPECT_FALSE(window.NodeTable()->isColumnHidden(kz3qt::HostWindow::kAlarmsColumn));
  EXPECT_EQ(Alarms(window, 0)->text(), "co2, room-temperature");
  EXPECT_THAT(Alarms(window, 0)->toolTip().toStdString(),
              ::testing::MatchesRegex("co2 since 2024-03-0.* \\(1560\\)\nroom-temperature since "
                                      "2024-03-0.* \\(18.6\\)"));
  EXPECT_EQ(Alarms(window, 1)->text(), "");  // the unreachable alarm was cleared
  EXPECT_EQ(Alarms(window, 2)->text(), "");
  const QString status = window.findChild<QLabel*>("kz3-list-status")->text();
  EXPECT_EQ(status, "3 nodes, 3 reachable; 2 alarms active on 1 node (history.sqlite)");

  // The monitor clears one and raises another; the list's own next read shows it.
  window.SetAlarmsEvery(50);
  ASSERT_EQ(writer_
                ->WriteRound({kT0 + 26 * 60 * kMinute,
                              {{21, 21, 700}, {16, 21, 650}},
                              {{kT0 + 26 * 60 * kMinute, 0, "co2", false, 700.0},
                               {kT0 + 26 * 60 * kMinute, 1, "room-temperature", true, 16.0}}})
                .outcome,
            kz3::WriteOutcome::kWritten);
  for (int i = 0; i < 200 && Alarms(window, 0)->text() != "room-temperature"; ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
  EXPECT_EQ(Alarms(window, 0)->text(), "room-temperature");
  EXPECT_EQ(Alarms(window, 1)->text(), "room-temperature");

  // A history that cannot be read leaves no cell looking like "no alarm".
  EXPECT_FALSE(window.OpenHistory(QString::fromStdString(folder_.File("missing.sqlite"))));
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Alarms(window, row)->text(), "?");
  EXPECT_THAT(window.findChild<QLabel*>("kz3-list-status")->text().toStdString(),
              ::testing::HasSubstr("alarms unknown: "));
}

TEST_F(HistoryWindowTest, TheTrendWindowDrawsANodesStoredDayWithItsGap) {
  kz3qt::HostWindow window(model_);
  ASSERT_TRUE(window.OpenList("building.txt"));
  window.NodeTable()->selectRow(0);
  bool driven = false;
  window.OpenHistoryTrend([&](kz3qt::TrendWindow& trend) {
    driven = true;
    EXPECT_THAT(trend.windowTitle().toStdString(), ::testing::HasSubstr("Room 1.01"));
    // The last day up to the node's last round, not up to now.
    const kz3qt::TrendTable& table = trend.Table();
    ASSERT_EQ(table.rows.size(), 145u);
    ASSERT_EQ(table.columns.size(), 3u);
    EXPECT_EQ(table.columns[2].unit, "ppm");
    const auto gaps = std::count_if(table.rows.begin(), table.rows.end(),
                                    [](const kz3qt::TrendRow& r) { return !r.values[0]; });
    EXPECT_EQ(gaps, 6);
    EXPECT_THAT(trend.StatusText().toStdString(), ::testing::StartsWith("145 rounds, 2024-03-0"));
    trend.show();
    QApplication::processEvents();
    Keep(trend, "history-trend.png");
    trend.SetSpanSeconds(0);
    EXPECT_EQ(trend.Table().rows.size(), 151u);
    trend.SetSpanSeconds(3600);
    EXPECT_EQ(trend.Table().rows.size(), 7u);
  });
  EXPECT_TRUE(driven);

  // A node the monitor never watched: the window says so, and draws nothing.
  window.NodeTable()->selectRow(2);
  window.OpenHistoryTrend([&](kz3qt::TrendWindow& trend) {
    EXPECT_TRUE(trend.Table().rows.empty());
    EXPECT_THAT(trend.StatusText().toStdString(), ::testing::HasSubstr("holds no node"));
  });
}

}  // namespace

// The host window's trend window against kz3-node on 127.0.0.1: a chart that moves while the
// node answers, and samples without numbers once it stops.
#if defined(KZ3_MODULE)
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

#include "clock/Clock.h"
#include "host/session/HostSession.h"
#include "host/trend/Trend.h"
#include "qt/HostWindow.h"
#include "qt/QtBackend.h"
#include "server/NodeProcess.h"

namespace {

using namespace std::chrono_literals;

// Lets the window sample until it has rows samples, at most 20 s.
bool WaitForRows(kz3qt::TrendWindow& window, std::size_t rows) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (window.Table().rows.size() < rows && std::chrono::steady_clock::now() < end)
    QTest::qWait(50);
  return window.Table().rows.size() >= rows;
}

bool Answered(const kz3qt::TrendRow& row) {
  for (const auto& v : row.values)
    if (v) return true;
  return false;
}

TEST(TrendWindow, MovesWhileTheNodeAnswersAndLeavesGapsAfter) {
  kz3::test::NodeProcess server({"--nodes", "1"});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  Clock::Instance().UseVirtual(false);
  kz3qt::QtBackend backend;
  SetBackend(&backend);
  kz3::NodeOptions options;
  options.modulePath = KZ3_MODULE;
  options.url = "modbus://127.0.0.1:" + std::to_string(server.Port()) + "/1";
  kz3::HostSession session("", "", options);
  ASSERT_TRUE(session.Ok()) << session.Error();
  kz3qt::HostWindowModel model;
  model.trend = kz3::MakeTrendModel(session);
  kz3qt::HostWindow host(model);
  // Set KZ3_TREND_PICTURES to a folder to keep the window's pictures some seconds apart.
  const QString pictures = qEnvironmentVariable("KZ3_TREND_PICTURES");
  bool driven = false;
  host.OpenTrend([&](kz3qt::TrendWindow& window) {
    driven = true;
    window.SetSpanSeconds(60);
    window.show();
    ASSERT_TRUE(WaitForRows(window, 3));
    const QImage first = window.grab().toImage();
    ASSERT_TRUE(WaitForRows(window, 6));
    const QImage second = window.grab().toImage();
    if (!pictures.isEmpty()) {
      first.save(pictures + "/trend-window-1.png");
      second.save(pictures + "/trend-window-2.png");
    }
    EXPECT_NE(first, second);
    // The exported chart is the full size and not blank: lines, labels and legends in colour.
    QTemporaryDir dir;
    ASSERT_EQ(window.ExportPng(dir.filePath("t.png").toStdString()), "");
    const QImage chart(dir.filePath("t.png"));
    EXPECT_EQ(chart.size(), QSize(1200, 800));
    QSet<QRgb> colours;
    for (int y = 0; y < chart.height(); y += 3)
      for (int x = 0; x < chart.width(); x += 3) colours.insert(chart.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
    for (const kz3qt::TrendRow& row : window.Table().rows) EXPECT_TRUE(Answered(row)) << row.time;

    ASSERT_EQ(server.Stop(), 0);
    const std::size_t before = window.Table().rows.size();
    ASSERT_TRUE(WaitForRows(window, before + 2));
    EXPECT_FALSE(Answered(window.Table().rows.back()));
    EXPECT_TRUE(window.findChild<QLabel*>("kz3-trend-status")->text().endsWith("did not answer"));
  });
  EXPECT_TRUE(driven);
  SetBackend(nullptr);
}

}  // namespace
#endif

// The trend picture: a title naming the node and the span, value axes fitted to their data at
// round ticks, one time axis for every plot, coinciding lines told apart.
#include <gtest/gtest.h>

#include <QChartView>
#include <QImage>
#include <QLineSeries>
#include <QValueAxis>
#include <cmath>

#include "qt/TrendChart.h"

namespace kz3qt {
namespace {

TrendTable Drift() {
  // Room temperature creeping 0.5 K in ten minutes, a setpoint flat, humidity and a second,
  // equal humidity column in per cent.
  TrendTable table;
  table.node = "Room 2.14 (modbus://127.0.0.1:1502/3)";
  table.columns = {{"HVAC actual: Temperatures: Room temperature", "\u00B0C"},
                   {"HVAC actual: Temperatures: Heating", "\u00B0C"},
                   {"Sensor conf.: Humidity sensor: Humidity", "%"},
                   {"Sensor conf.: Humidity sensor: Copy", "%"}};
  for (int i = 0; i <= 60; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "2024-03-04T09:%02d:%02d", i / 6, (i % 6) * 10);
    table.rows.push_back({time, i * 10.0, {21.0 + i * 0.5 / 60, 21.0, 45.0, 45.0}});
  }
  return table;
}

TEST(TrendChart, AxesFitTheDataAtRoundTicksUnderATitle) {
  const struct {
    double low, high, min, max, step;
  } kCases[] = {
      {21.0, 21.5, 20.8, 21.6, 0.2},  // a 0.5 K drift fills most of its plot
      {21.0, 21.0, 20.8, 21.2, 0.1},  // a flat line sits mid-plot
      {0.0, 30.0, 0.0, 40.0, 10.0},   // no negative axis under per cents
      {-2.0, 3.0, -4.0, 4.0, 2.0},   {400, 1200, 200, 1400, 200},
  };
  for (const auto& c : kCases) {
    const AxisRange r = ValueAxisRange(c.low, c.high);
    EXPECT_NEAR(r.min, c.min, 1e-9) << c.low << ".." << c.high;
    EXPECT_NEAR(r.max, c.max, 1e-9) << c.low << ".." << c.high;
    EXPECT_NEAR(r.step, c.step, 1e-9) << c.low << ".." << c.high;
    EXPECT_LE(r.min, c.low);
    EXPECT_GE(r.max, c.high);
  }

  TrendChart chart;
  chart.resize(1200, 800);
  chart.Show(Drift());
  EXPECT_EQ(chart.Title().toStdString(),
            "Room 2.14 (modbus://127.0.0.1:1502/3), 2024-03-04T09:00:00 to 2024-03-04T09:10:00");
  ASSERT_EQ(chart.PlotCount(), 2);
  // The temperatures' axis: 20.8 to 21.6 for 21.0 to 21.5, not 0 to 22.
  EXPECT_NEAR(chart.ValueAxes()[0].min, 20.8, 1e-9);
  EXPECT_NEAR(chart.ValueAxes()[0].max, 21.6, 1e-9);
  EXPECT_EQ(chart.TimeEdges(), std::make_pair(0.0, 600.0));
  // Every plot's time axis has those edges; the two equal humidity lines differ in dashes.
  const QList<QChartView*> views = chart.findChildren<QChartView*>();
  ASSERT_EQ(views.size(), 2);
  for (QChartView* view : views) {
    const auto* x = static_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).front());
    EXPECT_EQ(x->min(), 0.0);
    EXPECT_EQ(x->max(), 600.0);
  }
  QList<Qt::PenStyle> humidity;
  for (QAbstractSeries* s : views[1]->chart()->series())
    humidity.push_back(static_cast<QLineSeries*>(s)->pen().style());
  ASSERT_EQ(humidity.size(), 2);
  EXPECT_NE(humidity[0], humidity[1]);

  std::string png;
  ASSERT_EQ(RenderTrendPng(Drift(), png), "");
  const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                                          static_cast<int>(png.size()), "PNG");
  EXPECT_EQ(picture.size(), QSize(1200, 800));
}

}  // namespace
}  // namespace kz3qt

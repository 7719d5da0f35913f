#pragma once
// The chart of a trend: one plot per unit (degrees together, per cent together, ppm, lux...),
// time on the x axis, a legend each; a gap in the samples is a gap in the line.
#include <QLabel>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "host/trend/TrendModel.h"

namespace kz3qt {

// A value axis: from min to max, a tick every step (1, 2 or 5 times a power of ten).
struct AxisRange {
  double min = 0, max = 1, step = 0.5;
};
// The axis for values from low to high: the data and a margin, ends on ticks; below zero only
// when a value is.
AxisRange ValueAxisRange(double low, double high);

// "NODE, FROM to TO": the node and the time span of the rows.
std::string TrendTitle(const TrendTable& table);

class TrendChart : public QWidget {
 public:
  explicit TrendChart(QWidget* parent = nullptr);
  // Draws the columns marked in shown (all when shorter) over the last spanSeconds of the table
  // (all of it when 0), under a title naming the node and the span.
  void Show(const TrendTable& table, const std::vector<bool>& shown = {}, double spanSeconds = 0);
  int PlotCount() const { return plots_; }
  // What the last Show drew: each plot's value axis, the time axis's edges, the title.
  const std::vector<AxisRange>& ValueAxes() const { return valueAxes_; }
  std::pair<double, double> TimeEdges() const { return timeEdges_; }
  QString Title() const;

 private:
  int plots_ = 0;
  std::vector<AxisRange> valueAxes_;
  std::pair<double, double> timeEdges_;
  QLabel* title_ = nullptr;
};

// Renders the table as a chart: one plot per unit, time on the x axis, a legend; width x height
// pixels, encoded as PNG into png (the host writes the file). "" or one line saying why not.
std::string RenderTrendPng(const TrendTable& table, std::string& png, int width = 1200,
                           int height = 800);

}  // namespace kz3qt

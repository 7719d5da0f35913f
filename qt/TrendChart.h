#pragma once
// The chart of a trend: one plot per unit (degrees together, per cent together, ppm, lux...),
// time on the x axis, a legend each; a gap in the samples is a gap in the line.
#include <QWidget>
#include <string>
#include <vector>

#include "host/trend/TrendModel.h"

namespace kz3qt {

class TrendChart : public QWidget {
 public:
  explicit TrendChart(QWidget* parent = nullptr);
  // Draws the columns marked in shown (all when shorter) over the last spanSeconds of the table
  // (all of it when 0).
  void Show(const TrendTable& table, const std::vector<bool>& shown = {}, double spanSeconds = 0);
  int PlotCount() const { return plots_; }

 private:
  int plots_ = 0;
};

// Renders the table as a chart: one plot per unit, time on the x axis, a legend; width x height
// pixels, encoded as PNG into png (the host writes the file). "" or one line saying why not.
std::string RenderTrendPng(const TrendTable& table, std::string& png, int width = 1200,
                           int height = 800);

}  // namespace kz3qt

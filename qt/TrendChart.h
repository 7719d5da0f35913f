#pragma once
// The chart of a trend: one plot per unit (degrees together, per cent together, ppm, lux...),
// time on the x axis, a legend each; a gap in the samples is a gap in the line.
#include <QWidget>
#include <vector>

#include "qt/TrendModel.h"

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

}  // namespace kz3qt

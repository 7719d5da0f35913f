#include "qt/TrendChart.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QPixmap>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>

namespace kz3qt {
namespace {

// The columns to draw, by unit, in the order their units first come.
std::vector<std::vector<std::size_t>> ByUnit(const TrendTable& table,
                                             const std::vector<bool>& shown) {
  std::vector<std::vector<std::size_t>> groups;
  std::map<std::string, std::size_t> groupOf;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (c < shown.size() && !shown[c]) continue;
    const auto [at, added] = groupOf.try_emplace(table.columns[c].unit, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(c);
  }
  return groups;
}

// A field's label without its page's caption, which a legend beside the plot has no room for.
QString LegendName(const std::string& name) {
  const std::size_t colon = name.find(": ");
  return QString::fromStdString(colon == std::string::npos ? name : name.substr(colon + 2));
}

// Colours told apart at a glance; a plot rarely has more lines than these. Lines that lie on one
// another stay apart by their dashes.

constexpr QRgb kColours[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd,
                             0x8c564b, 0xe377c2, 0x17becf, 0x7f7f7f, 0xbcbd22};

constexpr Qt::PenStyle kDashes[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};

QChartView* Plot(const TrendTable& table, const std::vector<std::size_t>& columns, double from,
                 double end, double scale, const QString& timeTitle, AxisRange& valueAxis) {
  auto* chart = new QChart;
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->legend()->setAlignment(Qt::AlignRight);
  chart->setMargins(QMargins(2, 2, 2, 2));
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->setBackgroundRoundness(0);
  auto* x = new QValueAxis;
  x->setTitleText(timeTitle);
  x->setLabelFormat("%.4g");
  auto* y = new QValueAxis;
  const std::string& unit = table.columns[columns.front()].unit;
  y->setTitleText(QString::fromStdString(unit.empty() ? "(no unit)" : unit));
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  double low = 0, high = 0;
  bool any = false;
  for (std::size_t n = 0; n < columns.size(); ++n) {
    const std::size_t column = columns[n];
    const QColor colour(kColours[n % std::size(kColours)]);
    // One series a run of samples without a gap; the first of them carries the legend.
    QLineSeries* first = nullptr;
    QLineSeries* run = nullptr;
    for (const TrendRow& row : table.rows) {
      if (row.seconds < from) continue;
      const std::optional<double> v =
          column < row.values.size() ? row.values[column] : std::nullopt;
      if (!v) {
        run = nullptr;
        continue;
      }
      if (run == nullptr) {
        run = new QLineSeries;
        if (first == nullptr) {
          first = run;
          run->setName(LegendName(table.columns[column].name));
        }
        chart->addSeries(run);
        run->attachAxis(x);
        run->attachAxis(y);
        QPen pen(colour, 2);
        pen.setStyle(kDashes[n % std::size(kDashes)]);
        run->setPen(pen);
        if (run != first) chart->legend()->markers(run).front()->setVisible(false);
      }
      run->append(row.seconds / scale, *v);
      low = any ? std::min(low, *v) : *v;
      high = any ? std::max(high, *v) : *v;
      any = true;
    }
  }
  valueAxis = any ? ValueAxisRange(low, high) : AxisRange{};
  y->setRange(valueAxis.min, valueAxis.max);
  // Fixed ticks land on round values, the ends being multiples of the step; the labels' room is
  // measured from them (with dynamic ticks it was not, and wide labels were drawn as "...").
  y->setTickCount(static_cast<int>(std::lround((valueAxis.max - valueAxis.min) / valueAxis.step)) +
                  1);
  y->setLabelFormat("%.4g");
  y->setTruncateLabels(false);  // a short plot still shows its values whole, never "..."
  x->setRange(from / scale, end / scale);
  // Time ticks on round numbers of the axis' unit (a day in hours: 0, 6, 12, 18), not at the
  // span's quarters (5.996, 11.99); the range keeps its edges.
  const double span = (end - from) / scale;
  double step = 1;
  for (double decade = 1e-3; span > 0 && decade < 1e9; decade *= 10) {
    const double steps[] = {decade, 2 * decade, 3 * decade, 6 * decade};
    const auto fits = std::find_if(std::begin(steps), std::end(steps),
                                   [span](double s) { return span / s <= 6; });
    if (fits != std::end(steps)) {
      step = *fits;
      break;
    }
  }
  x->setTickType(QValueAxis::TicksDynamic);
  x->setTickAnchor(0);
  x->setTickInterval(step);
  x->setTruncateLabels(false);
  auto* view = new QChartView(chart);
  view->setRenderHint(QPainter::Antialiasing);
  return view;
}

}  // namespace

AxisRange ValueAxisRange(double low, double high) {
  // A flat line gets a span of its own size's hundredth, so that it sits mid-plot.
  const double span = high > low ? high - low : std::max(std::abs(high) * 0.01, 0.1);
  const double margin = span * 0.1;
  // About five ticks, at 1, 2 or 5 times a power of ten.
  const double raw = (span + 2 * margin) / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * power;
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * power) {
      step = m * power;
      break;
    }
  AxisRange range;
  range.step = step;
  range.min = std::floor((low - (high > low ? margin : span / 2)) / step) * step;
  range.max = std::ceil((high + (high > low ? margin : span / 2)) / step) * step;
  if (low >= 0 && range.min < 0) range.min = 0;
  return range;
}

std::string TrendTitle(const TrendTable& table) {
  std::string title = table.node.empty() ? "Trend" : table.node;
  if (!table.rows.empty())
    title += ", " + table.rows.front().time + " to " + table.rows.back().time;
  return title;
}

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(2);
}

QString TrendChart::Title() const {
  return title_ ? title_->text() : QString();
}

void TrendChart::Show(const TrendTable& table, const std::vector<bool>& shown, double spanSeconds) {
  auto* grid = static_cast<QGridLayout*>(layout());
  while (QLayoutItem* item = grid->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  title_ = new QLabel(QString::fromStdString(TrendTitle(table)), this);
  title_->setAlignment(Qt::AlignCenter);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  grid->addWidget(title_, 0, 0);
  const std::vector<std::vector<std::size_t>> groups = ByUnit(table, shown);
  plots_ = static_cast<int>(groups.size());
  valueAxes_.assign(groups.size(), AxisRange{});
  const double end = table.rows.empty() ? 0 : table.rows.back().seconds;
  const double from = spanSeconds > 0 ? std::max(0.0, end - spanSeconds) : 0;
  // Minutes once there are more than ten of them, hours past ten hours, days past ten days (a
  // stored history's week or year), so the axis reads at a glance.
  constexpr std::pair<double, const char*> kUnits[] = {
      {86400, "days"}, {3600, "hours"}, {60, "minutes"}, {1, "seconds"}};
  double scale = 1;
  QString timeTitle = "seconds since start";
  for (const auto& [seconds, name] : kUnits)
    if (seconds == 1 || end - from > 10 * seconds) {
      scale = seconds;
      timeTitle = QString(name) + " since start";
      break;
    }
  // Every plot's time axis has the same edges, so that one moment stands at one place.
  const double edge = std::max(end, from + scale);
  timeEdges_ = {from / scale, edge / scale};
  // One above the other, so that every plot has room for its legend and shares the time axis.
  // A plot with more lines gets more height, so that its legend shows them all; every plot has
  // room for five value labels a line of text apart (closer ones are drawn as "...").
  for (int i = 0; i < grid->rowCount(); ++i) grid->setRowStretch(i, 0);
  std::vector<QChart*> charts;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    // The time axis is named once, under the last plot.
    const bool last = i + 1 == groups.size();
    QChartView* view =
        Plot(table, groups[i], from, edge, scale, last ? timeTitle : "", valueAxes_[i]);
    charts.push_back(view->chart());
    grid->addWidget(view, row, 0);
    grid->setRowStretch(row, 10 + static_cast<int>(groups[i].size()));
  }
  // Legends of one width, so that the plots' time axes line up one above the other.
  qreal legendWidth = 0;
  for (QChart* chart : charts)
    legendWidth =
        std::max(legendWidth, chart->legend()->effectiveSizeHint(Qt::PreferredSize).width());
  for (QChart* chart : charts) {
    chart->legend()->setMinimumWidth(legendWidth);
    chart->legend()->setMaximumWidth(legendWidth);
  }
}

std::string RenderTrendPng(const TrendTable& table, std::string& png, int width, int height) {
  // kz3-host trend has no desktop of its own: the chart is drawn on the offscreen platform.
  std::unique_ptr<QApplication> app;
  static int argc = 1;
  static char name[] = "kz3-host";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes are no concern of someone asking for a PNG file.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    app = std::make_unique<QApplication>(argc, argv);
  }
  TrendChart chart;
  chart.setAttribute(Qt::WA_DontShowOnScreen);
  chart.resize(width, height);
  chart.Show(table);
  chart.show();
  QApplication::processEvents();
  const QPixmap picture = chart.grab();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
    return "cannot draw the chart";
  png.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return {};
}

}  // namespace kz3qt

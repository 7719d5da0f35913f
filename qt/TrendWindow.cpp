/*
 * Keeps a table of trend rows and charts its ticked columns, in one of two modes set by the
 * constructor. A live window appends a row on each timer tick; one with load_ set replaces the
 * whole table through Reload instead. Redraw alone hands the table, the marks and the span to the
 * chart. List items and table columns share their indices, so both have to change together.
 */
#include "qt/TrendWindow.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

namespace kz3qt {
namespace {

// The seconds become the span box's item data, 0 meaning no limit. The start span given to Build
// has to be among them, since the box finds its entry by that value.
const std::vector<std::pair<const char*, double>> kLiveSpans = {{"Last minute", 60},
                                                                {"Last 5 minutes", 300},
                                                                {"Last 15 minutes", 900},
                                                                {"Last hour", 3600},
                                                                {"Everything", 0}};
// A history's spans end at the node's last round, not now: a monitor stopped last month still
// shows its last day.
const std::vector<std::pair<const char*, double>> kHistorySpans = {{"Last hour", 3600},
                                                                   {"Last day", 86400},
                                                                   {"Last week", 7 * 86400},
                                                                   {"Last 30 days", 30 * 86400},
                                                                   {"Everything", 0}};

}  // namespace

// feed is kept by reference, so it must outlive the window.
TrendWindow::TrendWindow(TrendFeed& feed, QWidget* parent, int everyMs)
    : QDialog(parent), feed_(feed) {
  setWindowTitle(QString::fromStdString(feed.node.empty() ? "Trend" : "Trend: " + feed.node));
  Build(kLiveSpans, 300);
  table_.columns = feed.columns;
  ShowColumns(feed.columns);
  connect(&timer_, &QTimer::timeout, this, [this] { SampleNow(); });
  timer_.start(everyMs);
  // The timer first fires after everyMs; this fills the chart at once.
  SampleNow();
}

// load_ is set before the body runs, as Build tests it to decide on the Reload button.
TrendWindow::TrendWindow(TrendFeed& feed, HistoryLoad load, QWidget* parent)
    : QDialog(parent), feed_(feed), load_(std::move(load)) {
  setWindowTitle(QString::fromStdString(feed.node.empty() ? "History" : "History: " + feed.node));
  Build(kHistorySpans, 86400);
  pause_->hide();
  Reload();
}

void TrendWindow::Build(const std::vector<std::pair<const char*, double>>& spans, double span) {
  setObjectName("kz3-trend");
  table_.node = feed_.node;
  spanSeconds_ = span;
  fields_ = new QListWidget(this);
  connect(fields_, &QListWidget::itemChanged, this, [this] { Redraw(); });
  span_ = new QComboBox(this);
  for (const auto& [name, seconds] : spans) span_->addItem(name, seconds);
  // Chosen before the signal is connected: SetSpanSeconds would otherwise run now, with chart_ not
  // yet created.
  span_->setCurrentIndex(span_->findData(span));
  connect(span_, &QComboBox::currentIndexChanged, this,
          [this](int i) { SetSpanSeconds(span_->itemData(i).toDouble()); });
  pause_ = new QPushButton("Pause", this);
  pause_->setCheckable(true);
  connect(pause_, &QPushButton::toggled, this, [this](bool on) { SetPaused(on); });
  // An export button: asks where, then writes there, saying why when it could not.
  const auto exportButton = [this](const QString& what, const QString& file, const QString& filter,
                                   std::string (TrendWindow::*write)(const std::string&) const) {
    auto* button = new QPushButton("Export " + what + "...", this);
    // Copies the strings and the member pointer, since a click comes after exportButton has
    // returned.
    connect(button, &QPushButton::clicked, this, [=, this] {
      const QString path = QFileDialog::getSaveFileName(this, "Export " + what, file, filter);
      if (path.isEmpty()) return;
      if (const std::string why = (this->*write)(path.toStdString()); !why.empty())
        QMessageBox::warning(this, "Export " + what, QString::fromStdString(why));
    });
    return button;
  };
  QPushButton* csv = exportButton("CSV", "trend.csv", "CSV files (*.csv)", &TrendWindow::ExportCsv);
  QPushButton* png =
      exportButton("PNG", "trend.png", "PNG pictures (*.png)", &TrendWindow::ExportPng);
  status_ = new QLabel(this);
  status_->setObjectName("kz3-trend-status");
  chart_ = new TrendChart(this);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new QLabel("Time span:", this));
  buttons->addWidget(span_);
  buttons->addWidget(pause_);
  if (load_) {
    auto* reload = new QPushButton("Reload", this);
    connect(reload, &QPushButton::clicked, this, [this] { Reload(); });
    buttons->addWidget(reload);
  }
  buttons->addStretch(1);
  buttons->addWidget(csv);
  buttons->addWidget(png);
  auto* splitter = new QSplitter(this);
  splitter->addWidget(fields_);
  splitter->addWidget(chart_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({280, 900});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(splitter, 1);
  layout->addWidget(status_);
  resize(1200, 800);
}

void TrendWindow::ShowColumns(const std::vector<TrendColumn>& columns) {
  // The same fields keep the marks the user gave them.
  if (fields_->count() == static_cast<int>(columns.size())) return;
  // Setting flags and check states emits itemChanged, which would redraw the chart while the list
  // is half filled.
  const QSignalBlocker quiet(fields_);
  fields_->clear();
  for (const TrendColumn& c : columns) {
    auto* item = new QListWidgetItem(
        QString::fromStdString(c.unit.empty() ? c.name : c.name + " (" + c.unit + ")"), fields_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
}

// Reads into a local table, so a failed load leaves the old rows and chart in place and changes
// only the status line. Needs load_, so it is not for a live window.
bool TrendWindow::Reload() {
  TrendTable table;
  if (const std::string why = load_(spanSeconds_, table); !why.empty()) {
    status_->setText(QString::fromStdString(why));
    return false;
  }
  table.node = feed_.node;
  table_ = std::move(table);
  ShowColumns(table_.columns);
  if (table_.rows.empty())
    status_->setText("The history holds no rounds of this node");
  else
    status_->setText(QString("%1 rounds, %2 to %3")
                         .arg(table_.rows.size())
                         .arg(QString::fromStdString(table_.rows.front().time))
                         .arg(QString::fromStdString(table_.rows.back().time)));
  Redraw();
  return true;
}

void TrendWindow::SampleNow() {
  TrendRow row = feed_.sample();
  // One value is enough to count as an answer; a row without any is still stored and leaves a gap
  // in the lines.
  const bool answered = std::any_of(row.values.begin(), row.values.end(),
                                    [](const std::optional<double>& v) { return v.has_value(); });
  // The text is made before push_back moves the row away, hence the + 1: with 4 rows stored it
  // says "5 samples".
  status_->setText(QString("%1 samples; the last at %2%3")
                       .arg(table_.rows.size() + 1)
                       .arg(QString::fromStdString(row.time))
                       .arg(answered ? "" : ": the node did not answer"));
  table_.rows.push_back(std::move(row));
  if (!paused_) Redraw();
}

void TrendWindow::SetPaused(bool paused) {
  paused_ = paused;
  // When called from code this emits toggled and enters SetPaused once more; there the button
  // already has the state and emits nothing, so the nesting ends. Sampling goes on while paused,
  // and the redraw below catches up.
  pause_->setChecked(paused);
  if (!paused) Redraw();
}

void TrendWindow::SetSpanSeconds(double seconds) {
  spanSeconds_ = seconds;
  if (const int i = span_->findData(seconds); i >= 0) {
    // Without the block the index change would call SetSpanSeconds again. A span not in the list
    // still applies, with the box left as it was.
    const QSignalBlocker quiet(span_);
    span_->setCurrentIndex(i);
  }
  // A live table keeps all its samples, so a new span only needs drawing; a history table was
  // loaded for one span.
  if (load_)
    Reload();
  else
    Redraw();
}

std::vector<bool> TrendWindow::Shown() const {
  std::vector<bool> shown;
  for (int i = 0; i < fields_->count(); ++i)
    shown.push_back(fields_->item(i)->checkState() == Qt::Checked);
  return shown;
}

void TrendWindow::Redraw() {
  chart_->Show(table_, Shown(), spanSeconds_);
}

std::string TrendWindow::ExportCsv(const std::string& path) const {
  // Passes the whole table, unticked columns included.
  return feed_.writeCsv(table_, path);
}

std::string TrendWindow::ExportPng(const std::string& path) const {
  // The chosen fields only, as the window shows them.
  const std::vector<bool> marks = Shown();
  TrendTable chosen;
  chosen.node = table_.node;
  // Columns and row values are filtered by the same marks, so their indices still match: with A,
  // B, C and B unticked, a row 1, 2, 3 becomes 1, 3 under A, C.
  for (std::size_t c = 0; c < table_.columns.size(); ++c)
    if (marks[c]) chosen.columns.push_back(table_.columns[c]);
  for (const TrendRow& row : table_.rows) {
    TrendRow& copy = chosen.rows.emplace_back(TrendRow{row.time, row.seconds, {}});
    for (std::size_t c = 0; c < row.values.size(); ++c)
      if (marks[c]) copy.values.push_back(row.values[c]);
  }
  std::string png;
  // No span is passed, so the picture runs over all rows of the table.
  if (std::string error = RenderTrendPng(chosen, png); !error.empty()) return error;
  return feed_.writeFile(path, png);
}

}  // namespace kz3qt

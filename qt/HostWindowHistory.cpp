// The monitor's history in the host window: the node list's Alarms column and the trend window
// over a node's stored samples. Only read: the monitor may be writing the file all along.
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QSettings>

#include "qt/HostWindow.h"

namespace kz3qt {

namespace {
// The list reads the active alarms again this often: the monitor writes a round every few
// seconds, but alarms take minutes to come and go.
constexpr int kAlarmsEveryMs = 30 * 1000;
const QColor kAlarmCell(0xFF, 0xD7, 0xD0);
}  // namespace

void HostWindow::StartAlarmsTimer() {
  // Connected once, here: each opened history only restarts it.
  alarmsRefresh_.setInterval(kAlarmsEveryMs);
  QObject::connect(&alarmsRefresh_, &QTimer::timeout, this, [this] { RefreshAlarms(); });
}

bool HostWindow::OpenHistory(const QString& path) {
  historyPath_ = path;
  QSettings(SettingsPath(), QSettings::IniFormat).setValue("history", path);
  if (table_) table_->setColumnHidden(kAlarmsColumn, false);
  alarmsRefresh_.start();
  return RefreshAlarms();
}

bool HostWindow::RefreshAlarms() {
  if (historyPath_.isEmpty() || !table_ || !model_.history.activeAlarms) return true;
  std::vector<std::string> urls;
  for (const NodeRow& row : rows_) urls.push_back(row.url);
  std::string error;
  const std::vector<AlarmCell> cells =
      model_.history.activeAlarms(historyPath_.toStdString(), urls, error);
  int active = 0, nodes = 0;
  for (int r = 0; r < table_->rowCount(); ++r) {
    auto* item = new QTableWidgetItem();
    const std::size_t i = static_cast<std::size_t>(r);
    // A history that cannot be read says so in every cell: an empty cell means no alarm.
    if (!error.empty()) {
      item->setText("?");
      item->setToolTip(QString::fromStdString(error));
    } else if (i < cells.size() && cells[i].count > 0) {
      item->setText(QString::fromStdString(cells[i].text));
      item->setToolTip(QString::fromStdString(cells[i].tooltip));
      item->setBackground(kAlarmCell);
      active += cells[i].count;
      ++nodes;
    }
    table_->setItem(r, kAlarmsColumn, item);
  }
  const QString file = QFileInfo(historyPath_).fileName();
  if (!error.empty())
    alarmSummary_ = "; alarms unknown: " + QString::fromStdString(error);
  else if (active == 0)
    alarmSummary_ = QString("; no alarm active (%1)").arg(file);
  else
    alarmSummary_ = QString("; %1 alarm%2 active on %3 node%4 (%5)")
                        .arg(active)
                        .arg(active == 1 ? "" : "s")
                        .arg(nodes)
                        .arg(nodes == 1 ? "" : "s")
                        .arg(file);
  table_->resizeColumnToContents(kAlarmsColumn);
  ShowListSummary();
  if (!error.empty()) {
    listError_ = QString::fromStdString(error);
    return false;
  }
  return true;
}

void HostWindow::AskHistoryFile() {
  const QString path =
      QFileDialog::getOpenFileName(this, "Open the monitor's history", historyPath_,
                                   "Monitor histories (*.sqlite);;All files (*)");
  if (!path.isEmpty()) OpenHistory(path);
}

QString HostWindow::NodeUrlOf(int row) const {
  if (row < 0) return QString::fromStdString(model_.nodeUrl);
  return QString::fromStdString(rows_[static_cast<std::size_t>(row)].url);
}

void HostWindow::OpenHistoryTrend(const std::function<void(TrendWindow&)>& drive) {
  if (running_ || !model_.history.samples) return;
  if (historyPath_.isEmpty()) AskHistoryFile();
  if (historyPath_.isEmpty()) return;
  const int row = SelectedRow();
  const std::string url = NodeUrlOf(row).toStdString();
  const std::string path = historyPath_.toStdString();
  TrendFeed feed;
  feed.node = TitleOf(row).toStdString();
  feed.writeCsv = model_.history.writeCsv;
  feed.writeFile = model_.history.writeFile;
  running_ = true;
  TrendWindow window(
      feed,
      [this, path, url](double span, TrendTable& table) {
        return model_.history.samples(path, url, span, table);
      },
      this);
  if (drive)
    drive(window);
  else
    window.exec();
  running_ = false;
}

}  // namespace kz3qt

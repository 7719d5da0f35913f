#pragma once
// The host window's trend window: a live chart of the chosen fields while the node answers,
// sampled every two seconds, with pause, a time span, and export as CSV and PNG. Or a node's
// history as the monitor stored it: the same chart over a span up to the node's last round,
// read again when the span changes or on Reload.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <utility>

#include "host/trend/TrendModel.h"
#include "qt/TrendChart.h"

namespace kz3qt {

class TrendWindow : public QDialog {
 public:
  TrendWindow(TrendFeed& feed, QWidget* parent = nullptr, int everyMs = 2000);
  // The history's table over the last spanSeconds (0: all of it): "" or one line why not.
  using HistoryLoad = std::function<std::string(double spanSeconds, TrendTable& table)>;
  // feed gives the node and the exports; nothing is sampled. Opens on the last day.
  TrendWindow(TrendFeed& feed, HistoryLoad load, QWidget* parent = nullptr);

  // The history read again over the span: false, with the reason in the status line, when not.
  bool Reload();
  QString StatusText() const { return status_->text(); }

  // Takes a sample now (as the timer does) and draws it unless paused.
  void SampleNow();
  void SetPaused(bool paused);
  // The span shown: the last seconds (0: everything sampled).
  void SetSpanSeconds(double seconds);
  const TrendTable& Table() const { return table_; }
  // "" or one line saying why not.
  std::string ExportCsv(const std::string& path) const;
  std::string ExportPng(const std::string& path) const;

 private:
  void Build(const std::vector<std::pair<const char*, double>>& spans, double span);
  void ShowColumns(const std::vector<TrendColumn>& columns);
  void Redraw();
  std::vector<bool> Shown() const;

  TrendFeed& feed_;
  HistoryLoad load_;
  TrendTable table_;
  double spanSeconds_ = 300;
  bool paused_ = false;
  QTimer timer_;
  QListWidget* fields_;
  QComboBox* span_;
  QPushButton* pause_;
  QLabel* status_;
  TrendChart* chart_;
};

}  // namespace kz3qt

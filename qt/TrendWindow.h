#pragma once
// The host window's trend window: a live chart of the chosen fields while the node answers,
// sampled every two seconds, with pause, a time span, and export as CSV and PNG.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "host/trend/TrendModel.h"
#include "qt/TrendChart.h"

namespace kz3qt {

class TrendWindow : public QDialog {
 public:
  TrendWindow(TrendFeed& feed, QWidget* parent = nullptr, int everyMs = 2000);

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
  void Redraw();
  std::vector<bool> Shown() const;

  TrendFeed& feed_;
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

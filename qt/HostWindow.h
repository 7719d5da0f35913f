#pragma once
// The host's own window: the node, the control drawn in its site, Properties and About, and a
// status line with the host calls that failed.
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include "qt/Desktop.h"

namespace kz3qt {

class HostWindow : public QMainWindow {
 public:
  explicit HostWindow(HostWindowModel& model);

  // Runs the verb or the About box; ignored while one of them is running.
  void RunProperties();
  void RunAbout();
  void RefreshStatus();
  QString StatusText() const { return status_->text(); }

 private:
  void Run(const std::function<void()>& action);

  HostWindowModel& model_;
  QLabel* status_;
  QWidget* site_;
  QTimer refresh_;
  bool running_ = false;
};

}  // namespace kz3qt

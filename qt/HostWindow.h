#pragma once
// The host's own window: the node (where it is and the state of the link to it), the control
// drawn in its site, Properties and About, and a status line with the host calls that failed.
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
  QString LinkText() const { return link_ ? link_->text() : QString(); }

 private:
  void Run(const std::function<void()>& action);

  HostWindowModel& model_;
  QLabel* status_;
  QLabel* link_ = nullptr;
  QWidget* site_;
  QTimer refresh_;
  bool running_ = false;
};

}  // namespace kz3qt

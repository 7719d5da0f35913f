#pragma once
// The host's own window: the node (where it is and the state of the link to it), the control
// drawn in its site, Properties and About, and a status line with the host calls that failed.
// When the host gives the functions for it, a list of nodes beside it (a list file or a scan):
// Properties and the Node menu then act on the selected row's node, the window's own when no
// row is selected.
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimer>
#include <memory>

#include "qt/Desktop.h"
#include "qt/FieldDialogs.h"
#include "qt/TrendWindow.h"

namespace kz3qt {

class HostWindow : public QMainWindow {
 public:
  explicit HostWindow(HostWindowModel& model);

  // Runs the verb (on the selected node) or the About box; ignored while one of them is running.
  void RunProperties();
  void RunAbout();
  void RefreshStatus();
  QString StatusText() const { return status_->text(); }
  QString LinkText() const { return link_ ? link_->text() : QString(); }

  // The node list; each returns false, with the reason in ListError(), when it failed.
  bool OpenList(const QString& path);
  bool Scan(const QString& server, int first, int last);
  bool OpenNode(int row);
  QTableWidget* NodeTable() const { return table_; }
  // The node Properties and the Node menu act on: "LABEL NAME (URL)", as the titles name it.
  QString SelectedNodeTitle() const;
  QString ListError() const { return listError_; }
  // Snapshots of the selected node on path, each returning the box to show (not yet shown): the
  // saved file or the error; the dry run's lines with the question whether to write them (Yes) or
  // the error; the lines of the restore; the differences as a table, or "No differences".
  std::unique_ptr<QMessageBox> SaveSnapshot(const QString& path);
  std::unique_ptr<QMessageBox> AskRestore(const QString& path);
  std::unique_ptr<QMessageBox> RestoreSnapshot(const QString& path);
  std::unique_ptr<QDialog> CompareWithSnapshot(const QString& path);

  // Fields by name as columns of the list, read for every row through get (HostWindowFields.cpp):
  // each cell the field's text, or empty with the reason as its tooltip. False, with
  // ListError(), when the fields cannot be had; a run stopped by Cancel leaves the rows it did
  // not read empty, saying so.
  bool ShowFieldColumns(const std::vector<std::string>& names);
  bool RefreshFields(std::vector<int> rows = {});  // every row when none given
  const std::vector<FieldColumn>& FieldColumns() const { return shown_; }
  // The column picker and Set field on the selected rows, not yet shown (nullptr with ListError()
  // when the fields cannot be had, or no row is selected).
  std::unique_ptr<FieldPicker> MakeFieldPicker();
  std::unique_ptr<SetFieldDialog> MakeSetField();
  // The rows selected, in the list's order.
  std::vector<int> SelectedRows() const;

  // Node > Trend...: the trend window of the selected node, until it is closed; drive, when given,
  // runs in its place with the window (tests, screenshots).
  void OpenTrend(const std::function<void(TrendWindow&)>& drive = nullptr);

  // The monitor's history (HostWindowHistory.cpp), read only: the list's Alarms column shows each
  // node's active alarms, read again now and then; Node > Trend from history... charts the
  // selected node's stored samples. False, with ListError(), when the file cannot be read.
  bool OpenHistory(const QString& path);
  bool RefreshAlarms();
  // How often the list reads the alarms again (30 s; a test waits less).
  void SetAlarmsEvery(int ms) { alarmsRefresh_.setInterval(ms); }
  QString HistoryPath() const { return historyPath_; }
  // The trend window of the selected node's history over its last day (as OpenTrend for drive).
  void OpenHistoryTrend(const std::function<void(TrendWindow&)>& drive = nullptr);

  // The list's columns: Label, Gateway, Unit, Name, Program ID, Reachable, Alarms (shown with a
  // history), then the fields.
  static constexpr int kReachableColumn = 5, kAlarmsColumn = 6, kFirstFieldColumn = 7;

  // Where the last list file and registry are remembered: kz3/host.ini under XDG_CONFIG_HOME.
  static QString SettingsPath();

 private:
  void StartAlarmsTimer();
  void Run(const std::function<void()>& action);
  int SelectedRow() const;
  QString TitleOf(int row) const;
  // Runs act with the snapshot and trend functions of the selected node: "" or why the node
  // cannot be had.
  std::string OnSelectedNode(const std::function<void(SnapshotModel&, TrendModel&)>& act);
  // A host call of a list node's open sheet, as it returned.
  void Watched(int row, const FailedHostCall& call, bool answered);
  void ShowReachable(int row, bool reachable);
  QWidget* MakeListPanel(QWidget* parent);
  void ShowRows(const std::vector<NodeRow>& rows);
  // Runs work on a thread of its own under a progress dialog; the UI stays live meanwhile. With
  // cancel, the dialog has a Cancel button that calls it (the work then ends early).
  void RunWithProgress(const QString& title, const std::function<void(const NodeProgress&)>& work,
                       const std::function<void()>& cancel = nullptr);
  bool HaveFieldList();
  void ShowFieldHeadings();
  void ShowFieldCells(int row, const std::vector<FieldCell>& cells);
  void AskFieldColumns();
  void AskSetField();
  void AskScan();
  void AskListFile();
  void AskHistoryFile();
  void ShowListSummary();
  QString NodeUrlOf(int row) const;
  bool Failed(const std::string& why);
  // The file dialogs in front of the snapshot functions above.
  void AskSaveSnapshot();
  void AskRestoreSnapshot();
  void AskCompareWithSnapshot();
  std::unique_ptr<QMessageBox> LinesBox(const QString& title, const std::vector<std::string>& lines,
                                        bool ok);

  HostWindowModel& model_;
  QLabel* status_;
  QLabel* link_ = nullptr;
  QWidget* site_;
  QTimer refresh_;
  bool running_ = false;
  QTableWidget* table_ = nullptr;
  std::vector<NodeRow> rows_;
  QString listError_;
  QLabel* listStatus_ = nullptr;
  // The failed calls of the last sheet opened from the list, and its node; none before.
  HostCallFailures sheetFailures_;
  QString sheetNode_;
  std::vector<FieldColumn> fields_;  // every field of the sheet, once asked for
  std::vector<FieldColumn> shown_;   // those shown as columns
  QString historyPath_;
  QString alarmSummary_;  // "; 2 alarms active", or why the history cannot be read
  QTimer alarmsRefresh_;
};

}  // namespace kz3qt

// The node list's fields by name: columns read through get, the picker, and Set field.
#include <QHeaderView>
#include <QMessageBox>
#include <QSettings>
#include <algorithm>

#include "qt/HostWindow.h"

namespace kz3qt {

namespace {
const QColor kUnreadCell(0xFF, 0xE4, 0xE1);
}  // namespace

// The list is fetched once and kept in fields_; an empty answer counts as a failure and is not
// remembered, so the next call asks the plug-in again.
bool HostWindow::HaveFieldList() {
  if (!fields_.empty()) return true;
  if (!model_.nodeList.listFields) return Failed("this host lists no fields");
  std::string error;
  // The work writes fields_ and error by reference from its own thread, so neither is looked at
  // until RunWithProgress has returned.
  RunWithProgress("Asking the plug-in for its fields...",
                  [&](const NodeProgress&) { fields_ = model_.nodeList.listFields(error); });
  if (fields_.empty()) return Failed(error.empty() ? "the plug-in lists no fields" : error);
  return true;
}

std::vector<int> HostWindow::SelectedRows() const {
  std::vector<int> rows;
  if (!table_) return rows;
  // Indexes past the end of rows_ are dropped, because callers use the result to index rows_
  // without a check of their own.
  for (const QModelIndex& index : table_->selectionModel()->selectedRows())
    if (index.row() < static_cast<int>(rows_.size())) rows.push_back(index.row());
  std::ranges::sort(rows);
  return rows;
}

void HostWindow::ShowFieldHeadings() {
  // The columns must exist before headings and cells can be put in them. With two fields shown the
  // count is 7 + 2 = 9, and the fields sit in columns 7 and 8.
  table_->setColumnCount(kFirstFieldColumn + static_cast<int>(shown_.size()));
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    auto* heading = new QTableWidgetItem(FieldHeading(shown_[i]));
    heading->setToolTip(FieldTitle(shown_[i]));
    table_->setHorizontalHeaderItem(kFirstFieldColumn + static_cast<int>(i), heading);
  }
  // Every field cell starts empty: nothing is shown that this list's run did not read.
  for (int r = 0; r < table_->rowCount(); ++r)
    for (int c = kFirstFieldColumn; c < table_->columnCount(); ++c)
      table_->setItem(r, c, new QTableWidgetItem());
}

// Cells match shown_ by position. If three fields are shown and one cell came back, the second and
// third are left empty with "not read" as their tooltip.
void HostWindow::ShowFieldCells(int row, const std::vector<FieldCell>& cells) {
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    const FieldCell cell = i < cells.size() ? cells[i] : FieldCell{"", "not read"};
    // A fresh item replaces the old one, so the tooltip and colour of an earlier failed read do
    // not linger.
    auto* item = new QTableWidgetItem(QString::fromStdString(cell.text));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!cell.error.empty()) {
      item->setToolTip(QString::fromStdString(cell.error));
      item->setBackground(kUnreadCell);
    }
    table_->setItem(row, kFirstFieldColumn + static_cast<int>(i), item);
  }
}

// Columns follow the order of names, and a name the plug-in does not list is skipped without an
// error. Empty names remove the field columns without asking for the field list.
bool HostWindow::ShowFieldColumns(const std::vector<std::string>& names) {
  if (!names.empty() && !HaveFieldList()) return false;
  // Cleared only once the field list is there, so a failure above leaves the current columns as
  // they were.
  shown_.clear();
  for (const std::string& name : names) {
    const auto field =
        std::ranges::find_if(fields_, [&](const FieldColumn& f) { return f.name == name; });
    if (field != fields_.end()) shown_.push_back(*field);
  }
  ShowFieldHeadings();
  // The result is held back so that the column widths are adjusted even when some reads failed.
  const bool read = RefreshFields();
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  return read;
}

bool HostWindow::RefreshFields(std::vector<int> rows) {
  if (shown_.empty() || rows_.empty()) return true;
  if (rows.empty())
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) rows.push_back(r);
  // nodes is built in the order of rows, and the results are matched back by that position:
  // run.nodes[i] belongs to table row rows[i].
  std::vector<NodeRow> nodes;
  for (int r : rows) nodes.push_back(rows_[static_cast<std::size_t>(r)]);
  std::vector<std::string> names;
  for (const FieldColumn& f : shown_) names.push_back(f.name);
  FieldRunResult run;
  RunWithProgress(
      QString("Reading %1 field%2 of %3 node%4...")
          .arg(names.size())
          .arg(names.size() == 1 ? "" : "s")
          .arg(nodes.size())
          .arg(nodes.size() == 1 ? "" : "s"),
      [&](const NodeProgress& progress) {
        run = model_.nodeList.getFields(nodes, names, progress);
      },
      model_.nodeList.stopFields);
  // Whatever the run gave, the rows asked for show only it: a failed run empties them.
  for (std::size_t i = 0; i < rows.size(); ++i)
    ShowFieldCells(rows[i], i < run.nodes.size()
                                ? run.nodes[i].cells
                                : std::vector<FieldCell>(names.size(), {"", run.error}));
  if (!run.error.empty()) return Failed(run.error);
  // Counts the rows asked for, not the whole list: with five nodes listed, two asked for and one
  // passed, the status reads "5 nodes; fields read on 1 of 2".
  const auto read = std::ranges::count_if(run.nodes, &NodeFieldResult::Passed);
  listStatus_->setText(QString("%1 nodes; fields read on %2 of %3%4")
                           .arg(rows_.size())
                           .arg(read)
                           .arg(rows.size())
                           .arg(run.stopped ? ", stopped" : "") +
                       alarmSummary_);
  // One node that did not pass, or a stop, makes this false, and neither case sets ListError()
  // here.
  return read == static_cast<long>(rows.size()) && !run.stopped;
}

std::unique_ptr<FieldPicker> HostWindow::MakeFieldPicker() {
  if (!HaveFieldList()) return nullptr;
  std::vector<std::string> shown;
  for (const FieldColumn& f : shown_) shown.push_back(f.name);
  return std::make_unique<FieldPicker>(fields_, shown, this);
}

std::unique_ptr<SetFieldDialog> HostWindow::MakeSetField() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) {
    Failed("select the nodes to set first");
    return nullptr;
  }
  if (!HaveFieldList()) return nullptr;
  QStringList titles;
  std::vector<NodeRow> nodes;
  // titles and nodes grow in step, so one position in the dialog stands for the same node in both.
  for (int r : rows) {
    titles << TitleOf(r);
    nodes.push_back(rows_[static_cast<std::size_t>(r)]);
  }
  // Holds its own copy of nodes, so it does not depend on the selection staying as it was. The
  // numbers in which are positions in that copy, not table rows: with rows 2 and 5 selected, 1
  // means row 5.
  auto run = [this, nodes](const std::vector<int>& which, const std::string& assignment,
                           bool asShown, bool dryRun) {
    std::vector<NodeRow> chosen;
    for (int i : which) chosen.push_back(nodes[static_cast<std::size_t>(i)]);
    FieldRunResult result;
    RunWithProgress(
        QString(dryRun ? "Dry run on %1 node%2..." : "Writing %1 node%2...")
            .arg(chosen.size())
            .arg(chosen.size() == 1 ? "" : "s"),
        [&](const NodeProgress& progress) {
          result = model_.nodeList.setFields(chosen, {assignment}, asShown, dryRun, progress);
        },
        model_.nodeList.stopFields);
    return result;
  };
  return std::make_unique<SetFieldDialog>(fields_, titles, run, this);
}

void HostWindow::AskFieldColumns() {
  const std::unique_ptr<FieldPicker> picker = MakeFieldPicker();
  if (!picker || picker->exec() != QDialog::Accepted) return;
  const std::vector<std::string> chosen = picker->Chosen();
  QStringList names;
  for (const std::string& name : chosen) names << QString::fromStdString(name);
  // Saved before the columns are read, so the choice is remembered even if the read fails or is
  // cancelled.
  QSettings settings(SettingsPath(), QSettings::IniFormat);
  settings.setValue("fields", names);
  ShowFieldColumns(chosen);
}

void HostWindow::AskSetField() {
  // Taken before the dialog opens, so the rows read back are those selected at the start. They
  // cannot be empty once a dialog exists, which matters because RefreshFields takes an empty list
  // to mean every row.
  const std::vector<int> rows = SelectedRows();
  const std::unique_ptr<SetFieldDialog> dialog = MakeSetField();
  if (!dialog) {
    QMessageBox::information(this, "Set field", ListError());
    return;
  }
  dialog->exec();
  // What was written is read back into the columns, as get reads it.
  if (dialog->Wrote()) RefreshFields(rows);
}

}  // namespace kz3qt

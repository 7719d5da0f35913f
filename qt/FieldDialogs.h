#pragma once
// The node list's fields by name: the picker of the fields shown as columns, and Set field on the
// selected nodes, which shows what each node would change before anything is written.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "host/fleet/NodeListModel.h"

namespace kz3qt {

// "HVAC setpt\nHeating: Occupied (°C)": a column heading, the page above the label and unit.
QString FieldHeading(const FieldColumn& field);
// "Heating: Occupied (°C)" or the name alone: as the field lists show it.
QString FieldTitle(const FieldColumn& field);

// The fields to show as columns: every field of the sheet, a check box each, those shown now
// checked; a filter narrows the list.
class FieldPicker : public QDialog {
 public:
  FieldPicker(const std::vector<FieldColumn>& fields, const std::vector<std::string>& shown,
              QWidget* parent);
  // The full names checked, in the sheet's order.
  std::vector<std::string> Chosen() const;
  void SetFilter(const QString& text) { filter_->setText(text); }
  void Check(const std::string& name, bool on);

 private:
  QLineEdit* filter_;
  QListWidget* list_;
};

// Set field: a field, a value, and whether values the page shows otherwise are written as shown.
// Dry run shows each node's change (or why not) before Write is offered; Write then shows each
// node's verdict; only the nodes whose dry run passed are written. run does the work on the nodes
// given (indices into nodes), under the window's progress, cancellable.
class SetFieldDialog : public QDialog {
 public:
  using Run = std::function<FieldRunResult(
      const std::vector<int>& nodes, const std::string& assignment, bool asShown, bool dryRun)>;
  SetFieldDialog(const std::vector<FieldColumn>& fields, const QStringList& nodes, Run run,
                 QWidget* parent);

  // What the buttons do; false when the run was refused or stopped, or some node did not pass.
  void Choose(const QString& field, const QString& value, bool asShown);
  bool DryRun();
  bool Write();
  bool CanWrite() const { return write_->isEnabled(); }
  // Whether a write ran (the window then reads its columns again).
  bool Wrote() const { return wrote_; }
  QTableWidget* Results() const { return results_; }
  QString Message() const { return message_->text(); }

 private:
  std::string Assignment() const;
  QString WithoutField(const QString& line) const;
  bool Show(const FieldRunResult& run, const std::vector<int>& rows, bool dryRun);
  void Edited();

  std::vector<FieldColumn> fields_;
  QStringList nodes_;
  Run run_;
  QComboBox* field_;
  QLineEdit* value_;
  QCheckBox* asShown_;
  QPushButton* dryRun_;
  QPushButton* write_;
  QLabel* message_;
  QTableWidget* results_;
  bool wrote_ = false;
  std::vector<int> passed_;  // the nodes whose last dry run passed
};

}  // namespace kz3qt

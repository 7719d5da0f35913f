/*
 * Two dialogs over the same list of fields: one ticks the fields to show as columns, the other
 * sets one field on several nodes. Setting takes two steps along one path: the inputs become a
 * name=value assignment, run_ gets it with the node indices, and Show turns the answer into table
 * rows and a message. passed_ carries the nodes that passed the dry run over to the write. An edit
 * or a new run turns Write off; it comes back after a dry run that was not stopped and in which
 * some node passed.
 */
#include "qt/FieldDialogs.h"

#include <QCompleter>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>

namespace kz3qt {

namespace {

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

QString WithUnit(const QString& text, const FieldColumn& field) {
  return field.unit.empty() ? text : text + " (" + Text(field.unit) + ")";
}

// A run's words without the program's name before them: the dialog says whose they are.
QString PeoplesWords(const std::string& text) {
  QString message = Text(text);
  const QString program = "kz3-host: ";
  if (message.startsWith(program)) message.remove(0, program.size());
  return message;
}

}  // namespace

// Breaks at the first ": " alone, so that a label with a colon of its own stays whole: "A: B: C"
// gives "A" above "B: C". A name without ": " stays on one line.
QString FieldHeading(const FieldColumn& field) {
  const QString name = Text(field.name);
  const qsizetype colon = name.indexOf(": ");
  if (colon < 0) return WithUnit(name, field);
  return name.left(colon) + "\n" + WithUnit(name.mid(colon + 2), field);
}

QString FieldTitle(const FieldColumn& field) {
  return WithUnit(Text(field.name), field);
}

FieldPicker::FieldPicker(const std::vector<FieldColumn>& fields,
                         const std::vector<std::string>& shown, QWidget* parent)
    : QDialog(parent) {
  setObjectName("kz3-field-picker");
  setWindowTitle("Field columns");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Fields shown for every node, read as get reads them:", this));
  filter_ = new QLineEdit(this);
  filter_->setObjectName("kz3-field-filter");
  filter_->setPlaceholderText("Filter, e.g. setpoint");
  filter_->setClearButtonEnabled(true);
  layout->addWidget(filter_);
  list_ = new QListWidget(this);
  list_->setObjectName("kz3-field-list");
  for (const FieldColumn& field : fields) {
    auto* item = new QListWidgetItem(FieldTitle(field), list_);
    // The plain name travels with the item, since the text shown may end in the unit. Chosen and
    // Check go by this name, not by the text.
    item->setData(Qt::UserRole, Text(field.name));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    const bool on = std::ranges::find(shown, field.name) != shown.end();
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  layout->addWidget(list_);
  // Filtering hides rows but leaves their ticks alone, so a ticked field that is filtered out
  // still comes back from Chosen. An empty filter is contained in any text and shows the whole
  // list again.
  QObject::connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    for (int i = 0; i < list_->count(); ++i)
      list_->item(i)->setHidden(!list_->item(i)->text().contains(text, Qt::CaseInsensitive));
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(460, 520);
}

std::vector<std::string> FieldPicker::Chosen() const {
  std::vector<std::string> names;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->checkState() == Qt::Checked)
      names.push_back(list_->item(i)->data(Qt::UserRole).toString().toStdString());
  return names;
}

// Works on hidden rows too; a name that is not in the list changes nothing.
void FieldPicker::Check(const std::string& name, bool on) {
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(Qt::UserRole).toString().toStdString() == name)
      list_->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

SetFieldDialog::SetFieldDialog(const std::vector<FieldColumn>& fields, const QStringList& nodes,
                               Run run, QWidget* parent)
    : QDialog(parent), fields_(fields), nodes_(nodes), run_(std::move(run)) {
  setObjectName("kz3-set-field");
  setWindowTitle(
      QString("Set field \u2014 %1 node%2").arg(nodes.size()).arg(nodes.size() == 1 ? "" : "s"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  field_ = new QComboBox(this);
  field_->setObjectName("kz3-set-field-name");
  for (const FieldColumn& field : fields) field_->addItem(FieldTitle(field), Text(field.name));
  // Typing a part of a name finds it, as the command line's short forms do.
  field_->setEditable(true);
  field_->setInsertPolicy(QComboBox::NoInsert);
  // A combo box has a completer only once it is editable, so these two calls must stay after
  // setEditable(true).
  field_->completer()->setFilterMode(Qt::MatchContains);
  field_->completer()->setCompletionMode(QCompleter::PopupCompletion);
  field_->setMinimumContentsLength(36);
  value_ = new QLineEdit(this);
  value_->setObjectName("kz3-set-field-value");
  value_->setPlaceholderText("as typed into the page, or a radio button's text");
  asShown_ = new QCheckBox(
      "Write values as the page would show them (22.5 on a whole-degree field as 22.0)", this);
  asShown_->setObjectName("kz3-set-field-as-shown");
  form->addRow("Field:", field_);
  form->addRow("Value:", value_);
  form->addRow("", asShown_);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  dryRun_ = new QPushButton("&Dry run", this);
  dryRun_->setObjectName("kz3-set-field-dry-run");
  // Enter in the value line thus starts a dry run, not a write.
  dryRun_->setDefault(true);
  write_ = new QPushButton("&Write", this);
  write_->setObjectName("kz3-set-field-write");
  write_->setEnabled(false);
  auto* close = new QPushButton("Close", this);
  buttons->addWidget(dryRun_);
  buttons->addWidget(write_);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  QObject::connect(dryRun_, &QPushButton::clicked, this, [this] { DryRun(); });
  QObject::connect(write_, &QPushButton::clicked, this, [this] { Write(); });
  QObject::connect(close, &QPushButton::clicked, this, &QDialog::reject);

  message_ = new QLabel(
      "Dry run shows what each node would change; nothing is written until Write.", this);
  message_->setObjectName("kz3-set-field-message");
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(message_);
  // Row r stands for nodes_[r]: the row numbers used in DryRun, Write and Show are also the node
  // indices given to run_.
  results_ = new QTableWidget(static_cast<int>(nodes.size()), 3, this);
  results_->setObjectName("kz3-set-field-results");
  // The change before the verdict: a long reason (an unreachable node's) is cut at the right,
  // whole in its tooltip.
  results_->setHorizontalHeaderLabels({"Node", "Change", "Result"});
  results_->verticalHeader()->hide();
  results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  results_->setWordWrap(false);
  for (int r = 0; r < results_->rowCount(); ++r)
    results_->setItem(r, 0, new QTableWidgetItem(nodes[r]));
  results_->resizeColumnsToContents();
  results_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(results_, 1);

  // All three inputs go into the run, so a change in any of them must withdraw Write. A further
  // input would need the same connection.
  QObject::connect(field_, &QComboBox::currentTextChanged, this, [this] { Edited(); });
  QObject::connect(value_, &QLineEdit::textChanged, this, [this] { Edited(); });
  QObject::connect(asShown_, &QCheckBox::toggled, this, [this] { Edited(); });
  resize(720, 420);
}

// Goes through the widgets, so a value that differs sends the same signals as typing and turns
// Write off until the next dry run.
void SetFieldDialog::Choose(const QString& field, const QString& value, bool asShown) {
  field_->setCurrentText(field);
  value_->setText(value);
  asShown_->setChecked(asShown);
}

// Cuts the title and the two characters after it. With the title "A (°C)", six characters long, "A
// (°C): x" is cut at 8 and leaves "x"; a line that starts with no known title stays whole.
QString SetFieldDialog::WithoutField(const QString& line) const {
  // Every line of a one-field set names that field: the column shows what changes.
  for (const FieldColumn& field : fields_)
    if (line.startsWith(FieldTitle(field) + ": ")) return line.mid(FieldTitle(field).size() + 2);
  return line;
}

std::string SetFieldDialog::Assignment() const {
  // A listed field by its full name; anything typed goes to set as typed, which finds it or
  // says why not.
  const int index = field_->findText(field_->currentText());
  // The list shows titles with units, while the item's data holds the bare name: picking "Heating:
  // Occupied (°C)" and typing 21 gives "Heating: Occupied=21". The value is passed on untrimmed.
  const QString name = index >= 0 ? field_->itemData(index).toString() : field_->currentText();
  return (name.trimmed() + "=" + value_->text()).toStdString();
}

void SetFieldDialog::Edited() {
  // A write goes only after a dry run of exactly what is in the dialog.
  write_->setEnabled(false);
}

bool SetFieldDialog::DryRun() {
  write_->setEnabled(false);
  if (value_->text().isEmpty()) {
    message_->setText("Type the value to set.");
    return false;
  }
  // A dry run takes in every node, also those that failed the one before: three nodes give 0, 1,
  // 2.
  std::vector<int> all(static_cast<std::size_t>(nodes_.size()));
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  return Show(run_(all, Assignment(), asShown_->isChecked(), true), all, true);
}

bool SetFieldDialog::Write() {
  // Write can be called without the button, so the button's state is tested here as well. Turning
  // it off next means that one dry run allows one write.
  if (!write_->isEnabled()) return false;
  write_->setEnabled(false);
  // Set before the run, so that a write that is refused or stopped halfway counts too.
  wrote_ = true;
  // A copy, because Show clears and refills passed_ while it is still reading rows.
  const std::vector<int> rows = passed_;
  return Show(run_(rows, Assignment(), asShown_->isChecked(), false), rows, false);
}

// run.nodes[i] is the result for table row rows[i]: with rows {0, 2}, the second result goes to
// row 2. Rows are blanked first, so that nothing from an earlier run is left beside the new
// results.
bool SetFieldDialog::Show(const FieldRunResult& run, const std::vector<int>& rows, bool dryRun) {
  for (int r = 0; r < results_->rowCount(); ++r) {
    const bool ran = std::ranges::find(rows, r) != rows.end();
    // A node left out of the write did not pass its dry run: it is not touched.
    results_->setItem(r, 1, new QTableWidgetItem());
    results_->setItem(r, 2,
                      new QTableWidgetItem(ran ? "" : "not written (its dry run did not pass)"));
  }
  // Cleared before the error is looked at, so that a refused run leaves no node from an earlier
  // one to be written.
  passed_.clear();
  if (!run.error.empty()) {
    message_->setText((dryRun ? "Refused, nothing written:\n" : "Not written:\n") +
                      PeoplesWords(run.error));
    return false;
  }
  // Ends at the shorter of the two: a run may bring back fewer results than rows asked for, and
  // the rows left over stay blank.
  for (std::size_t i = 0; i < run.nodes.size() && i < rows.size(); ++i) {
    const NodeFieldResult& node = run.nodes[i];
    const int r = rows[i];
    if (node.Passed()) passed_.push_back(r);
    QString result = Text(node.result);
    if (!node.Passed() && !node.message.empty()) result += ": " + PeoplesWords(node.message);
    auto* verdict = new QTableWidgetItem(result);
    verdict->setToolTip(result);
    if (!node.Passed()) verdict->setForeground(QColor(0xB0, 0x00, 0x20));
    results_->setItem(r, 2, verdict);
    QStringList changes, whole;
    for (const std::string& line : node.changes) {
      whole << Text(line);
      changes << WithoutField(Text(line));
    }
    auto* change = new QTableWidgetItem(changes.join("; "));
    change->setToolTip(whole.join('\n'));
    results_->setItem(r, 1, change);
  }
  results_->resizeColumnToContents(0);
  results_->resizeColumnToContents(1);
  const int passed = static_cast<int>(passed_.size());
  // Counted from the rows asked for, not from the results: a run over 5 nodes that ended after 2
  // good ones says "2 of 5".
  const int total = static_cast<int>(rows.size());
  QString text;
  if (dryRun)
    text = QString("Dry run, nothing written: %1 of %2 nodes can be set.").arg(passed).arg(total);
  else
    text = QString("Written: %1 of %2 nodes set and read back.").arg(passed).arg(total);
  if (run.stopped) text = "Stopped before every node was done. " + text;
  if (dryRun && passed > 0 && passed < total && !run.stopped) text += " Write sets only those.";
  message_->setText(text);
  // One passing node is enough to offer Write, while the return value asks for all: a full dry run
  // with 3 of 5 passed enables Write and still returns false. After a write the button stays off.
  write_->setEnabled(dryRun && passed > 0 && !run.stopped);
  return passed == total && !run.stopped;
}

}  // namespace kz3qt

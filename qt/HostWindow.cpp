/*
 * Builds the host's main window from a HostWindowModel and turns menu, button and table actions
 * into calls of the model's functions; those left empty mostly leave their menu entry or panel
 * out. An action first asks for the selected row: -1 means the window's own node, otherwise the
 * row's url goes to the model to reach that node. Loading or scanning a list runs on a worker
 * thread behind a progress dialog, while running_ keeps a second sheet or trend from starting
 * during the first. Failed calls are counted per sheet or taken from the model, and a timer keeps
 * the status line up to date.
 */
#include "qt/HostWindow.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <thread>

#include "qt/QtBackend.h"

namespace kz3qt {

namespace {

// Where the control is embedded: it draws itself here through the host.
class ControlSite : public QWidget {
 public:
  // Keeps a reference to the model, which must outlive the widget; open is what a double-click
  // runs.
  ControlSite(HostWindowModel& model, std::function<void()> open, QWidget* parent)
      : QWidget(parent), model_(model), open_(std::move(open)) {
    setObjectName("kz3-control-site");
    setFixedSize(64, 64);
    setToolTip("Double-click for the node's properties");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The control draws into a memory bitmap that is then copied to the widget. Without a draw
    // function, or when it returns false, the site stays white inside its frame.
    if (model_.drawControl) {
      const Pixel background = 0x00FFFFFF;
      Bitmap picture(width(), height(), background);
      DeviceContext dc(DeviceContext::Kind::Memory);
      HBITMAP previous = dc.Select(&picture);
      const bool drew = model_.drawControl(&dc, RECT{0, 0, width(), height()});
      dc.Select(previous);
      if (drew) {
        QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
        // Format_RGB32 wants 0xFF in the top byte, where the background has 0: white goes in as
        // 0x00FFFFFF and comes out as 0xFFFFFFFF.
        for (int y = 0; y < picture.Height(); ++y)
          for (int x = 0; x < picture.Width(); ++x)
            image.setPixel(x, y, 0xFF000000u | picture.GetPixel(x, y));
        painter.drawImage(0, 0, image);
      }
    }
    painter.setPen(palette().color(QPalette::Mid));
    // drawRect with a one-pixel pen covers one pixel more than the given width and height. On the
    // 64-pixel site a width of 63 puts the right edge at x = 63, the last pixel that shows.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  void mouseDoubleClickEvent(QMouseEvent*) override { open_(); }

 private:
  HostWindowModel& model_;
  std::function<void()> open_;
};

}  // namespace

namespace {
const char kDash[] = " \u2014 ";
}  // namespace

HostWindow::HostWindow(HostWindowModel& model) : model_(model) {
  setWindowTitle("kz3-host: " + TitleOf(-1));

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* node = new QGroupBox("Node", central);
  auto* form = new QFormLayout(node);
  // Returns the value label so that a row that changes later can be kept, as link_ is; the other
  // rows are written once.
  auto addRow = [&](const char* label, const std::string& text, const char* name) {
    auto* value = new QLabel(QString::fromStdString(text), node);
    value->setObjectName(name);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, value);
    return value;
  };
  addRow("Name:", model.nodeName, "kz3-node-name");
  if (!model.nodeUrl.empty()) addRow("Node:", model.nodeUrl, "kz3-node-url");
  if (model.linkState) link_ = addRow("Link:", model.linkState(), "kz3-link-state");
  addRow("Program ID:", model.programId, "kz3-program-id");
  if (!model.module.empty()) addRow("Plug-in:", model.module, "kz3-module");
  layout->addWidget(node);

  auto* row = new QHBoxLayout;
  site_ = new ControlSite(
      model, [this] { RunProperties(); }, central);
  row->addWidget(site_, 0, Qt::AlignTop);
  auto* buttons = new QVBoxLayout;
  auto* properties = new QPushButton("&Properties...", central);
  properties->setObjectName("kz3-properties");
  QObject::connect(properties, &QPushButton::clicked, this, [this] { RunProperties(); });
  auto* about = new QPushButton("&About...", central);
  about->setObjectName("kz3-about");
  QObject::connect(about, &QPushButton::clicked, this, [this] { RunAbout(); });
  buttons->addWidget(properties);
  buttons->addWidget(about);
  buttons->addStretch();
  row->addLayout(buttons);
  row->addStretch();
  layout->addLayout(row);
  layout->addStretch();
  // table_ and listStatus_ are made in MakeListPanel, thus only when the model can load lists.
  // Code reached without a list must allow for a missing table, as SelectedRow does.
  if (model.nodeList.loadList) {
    auto* both = new QWidget(this);
    auto* columns = new QHBoxLayout(both);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(central, 0);
    columns->addWidget(MakeListPanel(both), 1);
    setCentralWidget(both);
  } else {
    setCentralWidget(central);
  }
  QMenu* file = menuBar()->addMenu("&File");
  if (model.nodeList.loadList) {
    file->addAction("&Open node list...", QKeySequence::Open, this, [this] { AskListFile(); });
    file->addAction("&Scan...", this, [this] { AskScan(); });
    file->addSeparator();
  }
  if (model.history.activeAlarms) {
    file->addAction("Open &history...", this, [this] { AskHistoryFile(); });
    file->addSeparator();
  }
  file->addAction("&Quit", QKeySequence::Quit, this, [this] { close(); });

  QMenu* menu = menuBar()->addMenu("&Node");
  menu->addAction("&Properties...", QKeySequence(Qt::CTRL | Qt::Key_P), this,
                  [this] { RunProperties(); });
  menu->addAction("&About KZ3 Control...", this, [this] { RunAbout(); });
  menu->addSeparator();
  if (model.snapshot.save) {
    menu->addAction("&Save snapshot...", this, [this] { AskSaveSnapshot(); });
    menu->addAction("&Restore snapshot...", this, [this] { AskRestoreSnapshot(); });
    menu->addAction("&Compare with snapshot...", this, [this] { AskCompareWithSnapshot(); });
    menu->addSeparator();
  }
  if (model.trend.run) {
    menu->addAction("&Trend...", this, [this] { OpenTrend(); });
  }
  if (model.history.samples) {
    menu->addAction("Trend from &history...", this, [this] { OpenHistoryTrend(); });
  }
  if (model.nodeList.setFields) {
    menu->addSeparator();
    menu->addAction("Set &field on the selected nodes...", this, [this] { AskSetField(); });
  }

  status_ = new QLabel(this);
  status_->setObjectName("kz3-status");
  statusBar()->addWidget(status_, 1);
  RefreshStatus();
  // The plug-in reports nothing itself; live refreshes fail quietly, so look now and then.
  refresh_.setInterval(500);
  QObject::connect(&refresh_, &QTimer::timeout, this, [this] { RefreshStatus(); });
  refresh_.start();
  StartAlarmsTimer();
  resize(sizeHint().expandedTo(QSize(380, 0)));

  // The history given, else the one opened last time.
  if (model.history.activeAlarms) {
    QString history = QString::fromStdString(model.historyPath);
    if (history.isEmpty()) {
      history = QSettings(SettingsPath(), QSettings::IniFormat).value("history").toString();
      if (!QFileInfo::exists(history)) history.clear();
    }
    if (!history.isEmpty()) OpenHistory(history);
  }
  if (model.nodeList.loadList) {
    QSettings settings(SettingsPath(), QSettings::IniFormat);
    const QString last = settings.value("list").toString();
    const QStringList fields = settings.value("fields").toStringList();
    if (!last.isEmpty() && QFileInfo::exists(last)) {
      // The columns first: the list's rows are then read once with them.
      if (!fields.isEmpty() && model.nodeList.listFields) {
        std::vector<std::string> names;
        for (const QString& name : fields) names.push_back(name.toStdString());
        ShowFieldColumns(names);
      }
      OpenList(last);
    }
  }
}

// One INI file for what the window remembers between runs: the last list, its field columns and
// the history. Readers and writers must use the same key names.
QString HostWindow::SettingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/kz3/host.ini";
}

// Makes the panel with no rows and just the fixed columns; ShowRows fills it. The alarms column
// starts hidden, and columns for fields come after the fixed ones, from kFirstFieldColumn on.
QWidget* HostWindow::MakeListPanel(QWidget* parent) {
  auto* box = new QGroupBox("Nodes", parent);
  auto* layout = new QVBoxLayout(box);
  table_ = new QTableWidget(0, kFirstFieldColumn, box);
  table_->setObjectName("kz3-node-table");
  table_->setHorizontalHeaderLabels(
      {"Label", "Gateway", "Unit", "Name", "Program ID", "Reachable", "Alarms"});
  table_->setColumnHidden(kAlarmsColumn, true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several rows for Set field; Properties and the Node menu take the first.
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  QObject::connect(table_, &QTableWidget::cellDoubleClicked, this,
                   [this](int row, int) { OpenNode(row); });
  layout->addWidget(table_);
  listStatus_ = new QLabel("No node list open", box);
  listStatus_->setObjectName("kz3-list-status");
  layout->addWidget(listStatus_);
  auto* buttons = new QHBoxLayout;
  auto addButton = [&](const char* text, const char* name, std::function<void()> action) {
    auto* button = new QPushButton(text, box);
    button->setObjectName(name);
    QObject::connect(button, &QPushButton::clicked, this, std::move(action));
    buttons->addWidget(button);
  };
  addButton("Open list...", "kz3-open-list", [this] { AskListFile(); });
  addButton("Scan...", "kz3-scan", [this] { AskScan(); });
  buttons->addStretch();
  if (model_.nodeList.listFields) {
    addButton("Columns...", "kz3-field-columns", [this] { AskFieldColumns(); });
    addButton("Read again", "kz3-refresh-fields", [this] { RefreshFields(); });
    addButton("Set field...", "kz3-set-field-button", [this] { AskSetField(); });
  }
  layout->addLayout(buttons);
  box->setMinimumWidth(520);
  return box;
}

// Returns false so that a caller can show the reason and leave in one statement. ShowListSummary
// writes to the same label, so a summary must come before this call, not after it.
bool HostWindow::Failed(const std::string& why) {
  listError_ = QString::fromStdString(why);
  listStatus_->setText(listError_);
  return false;
}

// Runs work on a thread of its own and returns when it has ended, while a nested event loop keeps
// the windows alive. The worker reports through atomics and the poll alone moves the dialog, so
// work must not touch widgets. cancel is called on this thread while work still runs, so it must
// suit that; without it there is no Cancel button.
void HostWindow::RunWithProgress(const QString& title,
                                 const std::function<void(const NodeProgress&)>& work,
                                 const std::function<void()>& cancel) {
  std::atomic<int> done{0};
  std::atomic<int> total{0};
  std::atomic<bool> finished{false};
  QProgressDialog progress(title, cancel ? "Cancel" : QString(), 0, 0, this);
  progress.setObjectName("kz3-progress");
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  bool stopping = false;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    // Cancel hides the dialog; it stays up, without the button, until the work has ended.
    if (cancel && progress.wasCanceled() && !stopping) {
      stopping = true;
      cancel();
      progress.setCancelButtonText(QString());
      progress.setLabelText(title + "\nStopping...");
      progress.show();
    }
    // Until work reports a total, both ends of the range are 0, which Qt shows as a busy bar
    // rather than a percentage.
    progress.setMaximum(total);
    progress.setValue(done);
    if (finished) loop.quit();
  });
  // Declared last, so that it is destroyed first: a jthread joins in its destructor, before the
  // atomics its lambda refers to are gone. After the join the caller can read what work stored in
  // the caller's own variables.
  std::jthread worker([&] {
    work([&](int d, int t) {
      total = t;
      done = d;
    });
    finished = true;
  });
  poll.start(50);
  loop.exec();
}

// Replaces the whole list. rows_ and the table must stay in step, since a table row is used as the
// index into rows_ everywhere else.
void HostWindow::ShowRows(const std::vector<NodeRow>& rows) {
  rows_ = rows;
  table_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < table_->rowCount(); ++r) {
    const NodeRow& node = rows_[static_cast<std::size_t>(r)];
    // Indexed by column number, from Label at 0 to Reachable at 5. A column put in between has to
    // be added to the header labels and the column constants as well.
    const QString cells[] = {QString::fromStdString(node.label),
                             QString::fromStdString(node.gateway),
                             QString::number(node.unit),
                             QString::fromStdString(node.name),
                             QString::fromStdString(node.programId),
                             node.reachable ? "yes" : "no"};
    for (int c = 0; c <= kReachableColumn; ++c)
      table_->setItem(r, c, new QTableWidgetItem(cells[c]));
    table_->setItem(r, kAlarmsColumn, new QTableWidgetItem());
  }
  ShowFieldHeadings();
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  // Row -1 changes no node; the call just rewrites the summary for the new rows.
  ShowReachable(-1, false);
  RefreshAlarms();
  // Values of field columns are read from the nodes, so this is skipped while no such column is
  // shown.
  if (!shown_.empty()) RefreshFields();
}

// Updates the stored row and its cell together, then the count. A row outside the list is ignored,
// but the summary is still written.
void HostWindow::ShowReachable(int row, bool reachable) {
  if (row >= 0 && row < static_cast<int>(rows_.size())) {
    rows_[static_cast<std::size_t>(row)].reachable = reachable;
    if (QTableWidgetItem* cell = table_->item(row, kReachableColumn))
      cell->setText(reachable ? "yes" : "no");
  }
  ShowListSummary();
}

void HostWindow::ShowListSummary() {
  const auto count =
      std::count_if(rows_.begin(), rows_.end(), [](const NodeRow& node) { return node.reachable; });
  listStatus_->setText(QString("%1 nodes, %2 reachable").arg(rows_.size()).arg(count) +
                       alarmSummary_);
}

// -1 when there is no table, no selection or no stored node for the row. TitleOf, OnSelectedNode
// and RunProperties take -1 as the window's own node, so the menus work without a list too.
int HostWindow::SelectedRow() const {
  if (!table_ || table_->selectionModel()->selectedRows().isEmpty()) return -1;
  const int row = table_->selectionModel()->selectedRows().front().row();
  return row < static_cast<int>(rows_.size()) ? row : -1;
}

// Label "Hall", name "N1" and url "U" give "Hall N1 (U)"; with label and name empty it is "(U)",
// with no space before it. A row that is not negative must be a valid index: it is not checked
// here.
QString HostWindow::TitleOf(int row) const {
  auto withUrl = [](QString title, const std::string& url) {
    if (url.empty()) return title;
    return (title.isEmpty() ? QString() : title + " ") + "(" + QString::fromStdString(url) + ")";
  };
  if (row < 0) return withUrl(QString::fromStdString(model_.nodeName), model_.nodeUrl);
  const NodeRow& node = rows_[static_cast<std::size_t>(row)];
  QStringList words;
  for (const std::string* word : {&node.label, &node.name})
    if (!word->empty()) words << QString::fromStdString(*word);
  return withUrl(words.join(' '), node.url);
}

QString HostWindow::SelectedNodeTitle() const {
  return TitleOf(SelectedRow());
}

// Hands act the snapshot and trend models of the node in question. The text returned is why the
// node could not be used, empty when nothing was wrong. Callers fill their own locals in act and
// read them right after, so act must have run before this returns.
std::string HostWindow::OnSelectedNode(
    const std::function<void(SnapshotModel&, TrendModel&)>& act) {
  const int row = SelectedRow();
  if (row < 0 || !model_.onNode) {
    act(model_.snapshot, model_.trend);
    return {};
  }
  return model_.onNode(rows_[static_cast<std::size_t>(row)].url, act);
}

// Called for the host calls of a sheet opened from the list. A failed status and a silent node are
// separate things: a call with status -1 that was answered adds to the failures but leaves the
// node reachable. The table is touched only when reachability changes.
void HostWindow::Watched(int row, const FailedHostCall& call, bool answered) {
  if (call.status != 0) {
    ++sheetFailures_.count;
    sheetFailures_.last = call;
  }
  if (row < static_cast<int>(rows_.size()) &&
      rows_[static_cast<std::size_t>(row)].reachable != answered)
    ShowReachable(row, answered);
  RefreshStatus();
}

// On an error the old rows and the remembered path stay as they were. rows and error are filled on
// the worker thread and read once RunWithProgress has joined it.
bool HostWindow::OpenList(const QString& path) {
  std::string error;
  std::vector<NodeRow> rows;
  RunWithProgress("Asking the nodes of the list...", [&](const NodeProgress& progress) {
    rows = model_.nodeList.loadList(path.toStdString(), progress, error);
  });
  if (!error.empty()) return Failed(error);
  ShowRows(rows);
  listError_.clear();
  QSettings settings(SettingsPath(), QSettings::IniFormat);
  // Stored as an absolute path, so that a later start from another directory still finds the list.
  settings.setValue("list", QFileInfo(path).absoluteFilePath());
  settings.setValue("registry", QString::fromStdString(model_.nodeList.registry));
  settings.sync();
  return true;
}

// Works like OpenList but stores nothing: the next start opens the last list file again, not the
// scan.
bool HostWindow::Scan(const QString& server, int first, int last) {
  std::string error;
  std::vector<NodeRow> rows;
  RunWithProgress("Scanning " + server + "...", [&](const NodeProgress& progress) {
    rows = model_.nodeList.scan(server.toStdString(), first, last, progress, error);
  });
  if (!error.empty()) return Failed(error);
  ShowRows(rows);
  listError_.clear();
  return true;
}

// Opens one node's sheet and refuses while another sheet or trend is open. The failure count
// starts at zero for each sheet. sheetNode_ stays set afterwards, so the status line goes on
// showing this node's failures until Run clears it or another node is opened.
bool HostWindow::OpenNode(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || running_) return false;
  running_ = true;
  sheetFailures_ = {};
  sheetNode_ = TitleOf(row);
  QtBackend* backend = CurrentQtBackend();
  if (backend) backend->SetNode(sheetNode_);
  RefreshStatus();
  const std::string why = model_.nodeList.openNode(
      rows_[static_cast<std::size_t>(row)].url,
      [this, row](const FailedHostCall& call, bool answered) { Watched(row, call, answered); });
  if (backend) backend->SetNode({});
  running_ = false;
  RefreshStatus();
  if (!why.empty()) {
    // A node that does not answer is not reachable, whatever the list said.
    ShowReachable(row, false);
    return Failed(why);
  }
  listError_.clear();
  // The sheet may have changed a field shown: its row is read again.
  if (!shown_.empty()) RefreshFields({row});
  return true;
}

void HostWindow::AskListFile() {
  const QString path = QFileDialog::getOpenFileName(this, "Open node list", QString(),
                                                    "Node lists (*.txt *.list);;All files (*)");
  if (!path.isEmpty()) OpenList(path);
}

void HostWindow::AskScan() {
  QDialog dialog(this);
  dialog.setWindowTitle("Scan");
  auto* form = new QFormLayout(&dialog);
  auto* server = new QLineEdit("modbus://127.0.0.1:502", &dialog);
  auto* first = new QSpinBox(&dialog);
  auto* last = new QSpinBox(&dialog);
  // Modbus gives single devices the addresses 1 to 247. first needs no value of its own: setRange
  // lifts a spin box's initial 0 to the minimum, 1.
  first->setRange(1, 247);
  last->setRange(1, 247);
  last->setValue(247);
  form->addRow("Server:", server);
  form->addRow("First unit:", first);
  form->addRow("Last unit:", last);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() == QDialog::Accepted) Scan(server->text(), first->value(), last->value());
}

namespace {
const char kSnapshotFilter[] = "Snapshots (*.snap);;All files (*)";
}

// Only builds the box; the caller decides whether to exec it, so the outcome can also be looked at
// without a user. The unique_ptr deletes it before the window would, and Qt then takes it off the
// parent's children.
std::unique_ptr<QMessageBox> HostWindow::LinesBox(const QString& title,
                                                  const std::vector<std::string>& lines, bool ok) {
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  auto box = std::make_unique<QMessageBox>(ok ? QMessageBox::Information : QMessageBox::Warning,
                                           title + kDash + SelectedNodeTitle(), text.join('\n'),
                                           QMessageBox::Ok, this);
  // Lines may hold text from nodes or files, so "<" must show as typed and not be read as markup.
  box->setTextFormat(Qt::PlainText);
  return box;
}

std::unique_ptr<QMessageBox> HostWindow::SaveSnapshot(const QString& path) {
  SnapshotOutcome outcome;
  const std::string why = OnSelectedNode(
      [&](SnapshotModel& snapshot, TrendModel&) { outcome = snapshot.save(path.toStdString()); });
  // A node that could not be used replaces whatever outcome was there, so the box shows that one
  // reason as a failure.
  if (!why.empty()) outcome = {false, {why}};
  return LinesBox("Save snapshot", outcome.lines, outcome.ok);
}

// Asks for the changes without writing them: true makes restore a trial, and RestoreSnapshot
// passes false. The box becomes a question only when the trial went well and has lines to show;
// otherwise it keeps its OK button and nothing can be confirmed.
std::unique_ptr<QMessageBox> HostWindow::AskRestore(const QString& path) {
  SnapshotOutcome outcome;
  const std::string why = OnSelectedNode([&](SnapshotModel& snapshot, TrendModel&) {
    outcome = snapshot.restore(path.toStdString(), true);
  });
  if (!why.empty()) outcome = {false, {why}};
  const bool writes = outcome.ok && !outcome.lines.empty();
  if (outcome.ok && !writes)
    outcome.lines.push_back("The node already holds every setting of the snapshot.");
  auto box = LinesBox("Restore snapshot", outcome.lines, outcome.ok);
  if (writes) {
    box->setIcon(QMessageBox::Question);
    box->setInformativeText("Write these values to the node?");
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Enter alone thus does not write to the node.
    box->setDefaultButton(QMessageBox::No);
  }
  return box;
}

std::unique_ptr<QMessageBox> HostWindow::RestoreSnapshot(const QString& path) {
  SnapshotOutcome outcome;
  const std::string why = OnSelectedNode([&](SnapshotModel& snapshot, TrendModel&) {
    outcome = snapshot.restore(path.toStdString(), false);
  });
  if (!why.empty()) outcome = {false, {why}};
  // The write may have added failed calls and changed what the control draws, so both are brought
  // up to date before the box appears.
  RefreshStatus();
  site_->update();
  return LinesBox("Restore snapshot", outcome.lines, outcome.ok);
}

// An error and "No differences" come back as message boxes, which are dialogs as well, so the
// caller can exec the result whichever it is.
std::unique_ptr<QDialog> HostWindow::CompareWithSnapshot(const QString& path) {
  std::string error;
  std::vector<SnapshotDiffRow> rows;
  const std::string why = OnSelectedNode([&](SnapshotModel& snapshot, TrendModel&) {
    rows = snapshot.compare(path.toStdString(), error);
  });
  if (!why.empty()) error = why;
  if (!error.empty()) return LinesBox("Compare with snapshot", {error}, false);
  if (rows.empty()) return LinesBox("Compare with snapshot", {"No differences"}, true);
  auto dialog = std::make_unique<QDialog>(this);
  dialog->setWindowTitle("Compare with " + QFileInfo(path).fileName() + kDash +
                         SelectedNodeTitle());
  auto* layout = new QVBoxLayout(dialog.get());
  auto* table = new QTableWidget(static_cast<int>(rows.size()), 4, dialog.get());
  table->setObjectName("kz3-snapshot-diff");
  table->setHorizontalHeaderLabels({"Page", "Label", "Node", "Snapshot"});
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int r = 0; r < table->rowCount(); ++r) {
    const SnapshotDiffRow& row = rows[static_cast<std::size_t>(r)];
    int c = 0;
    for (const std::string* cell : {&row.page, &row.label, &row.nodeText, &row.snapshotText})
      table->setItem(r, c++, new QTableWidgetItem(QString::fromStdString(*cell)));
  }
  // Must come before the minimum size is set: the header's length is the sum of the column widths
  // as they are at that moment. The height counts 3 rows for 3 differences and 12 for 40.
  table->resizeColumnsToContents();
  table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(table);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog.get());
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
  layout->addWidget(buttons);
  // Wide enough for every column, tall enough for a dozen rows before it scrolls.
  table->setMinimumSize(
      table->horizontalHeader()->length() + 4,
      table->horizontalHeader()->height() +
          table->verticalHeader()->defaultSectionSize() * std::min(table->rowCount(), 12) + 4);
  return dialog;
}

void HostWindow::AskSaveSnapshot() {
  const QString path =
      QFileDialog::getSaveFileName(this, "Save snapshot", QString(), kSnapshotFilter);
  if (!path.isEmpty()) SaveSnapshot(path)->exec();
}

void HostWindow::AskRestoreSnapshot() {
  const QString path =
      QFileDialog::getOpenFileName(this, "Restore snapshot", QString(), kSnapshotFilter);
  if (path.isEmpty()) return;
  // A box with just an OK button never returns Yes, so a failed trial or an unchanged node ends
  // here without a write.
  if (AskRestore(path)->exec() == QMessageBox::Yes) RestoreSnapshot(path)->exec();
}

void HostWindow::AskCompareWithSnapshot() {
  const QString path =
      QFileDialog::getOpenFileName(this, "Compare with snapshot", QString(), kSnapshotFilter);
  if (!path.isEmpty()) CompareWithSnapshot(path)->exec();
}

// Runs an action of the window's own node; an empty action, or one asked for while another runs,
// does nothing. sheetNode_ is cleared before the first RefreshStatus so that the line already
// shows this node's calls while the action's windows are open.
void HostWindow::Run(const std::function<void()>& action) {
  if (running_ || !action) return;
  running_ = true;
  // The windows it shows are of this window's own node.
  sheetNode_.clear();
  QtBackend* backend = CurrentQtBackend();
  if (backend) backend->SetNode(TitleOf(-1));
  RefreshStatus();
  action();
  if (backend) backend->SetNode({});
  running_ = false;
  RefreshStatus();
  // The action may have changed what the control shows, so it is drawn again.
  site_->update();
}

// The trend window lives inside the callback of trend.run, since it works on the feed passed
// there, and is gone when run returns. With drive given, the window is handed over instead of
// being run, so a caller can work it without a user.
void HostWindow::OpenTrend(const std::function<void(TrendWindow&)>& drive) {
  if (running_) return;
  std::string why;
  const QString node = SelectedNodeTitle();
  running_ = true;
  const std::string cannot = OnSelectedNode([&](SnapshotModel&, TrendModel& trend) {
    why = trend.run([&](TrendFeed& feed) {
      TrendWindow window(feed, this);
      // The node's title is added only when the window does not name it already.
      if (!window.windowTitle().contains(node))
        window.setWindowTitle(window.windowTitle() + kDash + node);
      if (drive) {
        drive(window);
        return;
      }
      window.exec();
    });
  });
  running_ = false;
  // When the node could not be used, that reason takes the place of the trend's own.
  if (!cannot.empty()) why = cannot;
  if (!why.empty()) QMessageBox::warning(this, "Trend", QString::fromStdString(why));
}

void HostWindow::RunProperties() {
  if (const int row = SelectedRow(); row >= 0)
    OpenNode(row);
  else
    Run(model_.runProperties);
}
void HostWindow::RunAbout() {
  Run(model_.runAbout);
}

void HostWindow::RefreshStatus() {
  // The calls of the sheet last opened from the list, or else of this window's own node.
  const HostCallFailures failures = !sheetNode_.isEmpty() ? sheetFailures_
                                    : model_.failures     ? model_.failures()
                                                          : HostCallFailures{};
  QString text = QString::fromStdString(DescribeFailures(failures));
  if (!sheetNode_.isEmpty()) text = sheetNode_ + ": " + text;
  status_->setText(text);
  // The windows of an open sheet get the same text, with a flag for whether a call has failed.
  if (QtBackend* backend = CurrentQtBackend()) backend->SetNodeStatus(text, failures.count > 0);
  // link_ is made only when the model has linkState, so testing the label covers the function too.
  if (link_) link_->setText(QString::fromStdString(model_.linkState()));
}

}  // namespace kz3qt

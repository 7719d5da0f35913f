// The node list's field columns and Set field, against a kz3-node server of 12 rooms on
// 127.0.0.1 (port 0, started and stopped here) and a listed unit it does not serve: cells read
// through get, an unread one empty with its reason, the dry run before the write, Cancel.
// Set KZ3_FIELD_PICTURES to a folder to have the window and its dialogs as PNG.
#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>

#include "host/fleet/NodeListModel.h"
#include "qt/HostWindow.h"
#include "server/NodeProcess.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kHeating = "HVAC setpt: Heating: Occupied";
constexpr const char* kCo2 = "HVAC setpt: CO2 Setpoint";
constexpr int kFirstField = kz3qt::HostWindow::kFirstFieldColumn;

class NodeListFieldsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Listening()) << server_.Errors();
    ASSERT_TRUE(dir_.isValid());
    ASSERT_EQ(
        kz3::test::RunProgram({KZ3_HOST, "--registry", registry_, "register", KZ3_MODULE}).status,
        0);
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = config;
    setenv("XDG_CONFIG_HOME", dir_.filePath("config").toLocal8Bit().constData(), 1);
    std::ofstream list(list_.toStdString());
    for (int unit = 1; unit <= 12; ++unit) list << Url(unit) << " Room " << unit << "\n";
    list << Url(40) << " Spare\n";
    list.close();
    model_.nodeName = "KZ3_1E Room 0";
    model_.nodeList = kz3::MakeNodeListModel(
        registry_, "", 500,
        [](const std::function<void()>& call, int ms) { kz3qt::RunBlockingCall(call, ms); },
        KZ3_HOST);
  }
  void TearDown() override {
    if (oldConfig_)
      setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    if (!stopped_) {
      EXPECT_EQ(server_.Stop(), 0);
    }
  }
  std::string Url(int unit) const {
    return "modbus://127.0.0.1:" + std::to_string(server_.Port()) + "/" + std::to_string(unit);
  }
  static QTableWidgetItem* Cell(kz3qt::HostWindow& window, int row, int field) {
    return window.NodeTable()->item(row, kFirstField + field);
  }
  void Picture(QWidget& widget, const char* name) {
    const QString folder = qEnvironmentVariable("KZ3_FIELD_PICTURES");
    if (folder.isEmpty()) return;
    widget.show();
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(folder + "/" + name, "PNG"));
  }

  kz3::test::NodeProcess server_{{"--nodes", "12"}};
  bool stopped_ = false;  // by the test itself
  QTemporaryDir dir_;
  std::string registry_ = dir_.filePath("registry.reg").toStdString();
  QString list_ = dir_.filePath("nodes.txt");
  std::optional<std::string> oldConfig_;
  kz3qt::HostWindowModel model_;
};

TEST_F(NodeListFieldsWindowTest, ColumnsShowEachNodesFieldsAndAnUnreadCellSaysWhy) {
  kz3qt::HostWindow window(model_);
  ASSERT_TRUE(window.OpenList(list_));
  const std::unique_ptr<kz3qt::FieldPicker> picker = window.MakeFieldPicker();
  ASSERT_NE(picker, nullptr) << window.ListError().toStdString();
  picker->Check(kHeating, true);
  picker->Check(kCo2, true);
  picker->SetFilter("setpoint");
  Picture(*picker, "field-picker.png");
  EXPECT_EQ(picker->Chosen(), (std::vector<std::string>{kHeating, kCo2}));

  EXPECT_FALSE(window.ShowFieldColumns(picker->Chosen()));  // the spare does not answer
  ASSERT_EQ(window.NodeTable()->columnCount(), kFirstField + 2);
  EXPECT_EQ(window.NodeTable()->horizontalHeaderItem(kFirstField)->text(),
            "HVAC setpt\nHeating: Occupied (°C)");
  for (int row = 0; row < 12; ++row) {
    EXPECT_EQ(Cell(window, row, 0)->text(), "21.0") << row;
    EXPECT_FALSE(Cell(window, row, 1)->text().isEmpty()) << row;
    EXPECT_TRUE(Cell(window, row, 1)->toolTip().isEmpty()) << row;
  }
  for (int field : {0, 1}) {
    EXPECT_EQ(Cell(window, 12, field)->text(), "");
    EXPECT_THAT(Cell(window, 12, field)->toolTip().toStdString(), StartsWith("unreachable"));
  }
  window.resize(1100, 420);
  window.NodeTable()->scrollToBottom();
  Picture(window, "field-columns.png");

  // The gateway gone: a refresh shows no value it did not read.
  ASSERT_EQ(server_.Stop(), 0);
  stopped_ = true;
  EXPECT_FALSE(window.RefreshFields({0, 1}));
  for (int row : {0, 1}) {
    EXPECT_EQ(Cell(window, row, 0)->text(), "") << row;
    EXPECT_THAT(Cell(window, row, 0)->toolTip().toStdString(), StartsWith("unreachable"));
  }
  EXPECT_EQ(Cell(window, 2, 0)->text(), "21.0");  // not asked again
}

TEST_F(NodeListFieldsWindowTest, SetFieldShowsTheDryRunThenWritesOnlyTheNodesThatPassedIt) {
  kz3qt::HostWindow window(model_);
  ASSERT_TRUE(window.OpenList(list_));
  window.ShowFieldColumns({kHeating});
  EXPECT_EQ(window.MakeSetField(), nullptr);  // no row selected
  window.NodeTable()->selectRow(0);
  window.NodeTable()->selectionModel()->select(
      window.NodeTable()->model()->index(12, 0),
      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_EQ(window.SelectedRows(), (std::vector<int>{0, 12}));
  const std::unique_ptr<kz3qt::SetFieldDialog> dialog = window.MakeSetField();
  ASSERT_NE(dialog, nullptr) << window.ListError().toStdString();
  QTableWidget* results = dialog->Results();

  // A value the page would show otherwise: refused, nothing written, no Write offered.
  dialog->Choose("HVAC setpt: Heating: Occupied (°C)", "22.5", false);
  EXPECT_FALSE(dialog->DryRun());
  EXPECT_THAT(dialog->Message().toStdString(), HasSubstr("\"22.5\" would show as \"22.0\""));
  EXPECT_FALSE(dialog->CanWrite());

  dialog->Choose("HVAC setpt: Heating: Occupied (°C)", "23", false);
  EXPECT_FALSE(dialog->DryRun());  // the spare does not answer
  ASSERT_NE(results->item(0, 2), nullptr) << dialog->Message().toStdString();
  EXPECT_EQ(results->item(0, 2)->text(), "checked");  // a dry run tried no write
  EXPECT_EQ(results->item(0, 1)->text(), "\"21.0\" -> \"23.0\"");
  EXPECT_THAT(results->item(1, 2)->text().toStdString(), StartsWith("unreachable"));
  EXPECT_TRUE(dialog->CanWrite());
  Picture(*dialog, "set-field-dry-run.png");
  window.RefreshFields({0});
  EXPECT_EQ(Cell(window, 0, 0)->text(), "21.0");  // nothing written by the dry run

  // Changing the value asks for a dry run again.
  dialog->Choose("HVAC setpt: Heating: Occupied (°C)", "24", false);
  EXPECT_FALSE(dialog->CanWrite());
  dialog->Choose("HVAC setpt: Heating: Occupied (°C)", "23", false);
  dialog->DryRun();
  EXPECT_TRUE(dialog->Write());
  EXPECT_EQ(results->item(0, 2)->text(), "passed");
  EXPECT_THAT(results->item(1, 2)->text().toStdString(), StartsWith("not written"));
  EXPECT_TRUE(dialog->Wrote());
  EXPECT_FALSE(dialog->CanWrite());
  Picture(*dialog, "set-field-written.png");
  window.RefreshFields({0, 1});
  EXPECT_EQ(Cell(window, 0, 0)->text(), "23.0");
  EXPECT_EQ(Cell(window, 1, 0)->text(), "21.0");
}

// Cancel on the progress ends the reads as Ctrl-C ends a batch; what was not read stays empty.
TEST_F(NodeListFieldsWindowTest, CancelStopsTheReadsAndShowsNoValueNotRead) {
  // A gateway with a serial bus: the reads take long enough to be cancelled in the middle.
  kz3::test::NodeProcess slow({"--nodes", "12", "--bus-delay", "20"});
  ASSERT_TRUE(slow.Listening()) << slow.Errors();
  const QString list = dir_.filePath("slow.txt");
  std::ofstream text(list.toStdString());
  for (int unit = 1; unit <= 13; ++unit)
    text << "modbus://127.0.0.1:" << slow.Port() << "/" << unit << " Room " << unit << "\n";
  text.close();
  kz3qt::HostWindow window(model_);
  ASSERT_TRUE(window.OpenList(list));
  bool cancelled = false;
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    auto* progress = window.findChild<QProgressDialog*>("kz3-progress");
    if (progress && progress->labelText().startsWith("Reading") && !cancelled) {
      cancelled = true;
      progress->cancel();
    }
  });
  press.start(20);
  EXPECT_FALSE(window.ShowFieldColumns({kHeating}));
  press.stop();
  EXPECT_TRUE(cancelled);
  EXPECT_THAT(window.findChild<QLabel*>("kz3-list-status")->text().toStdString(),
              HasSubstr("stopped"));
  int empty = 0;
  for (int row = 0; row < 13; ++row) {
    const QTableWidgetItem* cell = Cell(window, row, 0);
    if (!cell->text().isEmpty()) continue;
    ++empty;
    EXPECT_FALSE(cell->toolTip().isEmpty()) << row;
  }
  EXPECT_GT(empty, 1);
}

}  // namespace

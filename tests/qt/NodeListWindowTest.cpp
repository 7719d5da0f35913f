// The host window's node list against a kz3-node server of three nodes on 127.0.0.1: a list file
// with one unit more than it serves, a scan, the sheet opened on one row, the list remembered,
// the Node menu on the selected row, and the server stopped while a row's sheet is open.
#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "clock/Clock.h"
#include "host/desktop/HostWindowModel.h"
#include "host/fleet/NodeListModel.h"
#include "host/session/HostSession.h"
#include "host/snapshot/SnapshotModel.h"
#include "host/trend/Trend.h"
#include "qt/HostWindow.h"
#include "qt/MultiRowTabBar.h"
#include "qt/QtBackend.h"
#include "server/NodeProcess.h"

namespace {

using kz3::test::NodeProcess;

// Every visible QLineEdit's text and the Exit button of every window shown.
std::vector<QString> ShownTexts() {
  std::vector<QString> texts;
  // Only the top-level window is tested for visibility, not the edit itself, so the text of an
  // edit on a hidden page of a shown window is collected too.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible())
      for (auto* edit : top->findChildren<QLineEdit*>()) texts.push_back(edit->text());
  return texts;
}
// Returns the first visible button whose text is exactly "Exit", or nullptr when there is none.
// The timers below take nullptr to mean that no sheet is up yet.
QPushButton* ShownExit() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible())
      for (auto* button : top->findChildren<QPushButton*>())
        if (button->text() == "Exit" && button->isVisible()) return button;
  return nullptr;
}

// The server starts when server_ is constructed, before SetUp, which needs its port for the list
// file. Each test then builds its own HostWindow from model_ and works on a fresh temporary
// folder, so no list or setting carries over from another test.
class NodeListWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Listening()) << server_.Errors();
    ASSERT_TRUE(dir_.isValid());
    // The host program runs to its end here, so the registry file names the module before the node
    // list model and the tests' own sessions use that file.
    const kz3::test::Finished registered =
        kz3::test::RunProgram({KZ3_HOST, "--registry", registry_, "register", KZ3_MODULE});
    ASSERT_EQ(registered.status, 0) << registered.err;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config) oldConfig_ = config;
    // Points the settings at the temporary folder. It has to come before a test constructs a
    // HostWindow, which reads the remembered list as it starts.
    setenv("XDG_CONFIG_HOME", dir_.filePath("config").toLocal8Bit().constData(), 1);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a window opens it. Unit 3 has no name on purpose, and unit 9 lies beyond the three
    // nodes served.
    std::ofstream(list_.toStdString()) << "# three served, one not\n"
                                       << Url(1) << " Lobby\n"
                                       << Url(2) << " Office 2\n"
                                       << Url(3) << "\n"
                                       << Url(9) << " Spare\n";
    model_.nodeName = "KZ3_1E Room 0";
    model_.nodeList = kz3::MakeNodeListModel(
        registry_, "", 500,
        [](const std::function<void()>& call, int ms) { kz3qt::RunBlockingCall(call, ms); });
    SetBackend(&backend_);
  }
  void TearDown() override {
    // backend_ is a member of the fixture, so the global pointer to it is cleared before the
    // fixture is destroyed.
    SetBackend(nullptr);
    if (stopped_) return;
    if (oldConfig_)
      setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(server_.Stop(), 0);
  }
  std::string Url(int unit) const {
    return "modbus://127.0.0.1:" + std::to_string(server_.Port()) + "/" + std::to_string(unit);
  }
  // Hidden columns are skipped, so an index into the result equals the table's column number only
  // while no hidden column comes before it. Each visible cell must hold an item.
  std::vector<QString> Row(kz3qt::HostWindow& window, int row) const {
    std::vector<QString> cells;
    for (int c = 0; c < window.NodeTable()->columnCount(); ++c)
      if (!window.NodeTable()->isColumnHidden(c))
        cells.push_back(window.NodeTable()->item(row, c)->text());
    return cells;
  }

  std::string Gateway() const { return "127.0.0.1:" + std::to_string(server_.Port()); }

  NodeProcess server_{{"--nodes", "3"}};
  bool stopped_ = false;  // by the test itself
  // Must stay above registry_ and list_: members are initialised in the order of declaration, and
  // both paths are made from dir_.
  QTemporaryDir dir_;
  std::string registry_ = dir_.filePath("registry.reg").toStdString();
  QString list_ = dir_.filePath("nodes.txt");
  std::optional<std::string> oldConfig_;
  kz3qt::HostWindowModel model_;
  kz3qt::QtBackend backend_;  // shows the sheet as a window, as the host's desktop does
};

TEST_F(NodeListWindowTest, ListsEveryNodeWithWhetherItAnswersAndReopensTheListAtStart) {
  {
    // The inner block destroys this window before the settings file is read and before the second
    // window starts.
    kz3qt::HostWindow window(model_);
    EXPECT_EQ(window.NodeTable()->rowCount(), 0);
    ASSERT_TRUE(window.OpenList(list_)) << window.ListError().toStdString();
    ASSERT_EQ(window.NodeTable()->rowCount(), 4);
    const QString id = "93 4B 5A 33 5F 31 45 2E";
    using ::testing::ElementsAre;
    const QString gateway = QString::fromStdString(Gateway());
    EXPECT_THAT(Row(window, 0), ElementsAre("Lobby", gateway, "1", "KZ3_1E Room 1.01", id, "yes"));
    EXPECT_THAT(Row(window, 1),
                ElementsAre("Office 2", gateway, "2", "KZ3_1E Room 1.02", id, "yes"));
    EXPECT_THAT(Row(window, 2), ElementsAre("", gateway, "3", "KZ3_1E Room 1.03", id, "yes"));
    // A unit that does not answer keeps its row, with the name and unit number from the list file,
    // but its node name and id stay empty.
    EXPECT_THAT(Row(window, 3), ElementsAre("Spare", gateway, "9", "", "", "no"));
    window.resize(900, 300);
    if (const char* picture = std::getenv("KZ3_NODE_LIST_PICTURE")) {
      EXPECT_TRUE(window.grab().save(picture, "PNG"));
    }
  }
  QSettings settings(dir_.filePath("config/kz3/host.ini"), QSettings::IniFormat);
  EXPECT_EQ(settings.value("list").toString(), list_);
  EXPECT_EQ(settings.value("registry").toString().toStdString(), registry_);

  // OpenList is not called on this window: the four rows can only come from the remembered list.
  kz3qt::HostWindow again(model_);
  EXPECT_EQ(again.NodeTable()->rowCount(), 4);
}

TEST_F(NodeListWindowTest, ABrokenListSaysWhereAndKeepsTheSettings) {
  // Replaces the list from SetUp. Unit 0 is refused, and the error gives file and line, here
  // nodes.txt:1.
  std::ofstream(list_.toStdString()) << "modbus://127.0.0.1/0\n";
  kz3qt::HostWindow window(model_);
  EXPECT_FALSE(window.OpenList(list_));
  EXPECT_TRUE(window.ListError().contains("nodes.txt:1")) << window.ListError().toStdString();
  EXPECT_FALSE(QFile::exists(dir_.filePath("config/kz3/host.ini")));
}

TEST_F(NodeListWindowTest, AScanListsTheUnitsThatAnswered) {
  kz3qt::HostWindow window(model_);
  // The URL names the gateway without a unit. Units 1 to 5 are asked and three are served, so 4
  // and 5 leave no row, unlike an unanswered unit in a list file.
  ASSERT_TRUE(window.Scan(
      QString::fromStdString("modbus://127.0.0.1:" + std::to_string(server_.Port())), 1, 5))
      << window.ListError().toStdString();
  ASSERT_EQ(window.NodeTable()->rowCount(), 3);
  EXPECT_EQ(window.NodeTable()->item(2, 3)->text(), "KZ3_1E Room 1.03");
  EXPECT_EQ(window.NodeTable()->item(2, 1)->text().toStdString(), Gateway());
  EXPECT_FALSE(window.Scan("modbus://127.0.0.1:1/2", 1, 5));
}

TEST_F(NodeListWindowTest, ARowOpensTheSheetOnItsNodeAndAnUnreachableOneSaysSo) {
  // The window's own node keeps its plug-in loaded meanwhile, as under kz3-host open.
  kz3::HostSession own(registry_, "", kz3::NodeOptions{});
  ASSERT_TRUE(own.Ok()) << own.Error();
  kz3qt::HostWindow window(model_);
  ASSERT_TRUE(window.OpenList(list_));
  // While the sheet runs: look for the node's name on it, then press Exit (bounded).
  bool sawName = false;
  int ticks = 0;
  QTimer look;
  // OpenNode does not return until the sheet is closed, so the checks run from this timer inside
  // the sheet's own event loop.
  QObject::connect(&look, &QTimer::timeout, [&] {
    const std::vector<QString> texts = ShownTexts();
    sawName = sawName || std::ranges::count(texts, "KZ3_1E Room 1.02") > 0;
    // ticks advances only while an Exit button is shown and the name has not been seen. At 50 ms a
    // tick, the 101st presses Exit after about 5 s, so a missing name fails the test instead of
    // hanging it.
    if (QPushButton* exit = ShownExit(); exit && (sawName || ++ticks > 100)) exit->click();
  });
  look.start(50);
  EXPECT_TRUE(window.OpenNode(1)) << window.ListError().toStdString();
  look.stop();
  EXPECT_TRUE(sawName);

  // Row 3 is unit 9. The timer is stopped by now, so nothing would press Exit: the call has to
  // return without opening a sheet.
  EXPECT_FALSE(window.OpenNode(3));
  EXPECT_THAT(window.ListError().toStdString(), ::testing::HasSubstr("does not answer"));
}

// The menus as a person finds them: Quit under File, one Properties button.
TEST_F(NodeListWindowTest, QuitIsInTheFileMenuAndThereIsOnePropertiesButton) {
  kz3qt::HostWindow window(model_);
  std::map<QString, QStringList> menus;
  for (QAction* menu : window.menuBar()->actions())
    for (QAction* action : menu->menu()->actions()) menus[menu->text()] << action->text();
  EXPECT_TRUE(menus["&File"].contains("&Quit"));
  EXPECT_FALSE(menus["&Node"].contains("&Quit"));
  QStringList properties;
  for (auto* button : window.findChildren<QPushButton*>())
    if (button->text().contains("Properties")) properties << button->objectName();
  // Comparing the whole list checks both that there is one such button and which one it is.
  EXPECT_EQ(properties, QStringList{"kz3-properties"});
}

// Save snapshot and Trend act on the selected row's node, and their windows say which.
TEST_F(NodeListWindowTest, TheNodeMenuActsOnTheSelectedRow) {
  // Declared before the window, so the session is still alive while the window uses the models
  // made from it.
  kz3::HostSession own(registry_, "", kz3::NodeOptions{});
  ASSERT_TRUE(own.Ok()) << own.Error();
  model_.nodeUrl = "sim";
  model_.snapshot = kz3::MakeSnapshotModel(own);
  model_.trend = kz3::MakeTrendModel(own);
  model_.onNode = kz3::MakeOnNode(
      own, [](const std::function<void()>& call, int ms) { kz3qt::RunBlockingCall(call, ms); });
  kz3qt::HostWindow window(model_);
  ASSERT_TRUE(window.OpenList(list_));
  const std::string url = Url(2);
  const QString title = QString::fromStdString("Office 2 KZ3_1E Room 1.02 (" + url + ")");
  // With no row selected the title falls back to the model's own nodeName and nodeUrl.
  EXPECT_EQ(window.SelectedNodeTitle(), "KZ3_1E Room 0 (sim)");
  window.NodeTable()->selectRow(1);
  EXPECT_EQ(window.SelectedNodeTitle(), title);

  const QString file = dir_.filePath("office.snap");
  const auto box = window.SaveSnapshot(file);
  EXPECT_EQ(box->icon(), QMessageBox::Information) << box->text().toStdString();
  EXPECT_TRUE(box->windowTitle().endsWith(title)) << box->windowTitle().toStdString();
  std::ifstream saved(file.toStdString());
  const std::string text{std::istreambuf_iterator<char>(saved), {}};
  // The file's node line must carry the row's URL; a snapshot of the window's own node would not.
  EXPECT_THAT(text, ::testing::HasSubstr("# node " + url + "\n"));

  QString trendTitle;
  // The title is copied out inside the callback. If the callback never ran, trendTitle would stay
  // empty and the check below would fail.
  window.OpenTrend([&](kz3qt::TrendWindow& trend) { trendTitle = trend.windowTitle(); });
  EXPECT_TRUE(trendTitle.endsWith(title)) << trendTitle.toStdString();
}

// The server stops while a row's sheet is open: the sheet's strip, the status line and the
// Reachable column say so while the sheet is still open, and the sheet's title names its node.
TEST_F(NodeListWindowTest, AGatewayStoppingUnderAnOpenSheetShowsAtOnce) {
  Clock::Instance().UseVirtual(false);  // the pages' live timers, as under kz3-host open
  kz3::HostSession own(registry_, "", kz3::NodeOptions{});
  ASSERT_TRUE(own.Ok()) << own.Error();
  kz3qt::HostWindow window(model_);
  ASSERT_TRUE(window.OpenList(list_));
  window.NodeTable()->selectRow(1);
  QString sheetTitle, stripBefore, stripAfter, statusAfter, reachableAfter;
  int ticks = 0;
  bool onLivePage = false;
  QTimer look;
  // Works in stages, one per tick once the sheet is up: note the title and strip and go to the
  // second page, then stop the server, then sample until the failure shows. The returns between
  // stages let the event loop run, so the page can start its live reads before the server goes
  // away.
  QObject::connect(&look, &QTimer::timeout, [&] {
    QPushButton* exit = ShownExit();
    if (!exit) return;
    QWidget* sheet = exit->window();
    auto* strip = sheet->findChild<QLabel*>("kz3-sheet-status");
    ++ticks;
    if (!onLivePage) {
      // The second page reads its live values every 2 s.
      sheetTitle = sheet->windowTitle();
      stripBefore = strip ? strip->text() : "(no strip)";
      for (QWidget* child : sheet->findChildren<QWidget*>())
        if (auto* tabs = dynamic_cast<kz3qt::MultiRowTabBar*>(child)) tabs->onTabRequested(1);
      onLivePage = true;
      return;
    }
    if (!stopped_) {
      // Tells TearDown that the server has already been stopped.
      stopped_ = true;
      EXPECT_EQ(server_.Stop(), 0);
      return;
    }
    // Sampled again on each tick while the sheet is open, so the values checked below are those
    // from just before Exit was pressed.
    stripAfter = strip ? strip->text() : "(no strip)";
    statusAfter = window.StatusText();
    reachableAfter = window.NodeTable()->item(1, 5)->text();
    // Exit waits for both the table and the strip to show the failure. After 200 ticks, about 10
    // s, it is pressed anyway and the checks below report what was missing.
    if ((reachableAfter == "no" && stripAfter.contains("failed;")) || ticks > 200) exit->click();
  });
  look.start(50);
  window.RunProperties();  // on the selected row
  look.stop();

  const QString node = QString::fromStdString("Office 2 KZ3_1E Room 1.02 (" + Url(2) + ")");
  EXPECT_EQ(sheetTitle, "KZ3 \u2014 " + node);
  EXPECT_EQ(stripBefore, node + ": No host call failed");
  EXPECT_THAT(stripAfter.toStdString(), ::testing::StartsWith(node.toStdString() + ": "));
  EXPECT_THAT(stripAfter.toStdString(), ::testing::HasSubstr(" failed; last: "));
  EXPECT_EQ(statusAfter, stripAfter);
  EXPECT_EQ(reachableAfter, "no") << stripAfter.toStdString();
  // Read after the sheet has closed, whereas statusAfter was taken while it was open.
  EXPECT_EQ(window.StatusText(), statusAfter) << "the status line keeps the sheet's failures";
}

}  // namespace

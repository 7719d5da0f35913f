// The host window's snapshot entries on the simulated node, with the plug-in itself decoding the
// comparison: save then compare, a changed setpoint, and restore's dry run against what it writes.
#if defined(KZ3_MODULE)
#include <gmock/gmock.h>

#include <QApplication>
#include <QMenuBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdint>

#include "host/session/HostSession.h"
#include "host/snapshot/SnapshotModel.h"
#include "qt/HostWindow.h"

namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Each test gets its own fixture, so its own simulated node and empty folder: one test's changed
// setpoint or saved file cannot reach the next. Members are built in declaration order and
// destroyed in reverse, which is why dir_ stands before file_, and why the window, declared last,
// goes before the model and session it was made from.
class SnapshotWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.Ok()) << session_.Error();
    model_.nodeName = "Meeting room 2";
    model_.programId = session_.ProgramId();
    model_.snapshot = kz3::MakeSnapshotModel(session_);
    window_ = std::make_unique<kz3qt::HostWindow>(model_);
  }
  // Heating, occupied: 21.0 at the factory, 23.0 after.
  void ChangeSetpoint() {
    // The node is set directly, not through the window, so a file saved earlier keeps the old
    // value. A failed ASSERT here returns from this helper only; the calling test goes on.
    const std::uint8_t bytes[] = {0x09, 0x00};
    ASSERT_TRUE(session_.Node().SetBytes(54, 6, bytes));
  }
  // The table's rows, cells joined by " | "; the message's text when it shows no table.
  static std::vector<std::string> Shown(QDialog& dialog) {
    std::vector<std::string> rows;
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) return {box->text().toStdString()};
    auto* table = dialog.findChild<QTableWidget*>("kz3-snapshot-diff");
    // Without a table the loop never runs, and the empty result fails the callers' matchers where
    // a dereference would crash.
    for (int r = 0; table && r < table->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < table->columnCount(); ++c) cells << table->item(r, c)->text();
      rows.push_back(cells.join(" | ").toStdString());
    }
    return rows;
  }
  // Where the pictures of the dialogs go, for a person to look at.
  void Picture(QWidget& widget, const QString& name) {
    widget.show();
    // Pending events are handled between show and grab so that the widget is laid out before its
    // picture is taken.
    QApplication::processEvents();
    widget.grab().save(QString(pictures_) + "/" + name);
    widget.hide();
  }

  kz3::NodeOptions Options() const {
    kz3::NodeOptions options;
    options.modulePath = KZ3_MODULE;
    return options;
  }
  QTemporaryDir dir_;
  QString file_ = dir_.filePath("room.snap");
  // Set KZ3_SNAPSHOT_PICTURES to a folder to have them.
  const char* pictures_ =
      std::getenv("KZ3_SNAPSHOT_PICTURES") ? std::getenv("KZ3_SNAPSHOT_PICTURES") : "";
  kz3::HostSession session_{"", "", Options()};
  kz3qt::HostWindowModel model_;
  std::unique_ptr<kz3qt::HostWindow> window_;
};

TEST_F(SnapshotWindowTest, TheNodeMenuOffersTheThreeEntries) {
  QMenu* node = nullptr;
  for (QAction* action : window_->menuBar()->actions())
    if (action->text() == "&Node") node = action->menu();
  ASSERT_NE(node, nullptr);
  QStringList texts;
  for (QAction* action : node->actions()) texts << action->text();
  EXPECT_TRUE(texts.contains("&Save snapshot..."));
  EXPECT_TRUE(texts.contains("&Restore snapshot..."));
  EXPECT_TRUE(texts.contains("&Compare with snapshot..."));
  // An unset variable leaves pictures_ as "", so its first character is the terminator and no
  // picture is taken.
  if (*pictures_) Picture(*node, "node-menu.png");
}

TEST_F(SnapshotWindowTest, SavedThenComparedShowsNoDifferencesAndAChangeShowsItsRow) {
  const auto saved = window_->SaveSnapshot(file_);
  EXPECT_THAT(saved->text().toStdString(), StartsWith("saved "));
  EXPECT_THAT(saved->text().toStdString(), ::testing::HasSubstr(file_.toStdString()));
  if (*pictures_) Picture(*saved, "save.png");
  EXPECT_THAT(Shown(*window_->CompareWithSnapshot(file_)), ElementsAre("No differences"));

  ChangeSetpoint();
  const auto compared = window_->CompareWithSnapshot(file_);
  // One row and no more: the third column is the node's present value, 23.0, the fourth the
  // file's, 21.0 from before ChangeSetpoint. The quotes are part of the cells' text.
  EXPECT_THAT(Shown(*compared), ElementsAre("HVAC setpt | Heating: Occupied | "
                                            "\"23.0\" | \"21.0\""));
  if (*pictures_) Picture(*compared, "compare.png");
}

TEST_F(SnapshotWindowTest, RestoreAsksWithTheDryRunsListAndWritesExactlyThat) {
  ASSERT_TRUE(window_->SaveSnapshot(file_)->icon() == QMessageBox::Information);
  ChangeSetpoint();
  const auto question = window_->AskRestore(file_);
  EXPECT_EQ(question->standardButtons(), QMessageBox::Yes | QMessageBox::No);
  const QString wouldWrite = question->text();
  // Text without a line break splits into one piece, so this means that a single write is planned.
  EXPECT_THAT(wouldWrite.split('\n'), ::testing::SizeIs(1));
  EXPECT_THAT(wouldWrite.toStdString(), StartsWith("would write value 54: "));
  if (*pictures_) Picture(*question, "restore-question.png");

  const auto written = window_->RestoreSnapshot(file_);
  // section keeps all that follows the first " -> ", so "would write value 54: A -> B" makes the
  // expected text "wrote value 54: B".
  const QString expected = "wrote value 54: " + wouldWrite.section(" -> ", 1);
  EXPECT_EQ(written->text(), expected);
  if (*pictures_) Picture(*written, "restore-result.png");
  EXPECT_THAT(Shown(*window_->CompareWithSnapshot(file_)), ElementsAre("No differences"));
  // With the node back at the file's values there is nothing to confirm, so the box has Ok alone
  // instead of Yes and No.
  EXPECT_EQ(window_->AskRestore(file_)->standardButtons(), QMessageBox::Ok);
}

TEST_F(SnapshotWindowTest, AFileThatIsNoSnapshotGivesItsOneLineError) {
  const QString missing = dir_.filePath("missing.snap");
  const auto compared = window_->CompareWithSnapshot(missing);
  EXPECT_THAT(Shown(*compared), ElementsAre(StartsWith(missing.toStdString())));
  EXPECT_EQ(window_->AskRestore(missing)->icon(), QMessageBox::Warning);
}

}  // namespace
#endif

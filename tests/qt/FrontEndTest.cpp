// The host's window around the node and the names and texts the front end makes.
#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "qt/Desktop.h"
#include "qt/HostWindow.h"
#include "ui/Gdi.h"

namespace {

using kz3qt::FailedHostCall;
using kz3qt::HostCallFailures;

// One case of the table below: the failures so far and the exact text they must give.
struct FailureCase {
  HostCallFailures failures;
  const char* text;
};

class DescribeFailuresTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DescribeFailuresTest, NamesTheCountAndTheLastCall) {
  EXPECT_EQ(kz3qt::DescribeFailures(GetParam().failures), GetParam().text);
}

// The cases cover no failure, the singular and the plural, and the three kinds of last call. The
// status appears as a signed number and as its 32 bits in hex, so -1 is also 0xFFFFFFFF. Reading
// the node name concerns no value, so its index of -1 stays out of the text. Words from the host
// take the place of the number.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeFailuresTest,
    ::testing::Values(
        FailureCase{{}, "No host call failed"},
        FailureCase{{1, FailedHostCall{FailedHostCall::Kind::kReadValue, 46, 2, {}}},
                    "1 host call failed; last: read of value 46, status 2 (0x00000002)"},
        FailureCase{{3, FailedHostCall{FailedHostCall::Kind::kWriteValue, 20, -1, {}}},
                    "3 host calls failed; last: write of value 20, status -1 (0xFFFFFFFF)"},
        FailureCase{{2, FailedHostCall{FailedHostCall::Kind::kReadNodeName, -1, 5, {}}},
                    "2 host calls failed; last: read of the node name, status 5 (0x00000005)"},
        // The host's words for the status, when it gave them.
        FailureCase{{1, FailedHostCall{FailedHostCall::Kind::kWriteValue, 20, 0x22,
                                       "connection broken (0x22)"}},
                    "1 host call failed; last: write of value 20, connection broken (0x22)"}));

// The index counts from zero and the file number from one, with two digits so that names sort in
// tab order: 0 gives 01 and 18 gives 19. A slash in a caption would name a folder, so it becomes a
// dash.
TEST(TabFileName, NumbersFromOneAndKeepsCaptionsOutOfOtherFolders) {
  EXPECT_EQ(kz3qt::TabFileName(0, "Node information"), "01-Node information.png");
  EXPECT_EQ(kz3qt::TabFileName(6, "Night light / Near zone"), "07-Night light - Near zone.png");
  EXPECT_EQ(kz3qt::TabFileName(18, "Set time / date"), "19-Set time - date.png");
}

// Fills a model whose callbacks count their calls or paint a known picture. Each test makes the
// window itself, after it has changed the model as it needs.
class HostWindowTest : public ::testing::Test {
 protected:
  HostWindowTest() {
    model.nodeName = "Meeting room 2";
    model.programId = "93 4B 5A 33 5F 31 45 2E";
    model.runProperties = [this] { ++verbs; };
    model.runAbout = [this] { ++abouts; };
    model.failures = [this] { return failures; };
    // The control copies a red picture onto its whole site.
    model.drawControl = [](HDC dc, const RECT& bounds) {
      // Two by two pixels of plain red stretched over the bounds, so any point of the site can be
      // checked for that colour.
      Bitmap red(2, 2, 0x00FF0000);
      DeviceContext source(DeviceContext::Kind::Memory);
      source.Select(&red);
      dc->StretchBlt(bounds.left, bounds.top, bounds.right - bounds.left,
                     bounds.bottom - bounds.top, source, 0, 0, 2, 2, SRCCOPY);
      return true;
    };
  }
  QString Label(const char* name) { return window->findChild<QLabel*>(name)->text(); }

  kz3qt::HostWindowModel model;
  int verbs = 0, abouts = 0;
  HostCallFailures failures;
  // Declared last and so destroyed first, while the model and the counters its callbacks use still
  // exist.
  std::unique_ptr<kz3qt::HostWindow> window;
};

TEST_F(HostWindowTest, ShowsTheNodeAndTheControlDrawnInItsSite) {
  window = std::make_unique<kz3qt::HostWindow>(model);
  window->show();
  EXPECT_EQ(Label("kz3-node-name"), "Meeting room 2");
  EXPECT_EQ(Label("kz3-program-id"), "93 4B 5A 33 5F 31 45 2E");
  QWidget* site = window->findChild<QWidget*>("kz3-control-site");
  // grab paints the widget into a picture, which runs the model's drawing callback; the pixel in
  // the middle shows that it reached the site and not just its edge.
  const QImage picture = site->grab().toImage();
  EXPECT_EQ(QColor(picture.pixel(picture.width() / 2, picture.height() / 2)), QColor(Qt::red));
}

TEST_F(HostWindowTest, PropertiesAndAboutRunTheControlsVerbAndBox) {
  window = std::make_unique<kz3qt::HostWindow>(model);
  QTest::mouseClick(window->findChild<QPushButton*>("kz3-properties"), Qt::LeftButton);
  QTest::mouseDClick(window->findChild<QWidget*>("kz3-control-site"), Qt::LeftButton);
  QTest::mouseClick(window->findChild<QPushButton*>("kz3-about"), Qt::LeftButton);
  // The button and the double click on the site both run the properties verb, which makes two; the
  // about box has a counter of its own.
  EXPECT_EQ(verbs, 2);
  EXPECT_EQ(abouts, 1);
}

TEST_F(HostWindowTest, TheStatusLineCountsFailedHostCallsAfterEachRun) {
  window = std::make_unique<kz3qt::HostWindow>(model);
  EXPECT_EQ(window->StatusText(), "No host call failed");
  // Replaced after the window was made, so the test needs the window to read this model at each
  // run and not keep a copy from its construction.
  model.runProperties = [this] {
    failures = {1, FailedHostCall{FailedHostCall::Kind::kWriteValue, 48, -1, {}}};
  };
  // The failure is recorded during the run, so the status line has to be read again after the verb
  // returns to show it.
  window->RunProperties();
  EXPECT_EQ(window->StatusText(),
            "1 host call failed; last: write of value 48, status -1 (0xFFFFFFFF)");
}

TEST_F(HostWindowTest, ShowsWhereTheNodeIsAndTheStateOfTheLinkAsItChanges) {
  std::string state = "connected";
  model.nodeUrl = "modbus://192.0.2.7:1502/5";
  // Holds a reference to the local variable, so changing that variable changes what the window
  // gets the next time it asks.
  model.linkState = [&state] { return state; };
  window = std::make_unique<kz3qt::HostWindow>(model);
  EXPECT_EQ(Label("kz3-node-url"), "modbus://192.0.2.7:1502/5");
  EXPECT_EQ(Label("kz3-link-state"), "connected");
  state = "not reachable (last status: timeout: no answer (0x20))";
  // The label does not follow the link by itself here; this call asks linkState again.
  window->RefreshStatus();
  EXPECT_EQ(window->LinkText(), "not reachable (last status: timeout: no answer (0x20))");
}

// A call that takes a while covers the window with the busy note until it is done, and drops
// the user's input meanwhile; a quick one shows nothing.
TEST_F(HostWindowTest, ASlowCallShowsTheBusyNoteOfABlockingWait) {
  window = std::make_unique<kz3qt::HostWindow>(model);
  window->show();
  bool covered = false;
  // Looks at the window from the event loop the wait keeps running.
  QTimer look;
  // Fires once, 450 ms in, while the 700 ms call is still running. It can fire only because the
  // wait keeps handling events.
  look.setSingleShot(true);
  QObject::connect(&look, &QTimer::timeout, [&] {
    const auto* overlay = window->findChild<QWidget*>("kz3-busy-overlay");
    covered = overlay != nullptr && overlay->isVisible();
    // Clicks a button that would normally raise the verb count; the count must still be 0 after
    // the call, and not go up later from a stored click.
    QTest::mouseClick(window->findChild<QPushButton*>("kz3-properties"), Qt::LeftButton);
    // With this variable set to a file name, a picture of the covered window is saved there to
    // look at.
    if (const char* dir = std::getenv("KZ3_BUSY_SHOT")) window->grab().save(dir);
  });
  look.start(450);
  kz3qt::RunBlockingCall([] { std::this_thread::sleep_for(std::chrono::milliseconds(700)); }, 1000);
  EXPECT_TRUE(covered);
  EXPECT_EQ(verbs, 0) << "input is dropped during the call";

  QTest::qWait(10);  // the note is deleted once the event loop ran
  ASSERT_FALSE(window->findChild<QWidget*>("kz3-busy-overlay"));
  // The earlier note has to be gone before this call, or the check after it could find the old
  // one. At 20 ms the call ends before a note is due.
  kz3qt::RunBlockingCall([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, 1000);
  EXPECT_FALSE(window->findChild<QWidget*>("kz3-busy-overlay"));
}

}  // namespace

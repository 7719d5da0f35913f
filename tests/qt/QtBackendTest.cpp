// The Qt backend on a small sheet of test pages: layout from the templates, input through the
// widgets, changes from the plug-in, tabs, closing, message boxes and the busy wait.
#include <gmock/gmock.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <optional>

#include "clock/Clock.h"
#include "qt/BusyWait.h"
#include "qt/DialogUnits.h"
#include "qt/MultiRowTabBar.h"
#include "qt/QtBackend.h"
#include "ui/Afx.h"
#include "ui/MessageLoop.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using namespace dlg;
using namespace ControlStyle;
using kz3qt::QtBackend;

// The tests find these controls by id. Each unusual state has an edit of its own: 101 hidden, 102
// disabled, 103 read-only. The group box comes first in the list because the placement test
// expects its widget first among the page's children.
const DialogTemplate kPageA = {10,
                               160,
                               90,
                               "A",
                               {
                                   Group("Settings", {2, 2, 100, 60}),
                                   Edit(100, {5, 12, 40, 12}),
                                   Edit(101, {5, 26, 40, 12}, kHidden),
                                   Edit(102, {5, 40, 40, 12}, kDisabled),
                                   ReadOnlyEdit(103, {50, 12, 40, 12}),
                                   Radio(110, "One", {50, 26, 40, 10}),
                                   Radio(111, "Two", {50, 38, 40, 10}),
                                   PushButton(120, "Sleep", {105, 5, 50, 14}),
                                   PushButton(204, "Write", {105, 56, 50, 14}),
                                   Label("First line\nSecond line", {5, 66, 90, 20}),
                               }};
const DialogTemplate kPageB = {11, 160, 90, "B", {Edit(200, {5, 5, 40, 12})}};
const DialogTemplate* const kDialogs[] = {&kPageA, &kPageB};
// The string ids equal the template ids, since TestPage passes one id for both. The captions "Page
// A" and "Page B" appear in the log lines.
const StringResource kStrings[] = {{10, "Page A"}, {11, "Page B"}};
const ResourceSet kResources{kDialogs, kStrings, {}, {}};

// Shared by both pages and cleared for each QtBackendTest. The tests compare it in order, so a
// handler that runs twice or too early shows up.
std::vector<std::string> g_log;
int g_sleepMs = 0;

// A page whose handlers only write to g_log, so a test can tell which of them ran and in what
// order.
class TestPage : public CPropertyPage {
 public:
  TestPage(UINT id, UINT period) : CPropertyPage(id, id), period_(period) {}
  // One static map serves both pages: it holds member functions, not objects. Button 111 has no
  // entry, so clicking it changes its check mark but logs nothing.
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map{msg::Clicked(120, &TestPage::OnSleep),
                                msg::Clicked(204, &TestPage::OnWrite),
                                msg::Clicked(110, &TestPage::OnOne), msg::Timer(&TestPage::OnTick)};
    return &map;
  }
  BOOL OnInitDialog() override {
    g_log.push_back("init " + Caption());
    // The timer starts with the page's window, so a page whose tab was never shown does not tick.
    // With no callback given, the tick arrives through the message map at OnTick.
    SetTimer(1, period_, nullptr);
    return FALSE;
  }
  void OnSleep() {
    ::Sleep(static_cast<DWORD>(g_sleepMs));
    // Logged only once Sleep has returned, so anything delivered during the wait would stand
    // before it in the log.
    g_log.push_back("slept");
  }
  void OnWrite() {
    // Reads the edit through the platform's calls, as a plug-in would, not from the Qt widget. The
    // buffer takes 31 characters and the terminating null.
    char text[32];
    ::GetWindowTextA(::GetDlgItem(m_hWnd, 100), text, sizeof text);
    g_log.push_back(std::string("write ") + text);
  }
  void OnOne() { g_log.push_back("one"); }
  void OnTick(UINT_PTR) { g_log.push_back("tick " + Caption()); }

 private:
  UINT period_;
};

class QtBackendTest : public ::testing::Test {
 protected:
  QtBackendTest() : scope_(&kResources) {
    // Virtual time is the default here: the tests that compare the whole log on it expect no tick
    // lines. Tests that need real timers switch it off before Open.
    Clock::Instance().UseVirtual(true);
    g_log.clear();
    // The backend has to be in place before a test creates the sheet's window.
    SetBackend(&backend_);
    sheet_.AddPage(&a_);
    sheet_.AddPage(&b_);
  }
  ~QtBackendTest() override {
    // The window goes while the backend is still set. The backend is then unset before the member
    // backend_ is destroyed, so no pointer to it stays behind.
    sheet_.DestroyWindow();
    SetBackend(nullptr);
    // Undoes the switch to the real clock that some tests make.
    Clock::Instance().UseVirtual(true);
  }

  void Open() {
    ASSERT_TRUE(sheet_.Create());
    backend_.Show(*sheet_.m_hWnd);
  }
  // Needs the page's window to exist. Page 1 has none until its tab is first shown, so Page(1) may
  // only be used after that.
  Window& Page(int index) { return *sheet_.GetPage(index)->m_hWnd; }
  template <class W>
  W* Widget(int id, int page = 0) {
    // The cast yields null when the widget is of another class, so asking for a QLineEdit also
    // checks what kind of widget the backend made.
    return qobject_cast<W*>(backend_.WidgetFor(Page(page).Child(id)));
  }
  kz3qt::MultiRowTabBar* Tabs() {
    return backend_.TopLevelFor(*sheet_.m_hWnd)->findChild<kz3qt::MultiRowTabBar*>();
  }

  // The order of the members matters: the resource scope is built before the pages and the sheet
  // and is destroyed after them, and the backend outlives the sheet too.
  AfxModuleStateScope scope_;
  QtBackend backend_;
  TestPage a_{10, 100};
  TestPage b_{11, 1000};
  CPropertySheet sheet_{"Test"};
};

TEST_F(QtBackendTest, ControlsStandAtTheirTemplatePlacesInTheirState) {
  Open();
  // The expected rectangles are worked out here from the dialog font's name and size, then
  // compared with what the backend laid out.
  const kz3qt::DialogUnits units("MS Sans Serif", 8);
  for (const auto& control : Page(0).children) {
    QWidget* widget = backend_.WidgetFor(control.get());
    ASSERT_NE(widget, nullptr) << control->text;
    EXPECT_EQ(widget->geometry(), units.ToPixels(control->rect)) << control->text;
  }
  EXPECT_TRUE(Widget<QLineEdit>(101)->isHidden());
  EXPECT_FALSE(Widget<QLineEdit>(102)->isEnabled());
  EXPECT_TRUE(Widget<QLineEdit>(103)->isReadOnly());
  EXPECT_FALSE(Widget<QLineEdit>(100)->isReadOnly());
  // The group box lies under the controls it frames.
  QWidget* page = backend_.WidgetFor(&Page(0));
  // Qt draws siblings in the order of the child list, so the front child is the lowest one.
  EXPECT_NE(qobject_cast<QGroupBox*>(page->children().front()), nullptr);
  EXPECT_EQ(page->findChild<QLabel*>()->text(), "First line\nSecond line");
  // A page shows at its template's size; the base units are the dialog font's.
  EXPECT_EQ(page->size(), units.Size(160, 90));
  // Lower bounds instead of exact values, because the font found for the name differs between
  // machines.
  EXPECT_GE(units.BaseX(), 5);
  EXPECT_GE(units.BaseY(), 11);
}

TEST_F(QtBackendTest, TypingAndClicksReachTheHandlers) {
  Open();
  QTest::keyClicks(Widget<QLineEdit>(100), "42");
  // Checked while the edit still has the focus: the text must follow the keys without waiting for
  // the edit to be left.
  EXPECT_EQ(Page(0).Child(100)->text, "42");
  QTest::mouseClick(Widget<QPushButton>(204), Qt::LeftButton);
  EXPECT_THAT(g_log, ElementsAre("init Page A", "write 42"));
}

TEST_F(QtBackendTest, RadioButtonsFollowThePlatformNotQt) {
  Open();
  QRadioButton* one = Widget<QRadioButton>(110);
  QTest::mouseClick(one, Qt::LeftButton);
  QTest::mouseClick(Widget<QRadioButton>(111), Qt::LeftButton);
  // Each is a group of its own: the second click unchecks nothing...
  EXPECT_TRUE(Page(0).Child(110)->checked);
  // The control and the widget are both checked, since either could change without the other.
  EXPECT_TRUE(one->isChecked());
  // ...and clicking a checked one keeps it checked, where a lone Qt radio button would toggle.
  QTest::mouseClick(one, Qt::LeftButton);
  EXPECT_TRUE(one->isChecked());
  // Three clicks but two entries: the first and the third hit button 110, while the second hit
  // 111, which has no handler.
  EXPECT_THAT(g_log, ElementsAre("init Page A", "one", "one"));
}

TEST_F(QtBackendTest, ChangesOfThePlugInShowAtOnce) {
  Open();
  ::SetWindowTextA(Page(0).Child(103), "12.5");
  ::EnableWindow(Page(0).Child(100), FALSE);
  ::ShowWindow(Page(0).Child(101), SW_SHOW);
  ::SendMessageA(Page(0).Child(111), BM_SETCHECK, BST_CHECKED, 0);
  ::SetWindowTextA(Page(0).Child(204), "Send");
  // No event loop runs between the calls above and these checks, so each change must reach its
  // widget within the call itself.
  EXPECT_EQ(Widget<QLineEdit>(103)->text(), "12.5");
  EXPECT_FALSE(Widget<QLineEdit>(100)->isEnabled());
  EXPECT_TRUE(Widget<QLineEdit>(101)->isVisible());
  EXPECT_TRUE(Widget<QRadioButton>(111)->isChecked());
  EXPECT_EQ(Widget<QPushButton>(204)->text(), "Send");
}

TEST_F(QtBackendTest, ATabShownForTheFirstTimeCreatesItsPage) {
  Open();
  EXPECT_EQ(sheet_.GetPage(1)->m_hWnd, nullptr);
  // TabRect is in the tab bar's own coordinates, which is what mouseClick expects for the widget
  // it is given.
  QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->TabRect(1).center());
  ASSERT_NE(sheet_.GetPage(1)->m_hWnd, nullptr);
  QWidget* pageB = backend_.WidgetFor(&Page(1));
  ASSERT_NE(pageB, nullptr);
  EXPECT_TRUE(pageB->isVisible());
  EXPECT_FALSE(backend_.WidgetFor(&Page(0))->isVisible());
  EXPECT_EQ(Tabs()->Current(), 1);
  // Going back and forth must reuse both pages: a page created again would log a second init line.
  QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->TabRect(0).center());
  QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->TabRect(1).center());
  EXPECT_THAT(g_log, ElementsAre("init Page A", "init Page B"));
}

TEST_F(QtBackendTest, AModalRunEndsWhenTheWindowIsClosedAsByExit) {
  QWidget* shown = nullptr;
  // Queued before DoModal, which does not return until the sheet ends. The callback therefore runs
  // inside the modal loop, when the sheet is the active modal widget.
  QTimer::singleShot(0, [&] {
    shown = QApplication::activeModalWidget();
    ASSERT_NE(shown, nullptr);
    shown->close();
  });
  EXPECT_EQ(sheet_.DoModal(), IDOK);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle(), "Test");
  EXPECT_EQ(sheet_.m_hWnd, nullptr);
}

// One row of the message box test: the flags passed in, the icon they must give, the button to
// press and the id that press must return.
struct MessageCase {
  UINT type;
  QMessageBox::Icon icon;
  QMessageBox::StandardButton press;
  int result;
};

class QtMessageBoxTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(QtMessageBoxTest, IsAModalQtBoxWithTitleIconAndButtons) {
  QtBackend backend;
  SetBackend(&backend);
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // MessageBoxA blocks until a button is pressed, so the callback has to be queued first. It
  // copies title, text and icon while the box is open, then clicks the button to end the call.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    box->button(GetParam().press)->click();
  });
  const int result = ::MessageBoxA(nullptr, "Node not available!", "Plugin", GetParam().type);
  SetBackend(nullptr);
  EXPECT_EQ(result, GetParam().result);
  EXPECT_EQ(title, "Plugin");
  EXPECT_EQ(text, "Node not available!");
  EXPECT_EQ(icon, GetParam().icon);
}

// The rows with two buttons press the second one, so a result fixed at IDOK would fail them.
INSTANTIATE_TEST_SUITE_P(
    Types, QtMessageBoxTest,
    ::testing::Values(
        MessageCase{MB_OK | MB_ICONEXCLAMATION, QMessageBox::Warning, QMessageBox::Ok, IDOK},
        MessageCase{MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::No, IDNO},
        MessageCase{MB_OKCANCEL | MB_ICONHAND, QMessageBox::Critical, QMessageBox::Cancel,
                    IDCANCEL},
        MessageCase{MB_OK | MB_ICONINFORMATION, QMessageBox::Information, QMessageBox::Ok, IDOK}));

// On the real clock: a 600 ms Sleep with a 100 ms page timer.
TEST_F(QtBackendTest, TheBusyWaitDeliversNeitherInputNorTimersButKeepsTheWindowAlive) {
  // Switched before Open, because the page starts its timer while its window is being created.
  Clock::Instance().UseVirtual(false);
  g_sleepMs = 600;
  Open();
  g_log.clear();
  // Stays empty unless the callback ran, which tells "not busy" apart from "never asked".
  std::optional<bool> busy;
  QString busyText;
  int paints = 0;
  bool covered = false;
  // The click on Sleep further down blocks for 600 ms, so this callback runs about 150 ms into the
  // wait, from within it.
  QTimer::singleShot(150, [&] {
    busy = backend_.Busy();
    busyText = backend_.BusyText();
    QWidget* overlay =
        backend_.TopLevelFor(*sheet_.m_hWnd)->findChild<QWidget*>("kz3-busy-overlay");
    covered = overlay && overlay->isVisible() &&
              overlay->geometry() == backend_.TopLevelFor(*sheet_.m_hWnd)->rect();
    // One attempt of each kind: typing, a push button, a radio button, a tab and closing the
    // window. The checks after the wait show that none had an effect.
    QTest::keyClicks(Widget<QLineEdit>(100), "9");
    QTest::mouseClick(Widget<QPushButton>(204), Qt::LeftButton);
    QTest::mouseClick(Widget<QRadioButton>(110), Qt::LeftButton);
    QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->TabRect(1).center());
    backend_.TopLevelFor(*sheet_.m_hWnd)->close();
    // Painting goes on: the window renders with the busy note over it.
    paints = backend_.Grab(*sheet_.m_hWnd).isNull() ? 0 : 1;
  });
  const std::int64_t start = Clock::Instance().NowMs();
  QTest::mouseClick(Widget<QPushButton>(120), Qt::LeftButton);
  EXPECT_GE(Clock::Instance().NowMs() - start, 600);
  ASSERT_TRUE(busy.has_value());
  EXPECT_TRUE(*busy);
  // About 450 ms are left when the text is read, so the expected "1 s" means that a part of a
  // second counts as a whole one.
  EXPECT_EQ(busyText, "Busy: 1 s remaining");
  EXPECT_TRUE(covered);
  EXPECT_EQ(paints, 1);
  // Nothing happened during the wait, and the timer that came due six times fires once after it.
  EXPECT_THAT(g_log, ElementsAre("slept", "tick Page A"));
  EXPECT_EQ(Page(0).Child(100)->text, "");
  EXPECT_FALSE(Page(0).Child(110)->checked);
  EXPECT_EQ(sheet_.GetPage(1)->m_hWnd, nullptr);
  EXPECT_FALSE(sheet_.Ended());
  EXPECT_FALSE(backend_.Busy());
  // Input made during the wait is dropped, not delivered late.
  QTest::qWait(50);
  // A click delivered late would add its line here. The 50 ms are shorter than page A's timer
  // period of 100 ms.
  EXPECT_THAT(g_log, ElementsAre("slept", "tick Page A"));
}

// The note goes with its wait: a paint before the overlay's deferred deletion must not reach it.
TEST(BusyWait, ItsNoteLeavesTheScreenWhenTheWaitEnds) {
  QWidget window;
  window.resize(200, 100);
  window.show();
  // A QPointer turns null when its widget is deleted, so the checks below can tell a hidden
  // overlay from a deleted one.
  QPointer<QWidget> overlay;
  {
    // The wait lasts as long as this object. It is given no window, yet its overlay must already
    // lie on the shown one when the constructor returns.
    kz3qt::BusyWait wait(1000);
    overlay = window.findChild<QWidget*>("kz3-busy-overlay");
    ASSERT_TRUE(overlay && overlay->isVisible());
  }
  // At this point the overlay may be deleted or merely hidden; the deletion itself is checked
  // after the event loop has run.
  EXPECT_TRUE(!overlay || !overlay->isVisible());
  window.repaint();  // paints now whatever is still shown
  QTest::qWait(10);
  EXPECT_FALSE(overlay) << "deleted once the event loop ran";
}

TEST_F(QtBackendTest, TimersAreDeliveredOnTheRealClockBetweenHandlers) {
  Clock::Instance().UseVirtual(false);
  Open();
  g_log.clear();
  // qWait runs Qt's event loop only, so the ticks have to come from there without the sheet's own
  // modal loop.
  QTest::qWait(600);
  // Every 100 ms; allow for a slow machine, but it must tick and keep ticking.
  EXPECT_GE(std::count(g_log.begin(), g_log.end(), "tick Page A"), 2);
}

TEST(DialogUnits, ConvertEachEdgeSoNeighboursStillTouch) {
  const kz3qt::DialogUnits units("MS Sans Serif", 8);
  // The left rectangle ends at 3 + 17 = 20 units, where the right one starts. With a base unit of
  // 6 pixels, 3 and 17 units are 4.5 and 25.5 pixels: rounded up separately they end at 31, while
  // the edge at 20 units lies at 30.
  const QRect left = units.ToPixels({3, 3, 17, 9});
  const QRect right = units.ToPixels({20, 3, 17, 9});
  // QRect::right() is the last column inside the rectangle, hence the + 1.
  EXPECT_EQ(left.right() + 1, right.left());
  // Four horizontal and eight vertical dialog units make one base unit each way.
  EXPECT_EQ(units.ToPixels({0, 0, 4, 8}).size(), QSize(units.BaseX(), units.BaseY()));
}

}  // namespace

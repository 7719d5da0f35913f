// The platform's sheet, timers, input rules and Sleep, on a small sheet of test pages.
#include <gmock/gmock.h>

#include "clock/Clock.h"
#include "headless/SheetDriver.h"
#include "ui/Afx.h"
#include "ui/MessageLoop.h"

using ::testing::ElementsAre;

namespace {

using namespace dlg;
using namespace ControlStyle;

// One control for each input rule: plain, hidden, disabled and read-only edits, two radio buttons,
// and a button whose handler blocks.
const DialogTemplate kPageA = {10,
                               100,
                               60,
                               "A",
                               {
                                   Edit(100, {5, 5, 40, 12}),
                                   Edit(101, {5, 20, 40, 12}, kHidden),
                                   Edit(102, {5, 35, 40, 12}, kDisabled),
                                   ReadOnlyEdit(103, {50, 5, 40, 12}),
                                   Radio(110, "One", {50, 20, 40, 10}),
                                   Radio(111, "Two", {50, 32, 40, 10}),
                                   PushButton(120, "Sleep", {50, 45, 40, 12}),
                               }};
const DialogTemplate kPageB = {11, 100, 60, "B", {}};
const DialogTemplate* const kDialogs[] = {&kPageA, &kPageB};
// The string ids equal the page ids; these texts are the captions by which ShowTab finds a page.
const StringResource kStrings[] = {{10, "Page A"}, {11, "Page B"}};
const ResourceSet kResources{kDialogs, kStrings, {}, {}};

// Shared by both pages, so it shows the order of events across them.
std::vector<std::string> g_log;

class TestPage : public CPropertyPage {
 public:
  TestPage(UINT id, UINT period) : CPropertyPage(id, id), period_(period) {}
  const MessageMap* GetMessageMap() const override {
    // Static, so one map is built on first use and serves both pages.
    static const MessageMap map{msg::Clicked(120, &TestPage::OnSleep),
                                msg::Timer(&TestPage::OnTick)};
    return &map;
  }
  BOOL OnInitDialog() override {
    g_log.push_back("init " + Caption());
    // The timer starts when the page is created, so its rhythm counts from the first time its tab
    // is shown.
    SetTimer(1, period_, nullptr);
    return FALSE;
  }
  void OnSleep() {
    ::Sleep(20000);
    g_log.push_back("slept");
  }
  // Logs the time at which the tick is handled, which after a block is later than when it was due.
  void OnTick(UINT_PTR) {
    g_log.push_back("tick " + Caption() + " @" + std::to_string(Clock::Instance().NowMs()));
  }

 private:
  UINT period_;
};

class SheetMechanics : public ::testing::Test {
 protected:
  SheetMechanics() : scope_(&kResources) {
    // Virtual time starts at 0 and moves only by Wait and Sleep, so tests run at once with exact
    // times. It must be on before Create, which initialises page A and sets its timer.
    Clock::Instance().UseVirtual(true);
    g_log.clear();
    sheet_.AddPage(&a_);
    sheet_.AddPage(&b_);
    sheet_.Create();
    driver_.emplace(*sheet_.m_hWnd);
  }
  // The resources and pages come before the sheet, which holds the pages' addresses, so they
  // outlive it.
  AfxModuleStateScope scope_;
  TestPage a_{10, 2000};
  TestPage b_{11, 1000};
  CPropertySheet sheet_{"Test"};
  std::optional<SheetDriver> driver_;
};

TEST_F(SheetMechanics, PagesAreCreatedLazilyAndOnlyOnce) {
  EXPECT_THAT(g_log, ElementsAre("init Page A"));
  driver_->ShowTab("Page B");
  // Going back to a page that exists only brings it to the front; no second init is logged.
  driver_->ShowTab(0);
  driver_->ShowTab(1);
  EXPECT_THAT(g_log, ElementsAre("init Page A", "init Page B"));
}

TEST_F(SheetMechanics, TimersOfEveryCreatedPageTickWhicheverTabIsInFront) {
  driver_->ShowTab(1);
  g_log.clear();
  driver_->Wait(2000);
  // Both due at 2000: in the order they were set.
  EXPECT_THAT(g_log, ElementsAre("tick Page B @1000", "tick Page A @2000", "tick Page B @2000"));
}

TEST_F(SheetMechanics, TimersAreCoalescedAfterABlockingSleep) {
  driver_->ShowTab(1);
  // The Sleep button is on page A, which must be in front to be clicked. B's timer goes on behind
  // it.
  driver_->ShowTab(0);
  g_log.clear();
  // In the 20 seconds B missed 20 ticks and A 10, but each gets one. B comes first because it was
  // due at 1000, A at 2000.
  ASSERT_EQ(driver_->Click(120), InputResult::Ok);
  // Each once, in the order they came due.
  EXPECT_THAT(g_log, ElementsAre("slept", "tick Page B @20000", "tick Page A @20000"));
  g_log.clear();
  driver_->Wait(1000);
  EXPECT_THAT(g_log, ElementsAre("tick Page B @21000"));
}

// A block that ends off the grid: each timer fires once right after it, then on the grid of the
// time it was set, not of the block's end.
TEST_F(SheetMechanics, TimersKeepTheirRhythmAfterABlockEndingOffTheGrid) {
  driver_->Wait(500);
  driver_->ShowTab(1);  // B set at 500: due at 1500, 2500, ...
  driver_->ShowTab(0);
  g_log.clear();
  ASSERT_EQ(driver_->Click(120), InputResult::Ok);  // blocks until 20500
  EXPECT_THAT(g_log, ElementsAre("slept", "tick Page B @20500", "tick Page A @20500"));
  g_log.clear();
  // Runs from 20500 to 22500. A stays on multiples of 2000 and ticks at 22000; counted from the
  // block's end it would be 22500.
  driver_->Wait(2000);
  EXPECT_THAT(g_log, ElementsAre("tick Page B @21500", "tick Page A @22000", "tick Page B @22500"));
}

// The platform clears no other radio button, so a page that wants one choice has to uncheck the
// rest itself.
TEST_F(SheetMechanics, RadioClickChecksItselfAndUnchecksNothingElse) {
  ASSERT_EQ(driver_->Click(110), InputResult::Ok);
  ASSERT_EQ(driver_->Click(111), InputResult::Ok);
  EXPECT_TRUE(driver_->Checked(110));
  EXPECT_TRUE(driver_->Checked(111));
}

// Each refusal has its own result, so a caller can tell a missing control from one that is hidden,
// disabled or of the wrong kind.
TEST_F(SheetMechanics, UsersReachOnlyVisibleEnabledEditableControls) {
  EXPECT_EQ(driver_->Type(100, "12"), InputResult::Ok);
  EXPECT_EQ(driver_->Text(100), "12");
  EXPECT_EQ(driver_->Type(101, "1"), InputResult::Hidden);
  EXPECT_EQ(driver_->Type(102, "1"), InputResult::Disabled);
  EXPECT_EQ(driver_->Type(103, "1"), InputResult::ReadOnly);
  EXPECT_EQ(driver_->Type(999, "1"), InputResult::NoControl);
  EXPECT_EQ(driver_->Type(110, "1"), InputResult::NotEditable);
  EXPECT_EQ(driver_->Click(100), InputResult::NotClickable);
  // Programmatic calls always work.
  ::SetWindowTextA(driver_->Control(101), "hidden text");
  EXPECT_EQ(driver_->Text(101), "hidden text");
}

TEST_F(SheetMechanics, ClosingEndsTheSheetAndItsTimers) {
  driver_->ShowTab(1);
  driver_->Close();
  EXPECT_TRUE(sheet_.Ended());
  // Close only ends the sheet; the window and the handles of its pages go here.
  sheet_.DestroyWindow();
  EXPECT_EQ(MessageLoop::Instance().TimerCount(), 0u);
  EXPECT_EQ(a_.m_hWnd, nullptr);
}

TEST(CString, FormatsWithTheCLibrary) {
  CString s;
  s.Format("%.1f", 127.5);
  EXPECT_STREQ(s, "127.5");
  // 2.5 is an exact tie, and the C library rounds it to the even digit: 2, not 3.
  s.Format("%.0f", 2.5);
  EXPECT_STREQ(s, "2");
  s.Format("%u", 4464u);
  EXPECT_STREQ(s, "4464");
}

}  // namespace

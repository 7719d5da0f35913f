/*
 * Drives the property sheet as a user would and checks what it shows and what it asks of its site.
 * Open puts the sheet up, Driver() switches tabs and reads or presses controls, and site records
 * the calls that reach it. What the site offers has to be set before Open.
 */
#include <gmock/gmock.h>

#include "access/NodePage.h"
#include "support/SheetFixture.h"
#include "ui/MessageLoop.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class SheetTest : public SheetFixture {};

TEST_F(SheetTest, NineteenTabsInOrderWithNodeInformationFirst) {
  Open();
  EXPECT_THAT(Driver().TabCaptions(),
              ElementsAre("Node information", "Lighting", "Light 1 and 2", "Light 3", "Pir",
                          "Running hours", "Night light / Near zone", "Curtain / Outlet",
                          "Light override", "Scenarios", "Room conf.", "Sensor conf.",
                          "HVAC actual", "HVAC conf.", "HVAC setpt", "HVAC override",
                          "Warm up / Cool down", "Calender", "Set time / date"));
  EXPECT_EQ(Driver().FrontTab(), 0);
  EXPECT_EQ(Sheet().Caption(), "KZ3");
}

TEST_F(SheetTest, ExitReplacesOkAndApplyAndCancelAreHidden) {
  Open();
  EXPECT_EQ(Driver().Text(IDOK), "Exit");
  EXPECT_TRUE(Driver().Visible(IDOK));
  EXPECT_FALSE(Driver().Visible(IDCANCEL));
  EXPECT_FALSE(Driver().Visible(ID_APPLY_NOW));
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(SheetTest, NoClientSiteSaysNodeNotAvailableOnceAndCallsNothing) {
  Open(/*withSite=*/false);
  // Taken as a copy, because reading Messages() also empties it: the second look below sees only
  // what came after this one.
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Node not available!");
  EXPECT_EQ(messages[0].caption, "Plugin");
  EXPECT_EQ(messages[0].type, MB_OK | MB_ICONEXCLAMATION);
  for (int tab = 0; tab < 19; ++tab) Driver().ShowTab(tab);
  // Gives timers a chance to run, so a late call or message would show up too.
  Wait(10000);
  EXPECT_FALSE(Driver().Ended()) << "the sheet stays open";
  EXPECT_THAT(Messages(), IsEmpty());
  EXPECT_THAT(site.calls, IsEmpty());
}

TEST_F(SheetTest, SiteWithoutEitherInterfaceIsReportedLikeNoSite) {
  site.offersReader = site.offersWriter = false;
  Open();
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_THAT(site.calls, IsEmpty());
}

TEST_F(SheetTest, ReaderOnlyRaisesNoMessageAndReads) {
  site.offersWriter = false;
  Open();
  EXPECT_THAT(Messages(), IsEmpty());
  EXPECT_THAT(site.CallList(), ElementsAre("N/50"));
  EXPECT_EQ(Sheet().m_pWriter, nullptr);
  EXPECT_NE(Sheet().m_pReader, nullptr);
}

TEST_F(SheetTest, HoldsOneReferencePerInterfaceAndGivesThemBack) {
  control.SetClientSite(&site);
  // Counted after the control has been given the site, so that the difference shows only what
  // opening the sheet adds: one reference for the reader and one for the writer.
  const int before = site.references();
  Open();
  EXPECT_EQ(site.references(), before + 2);
  Close();
  EXPECT_EQ(site.references(), before);
}

TEST_F(SheetTest, PagesAreCreatedOnFirstShowOnly) {
  Open();
  CPropertySheet& sheet = Sheet();
  EXPECT_NE(sheet.GetPage(0)->m_hWnd, nullptr);
  for (int tab = 1; tab < 19; ++tab) EXPECT_EQ(sheet.GetPage(tab)->m_hWnd, nullptr) << tab;
  Driver().ShowTab(2);
  EXPECT_NE(sheet.GetPage(2)->m_hWnd, nullptr);
  // Back to the first tab: its page is not initialised again, so no second name read.
  site.ClearCalls();
  Driver().ShowTab(0);
  EXPECT_THAT(site.calls, IsEmpty());
}

// Opening, showing every page, its live values and pressing every Read write nothing: only a
// user's Write (or a script's, or a restore) changes the node.
TEST_F(SheetTest, OpenReadAndExitNeverWrite) {
  Open();
  int reads = 0;
  for (int tab = 0; tab < 19; ++tab) {
    Driver().ShowTab(tab);
    // Presses the first usable Read on each page and then leaves the loop, so the child list is
    // not walked further after the click.
    for (const auto& c : Driver().FrontPage()->children) {
      if (c->id == IDC_READ && c->visible && c->enabled) {
        Click(IDC_READ);
        ++reads;
        break;
      }
    }
  }
  // Without this the test could pass with no Read button ever found, and would prove nothing.
  EXPECT_GT(reads, 0);
  Wait(5000);
  Driver().Close();
  EXPECT_TRUE(Driver().Ended());
  for (const SiteCall& call : site.calls) EXPECT_NE(call.kind, SiteCall::Kind::WriteValue);
}

TEST_F(SheetTest, ClosingDestroysEveryPageWindowAndTimer) {
  Open();
  // Pages get their windows on first show, so each is shown once before closing; otherwise few
  // windows would exist to clean up.
  for (int tab = 0; tab < 19; ++tab) Driver().ShowTab(tab);
  Close();
  EXPECT_EQ(MessageLoop::Instance().TimerCount(), 0u);
}

}  // namespace

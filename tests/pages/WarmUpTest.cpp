/*
 * Checks the Warm up / Cool down tab: the order of its reads and writes, the conversion between
 * text and node bytes, and the handling of failed reads. Times 58 and 59 are live and repeat on a
 * timer; 56 and 57 are settings that Read and Write fetch again; the activation radios stand for
 * bit 0x40 of byte 17 in value 20. The fixture loads the node before the sheet opens, and each
 * test then shows the tab and compares texts, calls or stored bytes.
 */
#include <gmock/gmock.h>

#include <set>

#include "support/PageChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Page = CPage16PropPage;

class WarmUpTest : public SheetFixture {
 protected:
  WarmUpTest() {
    // 0x3F has bit 0x40 clear, so the page starts as deactivated, with the six bits below it set
    // to show any loss.
    site.Set(20, WithByte(Record(0x10), 17, 0x3F));
    // The dead band is in hundredths: 0x96 is 150, shown as 1.5. The times are whole numbers.
    site.Set(56, {0x00, 0x96});
    site.Set(57, {0x00, 0x3C});
    site.Set(58, {0x00, 0x2D});
    site.Set(59, {0x00, 0x5A});
  }

  void ShowWarmUp() {
    Open();
    site.ClearCalls();
    ShowTab("Warm up / Cool down");
  }

  // This page's host calls since the last ClearCalls.
  std::vector<std::string> Trace() {
    // Keeps calls for other values out of the trace, so the expected order depends on this page
    // alone.
    static const std::set<int> own = {20, 56, 57, 58, 59};
    std::vector<std::string> list;
    for (const SiteCall& call : site.calls)
      if (own.contains(call.index)) list.push_back(call.ToString());
    return list;
  }
};

TEST_F(WarmUpTest, FirstDisplayReadsLiveTimesRadiosThenSettings) {
  ShowWarmUp();
  EXPECT_THAT(Trace(), ElementsAre("R58/32", "R59/32", "R20/31", "R56/32", "R57/32"));
  EXPECT_EQ(Text(Page::IDC_COOLING_TIME), "45");
  EXPECT_EQ(Text(Page::IDC_HEATING_TIME), "90");
  EXPECT_EQ(Text(Page::IDC_DEADBAND), "1.5");
  EXPECT_EQ(Text(Page::IDC_CALCULATION_TIME), "60");
  EXPECT_FALSE(Driver().Checked(Page::IDC_ACTIVATED));
  EXPECT_TRUE(Driver().Checked(Page::IDC_DEACTIVATED));
  site.ClearCalls();
  // The live times are unsigned, so this shows 65535 and not -1.
  site.Set(59, {0xFF, 0xFF});
  Wait(2000);
  EXPECT_THAT(Trace(), ElementsAre("R58/32", "R59/32"));
  EXPECT_EQ(Text(Page::IDC_HEATING_TIME), "65535");
  site.ClearCalls();
  Click(IDC_READ);
  // Value 20 is not among them, so Read leaves the radios as the user set them.
  EXPECT_THAT(Trace(), ElementsAre("R56/32", "R57/32"));
}

TEST_F(WarmUpTest, RadiosMakeOneChoice) {
  ShowWarmUp();
  Click(Page::IDC_ACTIVATED);
  EXPECT_FALSE(Driver().Checked(Page::IDC_DEACTIVATED));
  Click(Page::IDC_DEACTIVATED);
  EXPECT_FALSE(Driver().Checked(Page::IDC_ACTIVATED));
  EXPECT_TRUE(Driver().Checked(Page::IDC_DEACTIVATED));
}

struct Typed {
  int control;
  const char* text;
  int index;
  std::vector<BYTE> stored;
  const char* shownAfter;
};

class WarmUpTypedTest : public WarmUpTest, public ::testing::WithParamInterface<Typed> {};

TEST_P(WarmUpTypedTest, TextToNodeBytes) {
  const Typed& c = GetParam();
  ShowWarmUp();
  Type(c.control, c.text);
  Click(IDC_WRITE);
  // Looks at the write itself: the case that types 1.5 stores what the node already holds, so the
  // value alone could not prove that anything was sent.
  ASSERT_EQ(site.Writes(c.index).size(), 1u);
  EXPECT_EQ(site.Writes(c.index)[0].bytes, c.stored);
  EXPECT_EQ(Text(c.control), c.shownAfter);
}

// 1.57 is stored as 157 (0x9D) and shown rounded to 1.6. -0.5 is -50, 0xFFCE. Whole-number fields
// drop the fraction, so 90.9 gives 90, and 65536 wraps to 0 in 16 bits. Empty text and letters
// give 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, WarmUpTypedTest,
    ::testing::Values(Typed{Page::IDC_DEADBAND, "1.5", 56, {0x00, 0x96}, "1.5"},
                      Typed{Page::IDC_DEADBAND, "1.57", 56, {0x00, 0x9D}, "1.6"},
                      Typed{Page::IDC_DEADBAND, "-0.5", 56, {0xFF, 0xCE}, "-0.5"},
                      Typed{Page::IDC_DEADBAND, "", 56, {0x00, 0x00}, "0.0"},
                      Typed{Page::IDC_CALCULATION_TIME, "90.9", 57, {0x00, 0x5A}, "90"},
                      Typed{Page::IDC_CALCULATION_TIME, "65536", 57, {0x00, 0x00}, "0"},
                      Typed{Page::IDC_CALCULATION_TIME, "x", 57, {0x00, 0x00}, "0"}));

struct Switch {
  BYTE atFirstDisplay;  // V20[17]
  BYTE atWrite;
  int clicked;  // 0: none
  BYTE written;
};

class WarmUpSwitchTest : public WarmUpTest, public ::testing::WithParamInterface<Switch> {};

// Only bit 0x40 is the page's; the rest of the byte goes back as read at write time.
TEST_P(WarmUpSwitchTest, RadiosToBit) {
  const Switch& c = GetParam();
  site.SetAt(20, 17, {c.atFirstDisplay});
  ShowWarmUp();
  if (c.clicked != 0) Click(c.clicked);
  // Changes the byte behind the page's back, so the test can tell bits read at write time from
  // bits remembered since first display.
  site.SetAt(20, 17, {c.atWrite});
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20), WithByte(Record(0x10), 17, c.written));
}

// In the last two cases nothing is clicked, yet the radio set at first display wins over the
// node's current bit: 0x0C goes back as 0x4C, and 0xF3 as 0xB3.
INSTANTIATE_TEST_SUITE_P(Cases, WarmUpSwitchTest,
                         ::testing::Values(Switch{0x3F, 0x3F, Page::IDC_ACTIVATED, 0x7F},
                                           Switch{0xC2, 0xC2, Page::IDC_DEACTIVATED, 0x82},
                                           Switch{0x40, 0x0C, 0, 0x4C},
                                           Switch{0x00, 0xF3, 0, 0xB3}));

TEST_F(WarmUpTest, WriteReadsAndWritesEachValueThenReadsBackTheSettings) {
  ShowWarmUp();
  site.ClearCalls();
  Click(IDC_WRITE);
  // Value 20 is written last and not read back; the final reads cover the two settings.
  EXPECT_THAT(Trace(), ElementsAre("R56/32", "W56/2", "R57/32", "W57/2", "R20/32", "W20/31",
                                   "R56/32", "R57/32"));
}

TEST_F(WarmUpTest, WriteWhoseFirstReadFailsStillWritesTheOthers) {
  ShowWarmUp();
  Type(Page::IDC_CALCULATION_TIME, "30");
  site.ClearCalls();
  // Costs only the write of 56; its read-back at the end succeeds again.
  site.FailReads(56);
  Click(IDC_WRITE);
  EXPECT_THAT(Trace(),
              ElementsAre("R56/32!", "R57/32", "W57/2", "R20/32", "W20/31", "R56/32", "R57/32"));
  EXPECT_EQ(site.Value(57), (std::vector<BYTE>{0x00, 0x1E}));
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(WarmUpTest, UnreadSwitchAtFirstDisplayLeavesTheBitAsRead) {
  Open();
  site.ClearCalls();
  // Armed after Open, so the single failure is still unspent when the tab reads value 20.
  site.FailReads(20);
  ShowTab("Warm up / Cool down");
  EXPECT_THAT(Trace(), ElementsAre("R58/32", "R59/32", "R20/31!", "R56/32", "R57/32"));
  EXPECT_FALSE(Driver().Checked(Page::IDC_ACTIVATED));
  EXPECT_FALSE(Driver().Checked(Page::IDC_DEACTIVATED));
  // With neither radio selected there is no choice to apply, so bit 0x40 must go back as the node
  // holds it at that moment.
  site.SetAt(20, 17, {0x40});
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20), WithByte(Record(0x10), 17, 0x40));
}

}  // namespace

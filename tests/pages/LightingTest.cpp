/*
 * Tests the lighting tab through host calls, control texts and node bytes. The fixture loads the
 * node's values, ShowLighting opens the tab with an empty call list, and each test then lets the
 * timer run, clicks or writes and compares the result. In the lists, R55/2 is a read of value 55
 * with room for 2 bytes, W a write with its byte count, and a trailing ! a failed call. Node
 * changes meant for the first display must come before ShowLighting.
 */
#include <gmock/gmock.h>

#include "support/PageChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Page = CKZ3PropPage;

// The byte next to each level and to the night light mode holds something else (0x11, 0x22, 0x33,
// 0x44), so a field taken from the wrong offset shows the wrong text.
class LightingTest : public SheetFixture {
 protected:
  LightingTest() {
    site.Set(7, {0x00, 0x11});
    site.Set(0, {0x00, 0x22});
    site.Set(9, {0x00, 0x33});
    site.Set(53, {0x44, 0x00});
    site.Set(55, {0xA5, 0x5A});  // 0x10 of byte 1 set
    site.Set(20, Record(0x40));
  }

  // The tab's first display, with the calls it made.
  void ShowLighting() {
    Open();
    site.ClearCalls();
    ShowTab("Lighting");
  }
};

TEST_F(LightingTest, FirstDisplayReadsRadiosLiveValuesThenLongPushTime) {
  ShowLighting();
  // Values 55 and 20 are missing from the list two seconds later: the radios and the long push
  // time are loaded once, the other four on each timer tick.
  EXPECT_THAT(site.CallList(), ElementsAre("R55/2", "R7/2", "R0/2", "R9/2", "R53/2", "R20/31"));
  site.ClearCalls();
  Wait(2000);
  EXPECT_THAT(site.CallList(), ElementsAre("R7/2", "R0/2", "R9/2", "R53/2"));
  EXPECT_THAT(Messages(), IsEmpty());
}

struct Shown {
  int index, offset;
  BYTE raw;
  int control;
  const char* text;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to name a failed case.
void PrintTo(const Shown& c, std::ostream* os) {
  *os << "V" << c.index << "[" << c.offset << "] -> " << c.control;
}

class LightingShownTest : public LightingTest, public ::testing::WithParamInterface<Shown> {};

TEST_P(LightingShownTest, NodeByteToText) {
  const Shown& c = GetParam();
  site.SetAt(c.index, c.offset, {c.raw});
  ShowLighting();
  EXPECT_EQ(Text(c.control), c.text);
}

// Levels are half steps: 0xFF is 255 and shows as 127.5. The long push time is divided by 10, so
// 25 shows 2 and 9 shows 0. Mode 3 has no text, and with nothing shown before it the edit stays
// empty.
INSTANTIATE_TEST_SUITE_P(Fields, LightingShownTest,
                         ::testing::Values(Shown{7, 0, 0xFF, Page::IDC_LIGHT1_LEVEL, "127.5"},
                                           Shown{0, 0, 0x01, Page::IDC_LIGHT2_LEVEL, "0.5"},
                                           Shown{9, 0, 0x00, Page::IDC_LIGHT3_LEVEL, "0.0"},
                                           Shown{53, 1, 0, Page::IDC_NIGHTLIGHT_MODE, "DAY"},
                                           Shown{53, 1, 1, Page::IDC_NIGHTLIGHT_MODE, "NIGHT"},
                                           Shown{53, 1, 2, Page::IDC_NIGHTLIGHT_MODE, "???"},
                                           Shown{53, 1, 3, Page::IDC_NIGHTLIGHT_MODE, ""},
                                           // whole seconds, the fraction dropped
                                           Shown{20, 11, 25, Page::IDC_LONG_PUSHTIME, "2"},
                                           Shown{20, 11, 9, Page::IDC_LONG_PUSHTIME, "0"},
                                           Shown{20, 11, 255, Page::IDC_LONG_PUSHTIME, "25"}));

TEST_F(LightingTest, UnknownNightLightModeKeepsTheLastText) {
  site.SetAt(53, 1, {1});
  ShowLighting();
  ASSERT_EQ(Text(Page::IDC_NIGHTLIGHT_MODE), "NIGHT");
  for (BYTE unknown : {0x03, 0xFF}) {
    site.SetAt(53, 1, {unknown});
    Wait(2000);
    EXPECT_EQ(Text(Page::IDC_NIGHTLIGHT_MODE), "NIGHT") << int(unknown);
  }
  // A known code after the unknown ones shows that the refresh still runs and replaces the kept
  // text.
  site.SetAt(53, 1, {0});
  Wait(2000);
  EXPECT_EQ(Text(Page::IDC_NIGHTLIGHT_MODE), "DAY");
}

TEST_F(LightingTest, EachFailedLiveReadSkipsOnlyItsOwnField) {
  ShowLighting();
  ASSERT_EQ(Text(Page::IDC_LIGHT1_LEVEL), "0.0");
  site.Set(7, {0x02});
  site.Set(0, {0x04});
  // Light 1 keeps 0.0 although 0x02 would show 1.0; light 2 is read later in the same tick and
  // still changes.
  site.FailReads(7);
  Wait(2000);
  EXPECT_EQ(Text(Page::IDC_LIGHT1_LEVEL), "0.0");
  EXPECT_EQ(Text(Page::IDC_LIGHT2_LEVEL), "2.0");
}

TEST_F(LightingTest, RadioFollowsTheNodeBitAtFirstDisplayOnly) {
  ShowLighting();
  EXPECT_TRUE(Driver().Checked(Page::IDC_ACTIVATED));
  EXPECT_FALSE(Driver().Checked(Page::IDC_DEACTIVATED));
  // Neither a timer tick nor Read may move the radios, or a choice not yet written would be lost.
  site.SetAt(55, 1, {0x00});
  Wait(2000);
  Click(IDC_READ);
  EXPECT_TRUE(Driver().Checked(Page::IDC_ACTIVATED));
}

TEST_F(LightingTest, ClearBitChecksDeactivated) {
  // 0xEF has every bit but 0x10 set, so a test of any other bit would check Activated.
  site.SetAt(55, 1, {0xEF});
  ShowLighting();
  EXPECT_FALSE(Driver().Checked(Page::IDC_ACTIVATED));
  EXPECT_TRUE(Driver().Checked(Page::IDC_DEACTIVATED));
}

TEST_F(LightingTest, ClickingActivatedTwiceKeepsItTheOnlyChoice) {
  site.SetAt(55, 1, {0x00});
  ShowLighting();
  Click(Page::IDC_ACTIVATED);
  Click(Page::IDC_ACTIVATED);
  EXPECT_TRUE(Driver().Checked(Page::IDC_ACTIVATED));
  EXPECT_FALSE(Driver().Checked(Page::IDC_DEACTIVATED));
}

TEST_F(LightingTest, WriteChangesOnlyTheSwitchBitAndSendsTheSettingsBackAsRead) {
  site.SetAt(20, 11, {25});
  ShowLighting();
  Click(Page::IDC_DEACTIVATED);
  site.ClearCalls();
  Click(IDC_WRITE);
  // Each value is read afresh, changed and written; the last read refreshes the display. 0x5A
  // without 0x10 is 0x4A.
  EXPECT_THAT(site.CallList(), ElementsAre("R55/32", "W55/2", "R20/32", "W20/31", "R20/31"));
  EXPECT_THAT(site.Writes(55)[0].bytes, ElementsAre(0xA5, 0x4A));
  // The long push time is neither rounded to whole seconds nor taken from the hidden edit.
  std::vector<BYTE> settings = Record(0x40);
  // Built from the edit, which shows 2, this byte would be 20.
  settings[11] = 25;
  EXPECT_EQ(site.Writes(20)[0].bytes, settings);
  EXPECT_EQ(Text(Page::IDC_LONG_PUSHTIME), "2");
}

TEST_F(LightingTest, ActivatedSetsTheSwitchBit) {
  site.SetAt(55, 1, {0x00});
  ShowLighting();
  Click(Page::IDC_ACTIVATED);
  Click(IDC_WRITE);
  EXPECT_THAT(site.Value(55), ElementsAre(0xA5, 0x10));
}

TEST_F(LightingTest, FailedReadsAtFirstDisplayLeaveTheNodeAsItWasOnWrite) {
  // The first display uses up both failures, so the reads inside Write succeed. With neither radio
  // checked, the switch bit goes back as read.
  site.FailReads(55);
  site.FailReads(20);
  ShowLighting();
  EXPECT_FALSE(Driver().Checked(Page::IDC_ACTIVATED));
  EXPECT_FALSE(Driver().Checked(Page::IDC_DEACTIVATED));
  EXPECT_EQ(Text(Page::IDC_LONG_PUSHTIME), "");
  Click(IDC_WRITE);
  EXPECT_THAT(site.Writes(55)[0].bytes, ElementsAre(0xA5, 0x5A));
  EXPECT_EQ(site.Writes(20)[0].bytes, Record(0x40)) << "an empty hidden edit must not zero it";
}

TEST_F(LightingTest, WriteWhoseFirstReadFailsStillWritesTheSettings) {
  ShowLighting();
  site.ClearCalls();
  // Without fresh bytes there is nothing to change the bit in, so value 55 is skipped and the
  // handler goes on to value 20.
  site.FailReads(55);
  Click(IDC_WRITE);
  EXPECT_THAT(site.CallList(), ElementsAre("R55/32!", "R20/32", "W20/31", "R20/31"));
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(LightingTest, LongPushTimeControlsAreHiddenAndLevelsReadOnly) {
  ShowLighting();
  EXPECT_FALSE(Driver().Visible(Page::IDC_LONG_PUSHTIME));
  EXPECT_EQ(Driver().Type(Page::IDC_LONG_PUSHTIME, "5"), InputResult::Hidden);
  for (int id : {Page::IDC_LIGHT1_LEVEL, Page::IDC_LIGHT2_LEVEL, Page::IDC_LIGHT3_LEVEL,
                 Page::IDC_NIGHTLIGHT_MODE})
    EXPECT_EQ(Driver().Type(id, "1"), InputResult::ReadOnly) << id;
  // The label is found by its text and must be hidden along with its edit.
  for (const auto& child : Driver().FrontPage()->children)
    if (child->text.find("Long pushtime") != std::string::npos) {
      EXPECT_FALSE(child->visible);
    }
}

}  // namespace

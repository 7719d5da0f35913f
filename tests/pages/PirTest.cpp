/*
 * Tests the Pir tab, where hold and quiet time can be edited while remaining time and room state
 * follow the node. Each time is a two-byte number, high byte first, ten times what is shown.
 * ShowPir displays the tab with an empty call list; after that the timer reads only the live
 * values 15 and 21, and Read only the settings 10 and 11. Write sends both settings from their
 * edits and reads them back.
 */
#include <gmock/gmock.h>

#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Page = CPage4PropPage;

class PirTest : public SheetFixture {
 protected:
  PirTest() {
    // 0x007D is 125 and shows 12, the rest dropped; 0x012C is 300 and shows 30; 0x0064 is 100 and
    // shows 10.
    site.Set(10, {0x00, 0x7D});
    site.Set(11, {0x01, 0x2C});
    site.Set(15, {0x00, 0x64});
    site.Set(21, {0x00});
  }

  void ShowPir() {
    Open();
    site.ClearCalls();
    ShowTab("Pir");
  }
};

TEST_F(PirTest, FirstDisplayReadsSettingsThenLiveValues) {
  ShowPir();
  EXPECT_THAT(site.CallList(), ElementsAre("R10/31", "R11/31", "R15/31", "R21/31"));
  EXPECT_EQ(Text(Page::IDC_HOLD_TIME), "12");
  EXPECT_EQ(Text(Page::IDC_QUIET_TIME), "30");
  EXPECT_EQ(Text(Page::IDC_TIME_REMAINING), "10");
  EXPECT_EQ(Text(Page::IDC_ROOM_STATE), "occupied");
  site.ClearCalls();
  Wait(2000);
  EXPECT_THAT(site.CallList(), ElementsAre("R15/31", "R21/31"));
  site.ClearCalls();
  Click(IDC_READ);
  EXPECT_THAT(site.CallList(), ElementsAre("R10/31", "R11/31"));
}

TEST_F(PirTest, TimerLeavesAnUnsavedEditAlone) {
  ShowPir();
  Type(Page::IDC_HOLD_TIME, "99");
  // Two timer ticks fall into this wait; reading value 10 in either would put 12 back over the 99.
  Wait(4000);
  EXPECT_EQ(Text(Page::IDC_HOLD_TIME), "99");
}

TEST_F(PirTest, RoomStateTextOnlyForKnownCodes) {
  // Code 2 has no text, so at first display the edit stays empty; 0xFF further down keeps the text
  // already there.
  site.Set(21, {0x02});
  ShowPir();
  EXPECT_EQ(Text(Page::IDC_ROOM_STATE), "");
  site.Set(21, {0x01});
  Wait(2000);
  EXPECT_EQ(Text(Page::IDC_ROOM_STATE), "unoccupied");
  site.Set(21, {0xFF});
  Wait(2000);
  EXPECT_EQ(Text(Page::IDC_ROOM_STATE), "unoccupied");
}

TEST_F(PirTest, FailedTimeRemainingReadStillUpdatesTheRoomState) {
  ShowPir();
  // 0x00C8 would show 20, so the 10 below is the old text left in place.
  site.Set(15, {0x00, 0xC8});
  site.Set(21, {0x01});
  site.FailReads(15);
  Wait(2000);
  EXPECT_EQ(Text(Page::IDC_TIME_REMAINING), "10");
  EXPECT_EQ(Text(Page::IDC_ROOM_STATE), "unoccupied");
}

struct Typed {
  const char* text;
  std::vector<BYTE> stored;
  const char* shownAfter;
};
void PrintTo(const Typed& c, std::ostream* os) {
  *os << "\"" << c.text << "\"";
}

class PirTypedTest : public PirTest, public ::testing::WithParamInterface<Typed> {};

// Each value is built from its edit alone; the quiet time goes the same way.
TEST_P(PirTypedTest, HoldTimeTextToNodeBytes) {
  const Typed& c = GetParam();
  ShowPir();
  Type(Page::IDC_HOLD_TIME, c.text);
  Click(IDC_WRITE);
  ASSERT_EQ(site.Writes(10).size(), 1u);
  EXPECT_EQ(site.Writes(10)[0].bytes, c.stored);
  EXPECT_THAT(site.Writes(11)[0].bytes, ElementsAre(0x01, 0x2C));
  EXPECT_EQ(Text(Page::IDC_HOLD_TIME), c.shownAfter);
}

// The number times 10 is cut to 16 bits: 90 gives 900 or 0x0384, and 7000 gives 70000 - 65536 =
// 4464 or 0x1170, read back as 446.
INSTANTIATE_TEST_SUITE_P(Fields, PirTypedTest,
                         ::testing::Values(Typed{"90", {0x03, 0x84}, "90"},
                                           Typed{"12", {0x00, 0x78}, "12"},
                                           Typed{"7000", {0x11, 0x70}, "446"},
                                           Typed{"abc", {0x00, 0x00}, "0"}));

TEST_F(PirTest, WriteSendsBothValuesWithoutReadingThemFirst) {
  ShowPir();
  site.ClearCalls();
  site.FailWrites(10);
  Click(IDC_WRITE);
  // The failed first write stops neither the second one nor the reads that refresh both edits.
  EXPECT_THAT(site.CallList(), ElementsAre("W10/2!", "W11/2", "R10/31", "R11/31"));
  EXPECT_THAT(site.Value(10), ElementsAre(0x00, 0x7D)) << "the failed write changed nothing";
  EXPECT_EQ(Text(Page::IDC_HOLD_TIME), "12");
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(PirTest, WithoutAnyReadTheEmptyEditsWriteZero) {
  site.FailReads(10);
  site.FailReads(11);
  ShowPir();
  EXPECT_EQ(Text(Page::IDC_HOLD_TIME), "");
  Click(IDC_WRITE);
  EXPECT_THAT(site.Writes(10)[0].bytes, ElementsAre(0x00, 0x00));
  EXPECT_THAT(site.Writes(11)[0].bytes, ElementsAre(0x00, 0x00));
}

TEST_F(PirTest, LiveFieldsAreReadOnly) {
  ShowPir();
  EXPECT_EQ(Driver().Type(Page::IDC_TIME_REMAINING, "1"), InputResult::ReadOnly);
  EXPECT_EQ(Driver().Type(Page::IDC_ROOM_STATE, "x"), InputResult::ReadOnly);
}

}  // namespace

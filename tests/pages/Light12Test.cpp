/*
 * Tests the CPage2PropPage tab, which edits parts of values 20 and 48 and one bit of value 55, and
 * displays the room lux from value 34. Write takes 20, 48 and 55 in turn, reading each, merging
 * its own bytes and writing it, and then reads 48 and 20 back into the edits. A timer polls the
 * room lux, while Read fetches just the two settings values. Shown cases run from node bytes to
 * text; typed cases run from text to bytes and back to text.
 */
#include <gmock/gmock.h>

#include "support/PageChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Page = CPage2PropPage;

class Light12Test : public SheetFixture {
 protected:
  Light12Test() {
    site.Set(20, Record(0x10));
    site.Set(48, Record(0x80));
    site.Set(55, {0x5A, 0xA5});  // 0x40 of byte 1 clear
    site.Set(34, {0x01, 0xF4});
  }

  void ShowLight12() {
    Open();
    site.ClearCalls();
    ShowTab("Light 1 and 2");
  }
};

TEST_F(Light12Test, FirstDisplayReadsSettingsRadioThenRoomLux) {
  ShowLight12();
  EXPECT_THAT(site.CallList(), ElementsAre("R48/32", "R20/32", "R55/2", "R34/32"));
  EXPECT_EQ(Text(Page::IDC_ROOM_LUX), "500");
  site.ClearCalls();
  Wait(2000);
  EXPECT_THAT(site.CallList(), ElementsAre("R34/32"));
  site.ClearCalls();
  Click(IDC_READ);
  EXPECT_THAT(site.CallList(), ElementsAre("R48/32", "R20/32"));
}

class Light12ShownTest : public Light12Test, public ::testing::WithParamInterface<ShownField> {};

TEST_P(Light12ShownTest, NodeBytesToText) {
  const ShownField& c = GetParam();
  // Has to come before ShowLight12, because the page reads its values when the tab first appears.
  site.SetAt(c.index, c.offset, c.raw);
  ShowLight12();
  EXPECT_EQ(Text(c.control), c.text);
}

// Two-byte fields are high byte first. Formats drop digits differently: 125 tenths show as 12,
// cut, while ramp times of 37 and 255 tenths show as 4 and 26, rounded. Level and difference bytes
// count halves, so 0xFF shows as 127.5.
INSTANTIATE_TEST_SUITE_P(
    Fields, Light12ShownTest,
    ::testing::Values(ShownField{48, 25, {0x01, 0xF4}, Page::IDC_DAY, "500"},
                      ShownField{48, 27, {0xFF, 0xFF}, Page::IDC_NIGHT, "65535"},
                      ShownField{48, 13, {0x00, 0x7D}, Page::IDC_TIME_ON_MIN_LUX, "12"},
                      ShownField{20, 13, {37}, Page::IDC_SWITCH_RAMPTIME, "4"},
                      ShownField{20, 13, {255}, Page::IDC_SWITCH_RAMPTIME, "26"},
                      ShownField{20, 15, {0xFF}, Page::IDC_MIN_LUX_LEVEL, "127.5"},
                      ShownField{20, 18, {45}, Page::IDC_MAX_LUX_LEVEL, "22.5"},
                      ShownField{20, 16, {3}, Page::IDC_LIGHT1_DIFF, "1.5"},
                      ShownField{34, 0, {0xFF, 0xFF}, Page::IDC_ROOM_LUX, "65535"}));

class Light12TypedTest : public Light12Test, public ::testing::WithParamInterface<TypedField> {};

// The field's bytes as encoded, no other page's byte touched; the edit then shows what the node
// holds.
TEST_P(Light12TypedTest, TextToNodeBytes) {
  const TypedField& c = GetParam();
  ShowLight12();
  // Taken after display but before typing, as the reference for the bytes that must stay.
  const std::vector<BYTE> before = site.Value(c.index);
  Type(c.control, c.text);
  Click(IDC_WRITE);
  // An ASSERT, because the next line indexes the first write and must not run when there is none.
  ASSERT_EQ(site.Writes(c.index).size(), 1u);
  const std::vector<BYTE> written = site.Writes(c.index)[0].bytes;
  EXPECT_EQ(std::vector<BYTE>(written.begin() + c.offset,
                              written.begin() + c.offset + static_cast<long>(c.stored.size())),
            c.stored);
  ExpectOnlyOwnBytesChanged(c.index, owner::kLight12, before, written);
  EXPECT_EQ(Text(c.control), c.shownAfter);
}

// Text is scaled, cut and reduced to the field's width. 70000 less 65536 is 4464; a ramp time of
// 30 gives 300 tenths, less 256 is 44, shown as 4; 7.7 gives 15.4 halves, stored as 15 and shown
// as 7.5. Text without a number counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, Light12TypedTest,
    ::testing::Values(TypedField{Page::IDC_DAY, "500", 48, 25, {0x01, 0xF4}, "500"},
                      TypedField{Page::IDC_DAY, "70000", 48, 25, {0x11, 0x70}, "4464"},
                      TypedField{Page::IDC_DAY, "-1", 48, 25, {0xFF, 0xFF}, "65535"},
                      TypedField{Page::IDC_NIGHT, "12.7", 48, 27, {0x00, 0x0C}, "12"},
                      TypedField{Page::IDC_TIME_ON_MIN_LUX, "12.5", 48, 13, {0x00, 0x7D}, "12"},
                      TypedField{Page::IDC_TIME_ON_MIN_LUX, "", 48, 13, {0x00, 0x00}, "0"},
                      TypedField{Page::IDC_SWITCH_RAMPTIME, "30", 20, 13, {44}, "4"},
                      TypedField{Page::IDC_SWITCH_RAMPTIME, "25.5", 20, 13, {255}, "26"},
                      TypedField{Page::IDC_SWITCH_RAMPTIME, "20", 20, 13, {200}, "20"},
                      TypedField{Page::IDC_MIN_LUX_LEVEL, "150", 20, 15, {44}, "22.0"},
                      TypedField{Page::IDC_MIN_LUX_LEVEL, "127.5", 20, 15, {255}, "127.5"},
                      TypedField{Page::IDC_MAX_LUX_LEVEL, "abc", 20, 18, {0}, "0.0"},
                      TypedField{Page::IDC_LIGHT1_DIFF, "7.7", 20, 16, {15}, "7.5"}));

// Write encodes the displayed text, so digits lost in display are lost at the node too: 37 shows
// as 4 and returns as 40, 125 shows as 12 and returns as 120.
TEST_F(Light12Test, WriteWithoutEditingStoresWhatTheEditsShow) {
  site.SetAt(20, 13, {37});
  site.SetAt(48, 13, {0x00, 125});
  ShowLight12();
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20)[13], 40);
  EXPECT_EQ(site.Value(48)[14], 120);
}

TEST_F(Light12Test, WriteReadsAndWritesEachValueThenReadsBack) {
  ShowLight12();
  site.ClearCalls();
  Click(IDC_WRITE);
  EXPECT_THAT(site.CallList(), ElementsAre("R20/32", "W20/31", "R48/32", "W48/31", "R55/32",
                                           "W55/2", "R48/32", "R20/32"));
}

TEST_F(Light12Test, WriteWhoseReadOfValue20FailsStillWritesValues48And55) {
  ShowLight12();
  site.ClearCalls();
  // The one staged failure hits the read that precedes W20/31, so that write alone is skipped; the
  // later read-back of value 20 succeeds.
  site.FailReads(20);
  Click(IDC_WRITE);
  EXPECT_THAT(site.CallList(),
              ElementsAre("R20/32!", "R48/32", "W48/31", "R55/32", "W55/2", "R48/32", "R20/32"));
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(Light12Test, RadioFromNodeBitAndStoredIntoItAlone) {
  ShowLight12();
  EXPECT_FALSE(Driver().Checked(Page::IDC_PIR_YES));
  EXPECT_TRUE(Driver().Checked(Page::IDC_PIR_NO));
  Click(Page::IDC_PIR_YES);
  EXPECT_FALSE(Driver().Checked(Page::IDC_PIR_NO));
  Click(IDC_WRITE);
  // 0xA5 with 0x40 added is 0xE5; the other bits and byte 0 stay as they were.
  EXPECT_THAT(site.Value(55), ElementsAre(0x5A, 0xE5));
  Click(Page::IDC_PIR_NO);
  Click(IDC_WRITE);
  EXPECT_THAT(site.Value(55), ElementsAre(0x5A, 0xA5));
}

TEST_F(Light12Test, NeitherRadioCheckedWritesTheBitAsRead) {
  site.FailReads(55);
  ShowLight12();
  EXPECT_FALSE(Driver().Checked(Page::IDC_PIR_YES));
  EXPECT_FALSE(Driver().Checked(Page::IDC_PIR_NO));
  // The failed first read left both radios unchecked. Setting the bit at the node only now lets
  // the test tell a bit kept as read from one that was cleared.
  site.SetAt(55, 1, {0xE5});
  Click(IDC_WRITE);
  EXPECT_THAT(site.Writes(55)[0].bytes, ElementsAre(0x5A, 0xE5));
}

}  // namespace

/*
 * Drives the CPage15PropPage tab against the fixture's site and checks how value 20 becomes radios
 * and level edits, and how Write turns them back into bytes. Value 20 is staged first, then the
 * sheet is opened, the call log cleared and the tab shown, so a trace starts with what this tab
 * asks for. The page's six bytes lie at offsets 21 to 26, a level followed by its mode for each of
 * three boxes; the other 25 must survive a write. Trace entries give direction, value index and
 * byte count, with an exclamation mark on a failed call.
 */
#include <gmock/gmock.h>

#include <set>

#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Page = CPage15PropPage;

struct Box {
  int autoButton, offButton, onButton, level;
};
// The order matches the level and mode byte pairs in value 20, and it is also the order in which
// Checked and LevelsEnabled report.
constexpr Box kBoxes[] = {
    {Page::IDC_HEAT_AUTO, Page::IDC_HEAT_OFF, Page::IDC_HEAT_ON, Page::IDC_HEAT_LEVEL},
    {Page::IDC_VENTILATION_AUTO, Page::IDC_VENTILATION_OFF, Page::IDC_VENTILATION_ON,
     Page::IDC_VENTILATION_LEVEL},
    {Page::IDC_COOL_AUTO, Page::IDC_COOL_OFF, Page::IDC_COOL_ON, Page::IDC_COOL_LEVEL},
};

// Distinct bytes, so a byte written back from anywhere but its own place shows; the page's own
// bytes: levels 40, 50 and 75 %, modes auto, manual off, manual on.
std::vector<BYTE> Settings() {
  std::vector<BYTE> bytes(31);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(0x10 + 7 * i);
  // Levels count half percents: 0x50 is 80 and shows as 40.0, 0x64 is 100 for 50.0, 0x96 is 150
  // for 75.0. Mode 2 is auto, 0 manual off, 1 manual on.
  const BYTE own[] = {0x50, 2, 0x64, 0, 0x96, 1};
  std::copy(std::begin(own), std::end(own), bytes.begin() + 21);
  return bytes;
}

// Offsets reach operator[] unchecked, so they must stay below 31.
std::vector<BYTE> Settings(std::initializer_list<std::pair<std::size_t, BYTE>> changes) {
  std::vector<BYTE> bytes = Settings();
  for (const auto& [offset, value] : changes) bytes[offset] = value;
  return bytes;
}

class HvacOverrideTest : public SheetFixture {
 protected:
  HvacOverrideTest() { site.Set(20, Settings()); }

  void ShowHvacOverride() {
    Open();
    site.ClearCalls();
    ShowTab("HVAC override");
  }

  // This page's host calls since the last ClearCalls.
  std::vector<std::string> Trace() {
    std::vector<std::string> list;
    for (const SiteCall& call : site.calls)
      if (call.index == 20) list.push_back(call.ToString());
    return list;
  }

  // Lists ids box by box and, within a box, auto, off, on, so expected lists must keep that order.
  // A box without a choice adds nothing.
  std::vector<int> Checked() {
    std::vector<int> checked;
    for (const Box& box : kBoxes)
      for (int id : {box.autoButton, box.offButton, box.onButton})
        if (Driver().Checked(id)) checked.push_back(id);
    return checked;
  }

  std::vector<bool> LevelsEnabled() {
    std::vector<bool> enabled;
    for (const Box& box : kBoxes) enabled.push_back(Driver().Enabled(box.level));
    return enabled;
  }
};

TEST_F(HvacOverrideTest, FirstDisplayReadsLevelsThenModes) {
  ShowHvacOverride();
  EXPECT_THAT(Trace(), ElementsAre("R20/32", "R20/32"));
  EXPECT_EQ(Text(Page::IDC_HEAT_LEVEL), "40.0");
  EXPECT_EQ(Text(Page::IDC_VENTILATION_LEVEL), "50.0");
  EXPECT_EQ(Text(Page::IDC_COOL_LEVEL), "75.0");
  site.ClearCalls();
  Wait(10000);
  EXPECT_THAT(Trace(), IsEmpty()) << "no timer on this page";
  Click(IDC_READ);
  EXPECT_THAT(Trace(), ElementsAre("R20/32"));
}

struct Modes {
  BYTE heat, ventilation, cool;
  std::vector<int> checked;
  std::vector<bool> levelsEnabled;
};

class HvacOverrideModesTest : public HvacOverrideTest,
                              public ::testing::WithParamInterface<Modes> {};

// No radio is clicked between display and Write, so the staged bytes are also the expected ones.
// In the third case 3 and 0xFF match no radio: both boxes stay unchecked with their levels
// enabled, and the two bytes must go back instead of a default.
TEST_P(HvacOverrideModesTest, ModeBytesToRadiosAndLevels) {
  const Modes& c = GetParam();
  site.Set(20, Settings({{22, c.heat}, {24, c.ventilation}, {26, c.cool}}));
  ShowHvacOverride();
  EXPECT_THAT(Checked(), ElementsAreArray(c.checked));
  EXPECT_EQ(LevelsEnabled(), c.levelsEnabled);
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20), Settings({{22, c.heat}, {24, c.ventilation}, {26, c.cool}}))
      << "modes go back as read, known or not";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HvacOverrideModesTest,
    ::testing::Values(Modes{2,
                            0,
                            1,
                            {Page::IDC_HEAT_AUTO, Page::IDC_VENTILATION_OFF, Page::IDC_COOL_ON},
                            {false, false, true}},
                      Modes{1,
                            1,
                            2,
                            {Page::IDC_HEAT_ON, Page::IDC_VENTILATION_ON, Page::IDC_COOL_AUTO},
                            {true, true, false}},
                      Modes{3, 0xFF, 0, {Page::IDC_COOL_OFF}, {true, true, false}}));

TEST_F(HvacOverrideTest, ModeRadiosMakeOneChoicePerBoxAndOnlyManualOnEnablesTheLevel) {
  ShowHvacOverride();
  for (const Box& box : kBoxes) {
    // On comes twice so that Off and Auto are both entered from On, where the level is enabled,
    // and each has to disable it.
    for (int clicked : {box.onButton, box.offButton, box.onButton, box.autoButton}) {
      Click(clicked);
      for (int id : {box.autoButton, box.offButton, box.onButton})
        EXPECT_EQ(Driver().Checked(id), id == clicked) << clicked << " " << id;
      EXPECT_EQ(Driver().Enabled(box.level), clicked == box.onButton) << clicked;
    }
  }
  EXPECT_THAT(Checked(),
              ElementsAre(Page::IDC_HEAT_AUTO, Page::IDC_VENTILATION_AUTO, Page::IDC_COOL_AUTO));
}

TEST_F(HvacOverrideTest, WriteStoresChosenModesAndLevels) {
  ShowHvacOverride();
  Click(Page::IDC_HEAT_ON);
  Type(Page::IDC_HEAT_LEVEL, "55.5");
  Click(Page::IDC_VENTILATION_AUTO);
  Click(Page::IDC_COOL_OFF);
  site.ClearCalls();
  Click(IDC_WRITE);
  EXPECT_THAT(Trace(), ElementsAre("R20/32", "W20/31", "R20/32"));
  // 55.5 % becomes 111 half percents at offset 21. Offsets 23 and 25 are not listed because the
  // untouched texts 50.0 and 75.0 encode to the bytes they came from.
  EXPECT_EQ(site.Value(20), Settings({{21, 111}, {22, 1}, {24, 2}, {26, 0}}));
  EXPECT_EQ(Text(Page::IDC_HEAT_LEVEL), "55.5");
}

struct Typed {
  const char* text;
  BYTE stored;
  const char* shownAfter;
};

class HvacOverrideTypedTest : public HvacOverrideTest,
                              public ::testing::WithParamInterface<Typed> {};

TEST_P(HvacOverrideTypedTest, LevelTextToNodeByte) {
  ShowHvacOverride();
  Type(Page::IDC_COOL_LEVEL, GetParam().text);
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20), Settings({{25, GetParam().stored}}));
  EXPECT_EQ(Text(Page::IDC_COOL_LEVEL), GetParam().shownAfter);
}

// The number is doubled, cut to an integer and reduced to its low byte. 55.7 gives 111.4 and so
// 111; 150 gives 300, less 256 is 44 (0x2C), shown as 22.0; -1.5 gives -3, stored as 0xFD, which
// comes back unsigned as 253 and shows as 126.5. Empty text counts as 0.
INSTANTIATE_TEST_SUITE_P(Fields, HvacOverrideTypedTest,
                         ::testing::Values(Typed{"55.5", 111, "55.5"}, Typed{"55.7", 111, "55.5"},
                                           Typed{"150", 0x2C, "22.0"}, Typed{"", 0, "0.0"},
                                           Typed{"-1.5", 0xFD, "126.5"}));

TEST_F(HvacOverrideTest, DisabledLevelIsWrittenFromItsText) {
  ShowHvacOverride();
  ASSERT_FALSE(Driver().Enabled(Page::IDC_HEAT_LEVEL));
  // Heat is in auto, so its edit is greyed, yet its text 40.0 still goes out as 0x50 and replaces
  // this 0x10.
  site.SetAt(20, 21, {0x10});  // changed at the node meanwhile
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20)[21], 0x50);
}

TEST_F(HvacOverrideTest, WriteWhoseReadFailsWritesNothingButStillReadsBack) {
  ShowHvacOverride();
  site.ClearCalls();
  site.FailReads(20);
  Click(IDC_WRITE);
  // Without a fresh copy there is nothing to merge the page's bytes into, so the write is skipped.
  // The staged failure covers one read, and the read-back succeeds.
  EXPECT_THAT(Trace(), ElementsAre("R20/32!", "R20/32"));
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(HvacOverrideTest, RefusedWriteKeepsTheChosenModesAndShowsTheNodesLevels) {
  ShowHvacOverride();
  Click(Page::IDC_HEAT_ON);
  Type(Page::IDC_HEAT_LEVEL, "90");
  site.FailWrites(20);
  Click(IDC_WRITE);
  // The read-back refreshes the levels but not the radios, so On stays checked while the typed 90
  // gives way to 40.0.
  EXPECT_TRUE(Driver().Checked(Page::IDC_HEAT_ON));
  EXPECT_EQ(Text(Page::IDC_HEAT_LEVEL), "40.0");
}

TEST_F(HvacOverrideTest, UnreadNodeLeavesRadiosUncheckedAndLevelsEnabled) {
  Open();
  site.ClearCalls();
  // Two failures, one for each read of the first display; with just one, the second read would
  // still succeed.
  site.FailReads(20, 2);
  ShowTab("HVAC override");
  EXPECT_THAT(Trace(), ElementsAre("R20/32!", "R20/32!"));
  EXPECT_THAT(Checked(), IsEmpty());
  EXPECT_EQ(LevelsEnabled(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(Text(Page::IDC_HEAT_LEVEL), "");
}

}  // namespace

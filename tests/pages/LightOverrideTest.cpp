/*
 * Tests the CPage8PropPage tab, which edits two level bytes of value 20 and four bits of value 55.
 * In byte 0 of value 55, 0x01 overrides light 1, 0x80 overrides light 3 and 0x40 is light 3's on
 * state; in byte 1, 0x80 overrides light 2. Switching an override off greys the controls that
 * depend on it, but Write still stores what they hold. Write reads, merges and sends value 20,
 * does the same with 55, and reads back only value 20.
 */
#include <gmock/gmock.h>

#include "support/LayoutChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using P = CPage8PropPage;
using Bytes = std::vector<BYTE>;

// Distinct bytes everywhere, so a byte the page does not own shows when it changes.
Bytes Pattern(int length, BYTE first) {
  Bytes bytes;
  // The step is odd, so values repeat only after 256 bytes; 31 bytes from 0x03 run from 3 up to
  // 213 without wrapping.
  for (int i = 0; i < length; ++i) bytes.push_back(static_cast<BYTE>(first + 7 * i));
  return bytes;
}

constexpr int kRadios[] = {258, 259, 260, 261, 262, 263, 264, 265};

class LightOverrideTest : public SheetFixture {
 protected:
  LightOverrideTest() {
    site.Set(20, Pattern(31, 0x03));
    // 0x81 is 0x80 plus 0x01, so lights 1 and 3 are overridden; 0x40 is clear, so light 3 itself
    // is off.
    site.Set(55, {0x81, 0x00});
  }
  void OpenPage() {
    Open();
    site.ClearCalls();
    ShowTab("Light override");
  }
  bool Enabled(int id) { return Driver().Enabled(id); }
  bool Checked(int id) { return Driver().Checked(id); }
};

TEST_F(LightOverrideTest, FirstDisplayWithLights1And3OverriddenAndLight3Off) {
  OpenPage();
  EXPECT_THAT(site.CallList(), ElementsAre("R20/31", "R55/32"));
  EXPECT_TRUE(Checked(P::IDC_LIGHT1_ON) && !Checked(P::IDC_LIGHT1_OFF));
  EXPECT_TRUE(!Checked(P::IDC_LIGHT2_ON) && Checked(P::IDC_LIGHT2_OFF));
  EXPECT_TRUE(Checked(P::IDC_LIGHT3_ON) && !Checked(P::IDC_LIGHT3_OFF));
  EXPECT_TRUE(!Checked(P::IDC_LIGHT3_LIGHT_ON) && Checked(P::IDC_LIGHT3_LIGHT_OFF));
  EXPECT_TRUE(Enabled(P::IDC_LIGHT1_LEVEL));
  EXPECT_FALSE(Enabled(P::IDC_LIGHT2_LEVEL));
  EXPECT_TRUE(Enabled(P::IDC_LIGHT3_LIGHT_ON) && Enabled(P::IDC_LIGHT3_LIGHT_OFF));

  site.ClearCalls();
  Wait(10000);
  EXPECT_THAT(site.calls, IsEmpty()) << "no timer";
  Click(IDC_READ);
  EXPECT_THAT(site.CallList(), ElementsAre("R20/31"));
  Click(IDC_WRITE);
  // Nothing was clicked, so merging the radios must give back the very bits that set them.
  EXPECT_EQ(site.Value(55), (Bytes{0x81, 0x00}));
}

TEST_F(LightOverrideTest, TemplateHasItsControlsInTheirGroups) {
  OpenPage();
  // The last pair is numbered the other way round from the rest: its on radio is 265 and its off
  // radio 264.
  const ExpectedControl controls[] = {
      {258, ControlKind::RadioButton, "On", "Light 1"},
      {259, ControlKind::RadioButton, "Off", "Light 1"},
      {266, ControlKind::Edit, "", "Light 1"},
      {260, ControlKind::RadioButton, "On", "Light 2"},
      {261, ControlKind::RadioButton, "Off", "Light 2"},
      {267, ControlKind::Edit, "", "Light 2"},
      {262, ControlKind::RadioButton, "On", "Light 3"},
      {263, ControlKind::RadioButton, "Off", "Light 3"},
      {265, ControlKind::RadioButton, "Light on", "Light 3"},
      {264, ControlKind::RadioButton, "Light off", "Light 3"},
      {204, ControlKind::PushButton, "Write", ""},
      {203, ControlKind::PushButton, "Read", ""},
  };
  ExpectControlsInGroups(*Driver().FrontPage(), controls);
}

// An override level edit bound to its byte of value 20.
struct LevelCase {
  int control;
  int offset;
  std::string typed;
  BYTE stored;
  std::string shown;
};

class LightOverrideLevelTest : public LightOverrideTest,
                               public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LightOverrideLevelTest, TypedLevelIsStoredInItsOwnByteOnly) {
  const LevelCase& c = GetParam();
  site.Set(55, {0x01, 0x80});  // both levels editable
  OpenPage();
  Type(c.control, c.typed);
  Click(IDC_WRITE);
  // The whole pattern is expected, which also covers the level that was not typed: half percents
  // survive the one-decimal text exactly, as byte 6 is 45, shows as 22.5 and doubles back to 45.
  Bytes expected = Pattern(31, 0x03);
  expected[static_cast<std::size_t>(c.offset)] = c.stored;
  EXPECT_EQ(site.Value(20), expected);
  EXPECT_EQ(Text(c.control), c.shown);
}

// The number is doubled, cut and reduced to one byte: 255 gives 510, less 256 is 254, shown as
// 127.0, and 0.4 gives 0.8, stored as 0.
INSTANTIATE_TEST_SUITE_P(Levels, LightOverrideLevelTest,
                         ::testing::Values(LevelCase{P::IDC_LIGHT1_LEVEL, 0, "55.5", 111, "55.5"},
                                           LevelCase{P::IDC_LIGHT1_LEVEL, 0, "255", 254, "127.0"},
                                           LevelCase{P::IDC_LIGHT2_LEVEL, 6, "0.4", 0, "0.0"},
                                           LevelCase{P::IDC_LIGHT2_LEVEL, 6, "127.5", 255,
                                                     "127.5"}));

// A click on an override's On or Off, the controls that follow it, and the bit Write stores.
struct OverrideCase {
  int click;
  int partner;
  std::vector<int> dependents;
  // Whether the click sets the bit or clears it; the dependents must be enabled exactly when it
  // sets it.
  bool on;
  int offset;
  BYTE mask;
};

class LightOverrideClickTest : public LightOverrideTest,
                               public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(LightOverrideClickTest, ClickSwitchesItsPairAndDependentsAndWriteStoresItsBitOnly) {
  const OverrideCase& c = GetParam();
  // Starts with every bit opposite to what the click asks for, so the click has to change
  // something and a stray change to any other bit shows.
  const Bytes switches = c.on ? Bytes{0x00, 0x00} : Bytes{0xFF, 0xFF};
  site.Set(55, switches);
  OpenPage();
  for (int id : c.dependents) EXPECT_EQ(Enabled(id), !c.on) << id;
  Click(c.click);
  EXPECT_TRUE(Checked(c.click));
  EXPECT_FALSE(Checked(c.partner));
  for (int id : c.dependents) EXPECT_EQ(Enabled(id), c.on) << id;
  Click(IDC_WRITE);
  Bytes expected = switches;
  // XOR expresses both directions: light 1 on turns 0x00 into 0x01, and light 2 off turns 0xFF
  // into 0x7F.
  expected[static_cast<std::size_t>(c.offset)] ^= c.mask;
  EXPECT_EQ(site.Value(55), expected);
}

// The last case starts from all ones, so light 3 is overridden and its state radios are enabled
// when one is clicked. They control nothing further, hence the empty list.
INSTANTIATE_TEST_SUITE_P(
    Overrides, LightOverrideClickTest,
    ::testing::Values(
        OverrideCase{P::IDC_LIGHT1_ON, P::IDC_LIGHT1_OFF, {P::IDC_LIGHT1_LEVEL}, true, 0, 0x01},
        OverrideCase{P::IDC_LIGHT1_OFF, P::IDC_LIGHT1_ON, {P::IDC_LIGHT1_LEVEL}, false, 0, 0x01},
        OverrideCase{P::IDC_LIGHT2_ON, P::IDC_LIGHT2_OFF, {P::IDC_LIGHT2_LEVEL}, true, 1, 0x80},
        OverrideCase{P::IDC_LIGHT2_OFF, P::IDC_LIGHT2_ON, {P::IDC_LIGHT2_LEVEL}, false, 1, 0x80},
        OverrideCase{P::IDC_LIGHT3_ON,
                     P::IDC_LIGHT3_OFF,
                     {P::IDC_LIGHT3_LIGHT_ON, P::IDC_LIGHT3_LIGHT_OFF},
                     true,
                     0,
                     0x80},
        OverrideCase{P::IDC_LIGHT3_OFF,
                     P::IDC_LIGHT3_ON,
                     {P::IDC_LIGHT3_LIGHT_ON, P::IDC_LIGHT3_LIGHT_OFF},
                     false,
                     0,
                     0x80},
        OverrideCase{P::IDC_LIGHT3_LIGHT_OFF, P::IDC_LIGHT3_LIGHT_ON, {}, false, 0, 0x40}));

TEST_F(LightOverrideTest, GreyedLevelAndLight3StateAreStillWritten) {
  site.Set(55, {0xC1, 0x5A});  // lights 1 and 3 overridden, light 3 on
  OpenPage();
  // Typed while the level is still enabled; the click on Off that follows greys the edit with 40
  // in it, which is stored as 80.
  Type(P::IDC_LIGHT1_LEVEL, "40");
  Click(P::IDC_LIGHT1_OFF);
  Click(P::IDC_LIGHT3_OFF);
  EXPECT_FALSE(Enabled(P::IDC_LIGHT1_LEVEL));
  EXPECT_FALSE(Enabled(P::IDC_LIGHT3_LIGHT_ON));
  EXPECT_TRUE(Checked(P::IDC_LIGHT3_LIGHT_ON));
  site.ClearCalls();
  Click(IDC_WRITE);
  EXPECT_THAT(site.CallList(), ElementsAre("R20/31", "W20/31", "R55/31", "W55/2", "R20/31"));
  EXPECT_EQ(site.Value(20)[0], 80);
  // The two Off clicks take 0x01 and 0x80 from 0xC1, and 0x40 remains because the greyed on radio
  // is still checked. Byte 1 keeps 0x5A, whose 0x80 was already clear.
  EXPECT_EQ(site.Value(55), (Bytes{0x40, 0x5A}));
}

TEST_F(LightOverrideTest, FailedSwitchReadAtFirstDisplaySelectsNothingAndWriteKeepsTheBits) {
  site.Set(55, {0xC1, 0x80});
  // One failure, spent on the first display. The read of value 55 inside Write succeeds, and with
  // no radio checked its bits pass through as read.
  site.FailReads(55);
  OpenPage();
  for (int id : kRadios) {
    EXPECT_FALSE(Checked(id)) << id;
    EXPECT_TRUE(Enabled(id)) << id;
  }
  EXPECT_TRUE(Enabled(P::IDC_LIGHT1_LEVEL) && Enabled(P::IDC_LIGHT2_LEVEL));
  Click(IDC_WRITE);
  ASSERT_EQ(site.Writes(55).size(), 1u);
  EXPECT_EQ(site.Writes(55)[0].bytes, (Bytes{0xC1, 0x80}));
}

TEST_F(LightOverrideTest, FailedSettingsReadInWriteSkipsOnlyValue20) {
  OpenPage();
  Click(P::IDC_LIGHT2_ON);
  site.ClearCalls();
  site.FailReads(20);
  Click(IDC_WRITE);
  // The failed read drops only W20/31; value 55 is still merged and written, and the closing read
  // of value 20 succeeds.
  EXPECT_THAT(site.CallList(), ElementsAre("R20/31!", "R55/31", "W55/2", "R20/31"));
  EXPECT_EQ(site.Value(20), Pattern(31, 0x03));
  // Clicking light 2 on adds 0x80 to byte 1, and byte 0 stays as staged.
  EXPECT_EQ(site.Value(55), (Bytes{0x81, 0x80}));
  EXPECT_THAT(Messages(), IsEmpty());
}

}  // namespace

/*
 * Drives the night light and near zone tab by typing, clicking and failing reads, and compares
 * what reaches the node. The levels are single bytes of value 20 in half steps, the switches two
 * bits in byte 0 of value 55. OpenPage shows the tab with an empty call list, so node values are
 * set before it. Write reads each value afresh and changes only the page's own part, which is why
 * the tests compare whole records.
 */
#include <gmock/gmock.h>

#include "support/LayoutChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using P = CPage6PropPage;

// Distinct bytes everywhere, so a byte the page does not own shows when it changes.
std::vector<BYTE> Pattern(int length, BYTE first) {
  std::vector<BYTE> bytes;
  // The cast keeps the low 8 bits, and as 7 is odd no byte repeats within 256. From 0x11, byte 2
  // is 0x11 + 14 = 0x1F, shown as 15.5.
  for (int i = 0; i < length; ++i) bytes.push_back(static_cast<BYTE>(first + 7 * i));
  return bytes;
}

class NightLightTest : public SheetFixture {
 protected:
  NightLightTest() {
    site.Set(20, Pattern(31, 0x11));
    site.Set(55, {0x00, 0x00});
  }
  void OpenPage() {
    Open();
    site.ClearCalls();
    ShowTab("Night light / Near zone");
  }
};

TEST_F(NightLightTest, FirstDisplayReadsLevelsThenSwitchesAndStartsNoTimer) {
  OpenPage();
  EXPECT_THAT(site.CallList(), ElementsAre("R20/32", "R55/32"));
  site.ClearCalls();
  // Ten seconds pass without a call, so the levels change only through Read or Write. Read leaves
  // the switches alone, which keeps a choice not yet written.
  Wait(10000);
  EXPECT_THAT(site.calls, IsEmpty());
  Click(IDC_READ);
  EXPECT_THAT(site.CallList(), ElementsAre("R20/32"));
}

TEST_F(NightLightTest, TemplateHasItsControlsInTheirGroups) {
  OpenPage();
  // The last column is the group a control belongs in. 245 to 248 are the four radios that the
  // failed switch read test goes through by number.
  const ExpectedControl controls[] = {
      {241, ControlKind::Edit, "", "Night lights"},
      {242, ControlKind::Edit, "", "Night lights"},
      {245, ControlKind::RadioButton, "On", "Night lights"},
      {246, ControlKind::RadioButton, "Off", "Night lights"},
      {243, ControlKind::Edit, "", "Near zone"},
      {244, ControlKind::Edit, "", "Near zone"},
      {247, ControlKind::RadioButton, "On", "Near zone"},
      {248, ControlKind::RadioButton, "Off", "Near zone"},
      {204, ControlKind::PushButton, "Write", ""},
      {203, ControlKind::PushButton, "Read", ""},
  };
  ExpectControlsInGroups(*Driver().FrontPage(), controls);
  for (const ExpectedControl& e : controls) EXPECT_TRUE(Driver().Enabled(e.id)) << e.id;
}

// A level edit bound to its byte of value 20.
struct LevelCase {
  int control;
  int offset;
  std::string typed;
  BYTE stored;
  std::string shown;  // after Write reads it back
};

class NightLightLevelTest : public NightLightTest,
                            public ::testing::WithParamInterface<LevelCase> {};

TEST_P(NightLightLevelTest, TypedLevelIsStoredInItsOwnByteOnly) {
  const LevelCase& c = GetParam();
  OpenPage();
  Type(c.control, c.typed);
  Click(IDC_WRITE);
  std::vector<BYTE> expected = Pattern(31, 0x11);
  // The typed byte is the only difference allowed, so the three other levels must survive being
  // shown and written back. One decimal holds a half step exactly.
  expected[static_cast<std::size_t>(c.offset)] = c.stored;
  ASSERT_EQ(site.Writes(20).size(), 1u);
  EXPECT_EQ(site.Writes(20)[0].bytes, expected);
  EXPECT_EQ(Text(c.control), c.shown);
}

// The number is doubled, loses its fraction and is cut to 8 bits: 37.3 gives 74.6 and so 74, 200
// gives 400 - 256 = 144, and -10 gives -20, which is 0xEC or 236 and shows as 118.0. Text after
// the number is ignored, and an empty edit counts as 0.
INSTANTIATE_TEST_SUITE_P(Levels, NightLightLevelTest,
                         ::testing::Values(LevelCase{P::IDC_NIGHT_LIGHT1, 2, "37.5", 75, "37.5"},
                                           LevelCase{P::IDC_NIGHT_LIGHT1, 2, "37.3", 74, "37.0"},
                                           LevelCase{P::IDC_NIGHT_LIGHT2, 5, "200", 144, "72.0"},
                                           LevelCase{P::IDC_NEAR_LIGHT1, 1, "-10", 0xEC, "118.0"},
                                           LevelCase{P::IDC_NEAR_LIGHT2, 8, "", 0, "0.0"},
                                           LevelCase{P::IDC_NEAR_LIGHT2, 8, "12abc", 24, "12.0"}));

TEST_F(NightLightTest, ShowsEachLevelFromItsByte) {
  // SetAt fills bytes upwards from its offset, so 0xFF is byte 1 and 0x01 is byte 2.
  site.SetAt(20, 1, {0xFF, 0x01});  // near zone light 1, night light light 1
  site.SetAt(20, 5, {0x64});        // night light light 2
  site.SetAt(20, 8, {0x00});        // near zone light 2
  OpenPage();
  EXPECT_EQ(Text(P::IDC_NEAR_LIGHT1), "127.5");
  EXPECT_EQ(Text(P::IDC_NIGHT_LIGHT1), "0.5");
  EXPECT_EQ(Text(P::IDC_NIGHT_LIGHT2), "50.0");
  EXPECT_EQ(Text(P::IDC_NEAR_LIGHT2), "0.0");
}

struct Light3Case {
  BYTE switches;
  bool nightOn;
  bool nearOn;
};

class NightLightLight3Test : public NightLightTest,
                             public ::testing::WithParamInterface<Light3Case> {};

TEST_P(NightLightLight3Test, RadioButtonsFollowTheirBitsAndGoBackUnchanged) {
  const Light3Case& c = GetParam();
  // Byte 1 of value 55 holds switches of the lighting and room conf. tabs, so this page must send
  // it back as it was.
  site.Set(55, {c.switches, 0x5A});
  OpenPage();
  EXPECT_EQ(Driver().Checked(P::IDC_NIGHT_LIGHT3_ON), c.nightOn);
  EXPECT_EQ(Driver().Checked(P::IDC_NIGHT_LIGHT3_OFF), !c.nightOn);
  EXPECT_EQ(Driver().Checked(P::IDC_NEAR_LIGHT3_ON), c.nearOn);
  EXPECT_EQ(Driver().Checked(P::IDC_NEAR_LIGHT3_OFF), !c.nearOn);
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(55), (std::vector<BYTE>{c.switches, 0x5A}));
}

// Bit 0x20 is the night light switch and 0x10 the near zone one. 0xDF has every bit but 0x20, so
// only the near zone is on, and the six other bits must return unchanged.
INSTANTIATE_TEST_SUITE_P(Bits, NightLightLight3Test,
                         ::testing::Values(Light3Case{0x00, false, false},
                                           Light3Case{0x20, true, false},
                                           Light3Case{0xDF, false, true},
                                           Light3Case{0xFF, true, true}));

TEST_F(NightLightTest, OffInBothGroupsClearsOnlyThoseTwoBits) {
  site.Set(55, {0xFF, 0xA5});
  OpenPage();
  Click(P::IDC_NIGHT_LIGHT3_OFF);
  Click(P::IDC_NEAR_LIGHT3_OFF);
  EXPECT_FALSE(Driver().Checked(P::IDC_NIGHT_LIGHT3_ON));
  EXPECT_FALSE(Driver().Checked(P::IDC_NEAR_LIGHT3_ON));
  site.ClearCalls();
  Click(IDC_WRITE);
  // Without 0x20 and 0x10, 0xFF becomes 0xCF; the near zone alone switched on again makes it 0xDF.
  // The last read shows the stored levels.
  EXPECT_THAT(site.CallList(), ElementsAre("R20/32", "W20/31", "R55/32", "W55/2", "R20/32"));
  EXPECT_EQ(site.Value(55), (std::vector<BYTE>{0xCF, 0xA5}));
  EXPECT_EQ(site.Value(20), Pattern(31, 0x11));

  Click(P::IDC_NEAR_LIGHT3_ON);
  EXPECT_FALSE(Driver().Checked(P::IDC_NEAR_LIGHT3_OFF));
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(55), (std::vector<BYTE>{0xDF, 0xA5}));
}

TEST_F(NightLightTest, FailedSwitchReadAtFirstDisplaySelectsNothingAndWriteKeepsTheBits) {
  site.Set(55, {0x20, 0x01});
  // Only the read at first display fails. With no radio checked in either group, Write has no
  // choice to apply and sends both bits as it just read them.
  site.FailReads(55);
  OpenPage();
  for (int id : {245, 246, 247, 248}) EXPECT_FALSE(Driver().Checked(id)) << id;
  Click(IDC_WRITE);
  ASSERT_EQ(site.Writes(55).size(), 1u);
  EXPECT_EQ(site.Writes(55)[0].bytes, (std::vector<BYTE>{0x20, 0x01}));
}

TEST_F(NightLightTest, FailedSettingsReadInWriteSkipsOnlyValue20) {
  site.Set(55, {0x00, 0x00});
  OpenPage();
  Type(P::IDC_NIGHT_LIGHT1, "10");
  Click(P::IDC_NIGHT_LIGHT3_ON);
  site.ClearCalls();
  // With no record to put the 10 into, value 20 is not written, while the switch is handled on its
  // own and still arrives as 0x20.
  site.FailReads(20);
  Click(IDC_WRITE);
  EXPECT_THAT(site.CallList(), ElementsAre("R20/32!", "R55/32", "W55/2", "R20/32"));
  EXPECT_EQ(site.Value(55), (std::vector<BYTE>{0x20, 0x00}));
  EXPECT_EQ(site.Value(20), Pattern(31, 0x11));
  EXPECT_EQ(Text(P::IDC_NIGHT_LIGHT1), "15.5") << "the read after Write shows V20[2] = 0x1F again";
  EXPECT_THAT(Messages(), IsEmpty());
}

}  // namespace

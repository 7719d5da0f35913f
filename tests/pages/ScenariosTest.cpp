/*
 * Drives the Scenarios tab through a simulated sheet and compares the recorded host calls and
 * stored bytes with the expected ones. The page works on two values: 20, a block of 31 bytes with
 * the levels and the outlet code, and 55, two bytes with the light 3 bits and the Switch/Plugin
 * choice. The fixture fills both before the sheet opens; a test may replace them, then shows the
 * tab, clicks or types and checks the result. In a trace, W55/2 is a write of two bytes to value
 * 55, R marks a read and a final ! a read that failed.
 */
#include <gmock/gmock.h>

#include "support/LayoutChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using P = CPage9PropPage;
using Bytes = std::vector<BYTE>;

// Distinct bytes everywhere, so a byte the page does not own shows when it changes.
Bytes Pattern(int length, BYTE first) {
  Bytes bytes;
  // Steps of 7 repeat a byte only after 256 of them, because 7 is odd. From 0x09 the 31 bytes run
  // 0x09, 0x10, 0x17 and so on up to 0xDB, so none wraps.
  for (int i = 0; i < length; ++i) bytes.push_back(static_cast<BYTE>(first + 7 * i));
  return bytes;
}

// Works on its own copy, so the caller's array stays as it was and calls can be nested. The offset
// is not checked and must lie inside the array.
Bytes With(Bytes bytes, int offset, BYTE changed) {
  bytes[static_cast<std::size_t>(offset)] = changed;
  return bytes;
}

// The controls inside the two scenario groups. The Switch and Plugin radios, 267 and 268, are left
// out because they must still take clicks while these are greyed.
constexpr int kScenarioControls[] = {269, 270, 271, 272, 235, 236, 237,
                                     273, 274, 276, 275, 238, 239, 240};
constexpr int kOutletButtons[] = {P::IDC_S1_OUTLET_ON, P::IDC_S1_OUTLET_OFF, P::IDC_S2_OUTLET_ON,
                                  P::IDC_S2_OUTLET_OFF};

class ScenariosTest : public SheetFixture {
 protected:
  ScenariosTest() {
    // Offset 12 holds the outlet code; 1 means on in scenario 1 and off in scenario 2.
    settings = With(Pattern(31, 0x09), 12, 1);
    site.Set(20, settings);
    // Bit 0x20 of the second byte means Plugin, so by default the scenario controls are enabled.
    site.Set(55, {0x00, 0x20});
  }
  void OpenPage() {
    Open();
    // Forgets the calls made by opening the sheet, so a trace starts with those that showing the
    // tab causes.
    site.ClearCalls();
    ShowTab("Scenarios");
  }
  bool Checked(int id) { return Driver().Checked(id); }
  void ExpectScenarioControlsEnabled(bool enabled) {
    for (int id : kScenarioControls) EXPECT_EQ(Driver().Enabled(id), enabled) << id;
  }
  Bytes settings;
};

TEST_F(ScenariosTest, OpeningWithPluginValuesWritesTheSwitchWordOnceUnchanged) {
  // 0x5A mixes the page's light 3 bits with others, so a write that rebuilt the byte instead of
  // keeping it would show.
  site.Set(55, {0x5A, 0x20});
  OpenPage();
  // A write of 55 is preceded by its own read, as the click traces in the later tests show, which
  // accounts for the second R55.
  EXPECT_THAT(site.CallList(), ElementsAre("R20/32", "R55/32", "R55/32", "W55/2", "R20/32"));
  EXPECT_EQ(site.Writes(55)[0].bytes, (Bytes{0x5A, 0x20}));
  EXPECT_TRUE(Checked(P::IDC_PLUGIN));
  EXPECT_FALSE(Checked(P::IDC_SWITCH));
  ExpectScenarioControlsEnabled(true);
  site.ClearCalls();
  Wait(10000);
  EXPECT_THAT(site.calls, IsEmpty()) << "no timer";
  // The Read button fetches value 20 alone; the Switch/Plugin choice is not refreshed by it.
  Click(IDC_READ);
  EXPECT_THAT(site.CallList(), ElementsAre("R20/32"));
}

TEST_F(ScenariosTest, OpeningWithSwitchValuesGreysTheScenarios) {
  // 0xDF is 0xFF without 0x20, so Switch must be selected although the other bits of that byte are
  // set.
  site.Set(55, {0xA5, 0xDF});
  OpenPage();
  EXPECT_EQ(site.Writes(55).size(), 1u);
  EXPECT_EQ(site.Value(55), (Bytes{0xA5, 0xDF}));
  EXPECT_TRUE(Checked(P::IDC_SWITCH));
  EXPECT_FALSE(Checked(P::IDC_PLUGIN));
  ExpectScenarioControlsEnabled(false);
}

TEST_F(ScenariosTest, SwitchAndPluginAreWrittenAtOnceAndGreyOrEnableTheScenarios) {
  site.Set(55, {0xFF, 0xFF});
  OpenPage();
  site.ClearCalls();
  Click(P::IDC_SWITCH);
  EXPECT_THAT(site.CallList(), ElementsAre("R55/32", "W55/2"));
  // Only bit 0x20 of the second byte is cleared: 0xFF becomes 0xDF, and the first byte goes back
  // as read.
  EXPECT_EQ(site.Value(55), (Bytes{0xFF, 0xDF}));
  EXPECT_TRUE(Checked(P::IDC_SWITCH));
  EXPECT_FALSE(Checked(P::IDC_PLUGIN));
  ExpectScenarioControlsEnabled(false);

  site.ClearCalls();
  Click(P::IDC_PLUGIN);
  EXPECT_THAT(site.CallList(), ElementsAre("R55/32", "W55/2"));
  EXPECT_EQ(site.Value(55), (Bytes{0xFF, 0xFF}));
  EXPECT_FALSE(Checked(P::IDC_SWITCH));
  ExpectScenarioControlsEnabled(true);

  // A failed read skips only the write.
  site.ClearCalls();
  // Makes just the next read of this value fail; later reads work again.
  site.FailReads(55);
  Click(P::IDC_SWITCH);
  EXPECT_THAT(site.CallList(), ElementsAre("R55/32!"));
  EXPECT_FALSE(Checked(P::IDC_PLUGIN));
  ExpectScenarioControlsEnabled(false);
}

TEST_F(ScenariosTest, TemplateHasItsControlsInTheirGroups) {
  OpenPage();
  const ExpectedControl controls[] = {
      {269, ControlKind::Edit, "", "Scenario 1"},
      {270, ControlKind::Edit, "", "Scenario 1"},
      {271, ControlKind::Edit, "", "Scenario 1"},
      {272, ControlKind::RadioButton, "On", "Scenario 1"},
      {235, ControlKind::RadioButton, "Off", "Scenario 1"},
      {236, ControlKind::RadioButton, "On", "Scenario 1"},
      {237, ControlKind::RadioButton, "Off", "Scenario 1"},
      {273, ControlKind::Edit, "", "Scenario 2"},
      {274, ControlKind::Edit, "", "Scenario 2"},
      {276, ControlKind::Edit, "", "Scenario 2"},
      {275, ControlKind::RadioButton, "On", "Scenario 2"},
      {238, ControlKind::RadioButton, "Off", "Scenario 2"},
      {239, ControlKind::RadioButton, "On", "Scenario 2"},
      {240, ControlKind::RadioButton, "Off", "Scenario 2"},
      {267, ControlKind::RadioButton, "Switch", ""},
      {268, ControlKind::RadioButton, "Plugin", ""},
      {204, ControlKind::PushButton, "Write", ""},
      {203, ControlKind::PushButton, "Read", ""},
  };
  // The last column is the caption of the group box around the control; it is empty for controls
  // that stand outside both groups.
  ExpectControlsInGroups(*Driver().FrontPage(), controls);
}

// A level edit bound to its byte of value 20.
struct LevelCase {
  int control;
  int offset;
  std::string typed;
  // Twice the typed number, cut to a whole number and then to its low eight bits.
  BYTE stored;
  // The text after the write, once the page has read value 20 back: half the stored byte, with one
  // decimal.
  std::string shown;
};

class ScenariosLevelTest : public ScenariosTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ScenariosLevelTest, TypedLevelIsStoredInItsOwnByteOnly) {
  const LevelCase& c = GetParam();
  OpenPage();
  Type(c.control, c.typed);
  Click(IDC_WRITE);
  // Compares the whole block, so a level that landed in a neighbour's byte fails as well.
  EXPECT_EQ(site.Value(20), With(settings, c.offset, c.stored));
  EXPECT_EQ(Text(c.control), c.shown);
}

// 33.3 doubles to 66.6, is stored as 66 and comes back as 33.0. 150 gives 300, which wraps to 44
// and shows 22.0. -0.5 gives -1, stored as 0xFF and shown as 127.5. An empty edit counts as 0.
INSTANTIATE_TEST_SUITE_P(Levels, ScenariosLevelTest,
                         ::testing::Values(LevelCase{P::IDC_S1_LIGHT1, 4, "50", 100, "50.0"},
                                           LevelCase{P::IDC_S1_LIGHT2, 7, "33.3", 66, "33.0"},
                                           LevelCase{P::IDC_S1_CURTAIN, 20, "150", 44, "22.0"},
                                           LevelCase{P::IDC_S2_LIGHT1, 3, "127.5", 255, "127.5"},
                                           LevelCase{P::IDC_S2_LIGHT2, 10, "", 0, "0.0"},
                                           LevelCase{P::IDC_S2_CURTAIN, 19, "-0.5", 0xFF,
                                                     "127.5"}));

// The outlet code V20[12] and the two buttons it stands for.
struct OutletCase {
  BYTE code;
  int scenario1;  // 0: none selected
  int scenario2;
};

class ScenariosOutletTest : public ScenariosTest,
                            public ::testing::WithParamInterface<OutletCase> {};

TEST_P(ScenariosOutletTest, CodeSelectsItsButtonsAndWriteKeepsIt) {
  const OutletCase& c = GetParam();
  site.Set(20, With(settings, 12, c.code));
  OpenPage();
  // For an unknown code both expected ids are 0, so no button matches and all four must be
  // unchecked.
  for (int id : kOutletButtons)
    EXPECT_EQ(Checked(id), id == c.scenario1 || id == c.scenario2) << id;
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20), With(settings, 12, c.code));
}

// Derives from the outlet test to reuse its parameter type, but is a suite of its own and needs
// its own instantiation.
class ScenariosOutletClickTest : public ScenariosOutletTest {};

TEST_P(ScenariosOutletClickTest, ButtonsClickedWriteTheirCode) {
  const OutletCase& c = GetParam();
  // Code 4 selects no button and is none of the expected results, so the stored code can come only
  // from the two clicks.
  site.Set(20, With(settings, 12, 4));
  OpenPage();
  Click(c.scenario1);
  Click(c.scenario2);
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20), With(settings, 12, c.code));
}

// Bit 0 is the outlet of scenario 1 and bit 1 that of scenario 2, so 3 is on in both.
const OutletCase kCodes[] = {
    {0, P::IDC_S1_OUTLET_OFF, P::IDC_S2_OUTLET_OFF},
    {1, P::IDC_S1_OUTLET_ON, P::IDC_S2_OUTLET_OFF},
    {2, P::IDC_S1_OUTLET_OFF, P::IDC_S2_OUTLET_ON},
    {3, P::IDC_S1_OUTLET_ON, P::IDC_S2_OUTLET_ON},
};
// Not used for the click test, since there is no button to click for them.
const OutletCase kUnknownCodes[] = {{4, 0, 0}, {0xFF, 0, 0}};

INSTANTIATE_TEST_SUITE_P(Codes, ScenariosOutletTest, ::testing::ValuesIn(kCodes));
INSTANTIATE_TEST_SUITE_P(UnknownCodes, ScenariosOutletTest, ::testing::ValuesIn(kUnknownCodes));
INSTANTIATE_TEST_SUITE_P(Codes, ScenariosOutletClickTest, ::testing::ValuesIn(kCodes));

// The code covers both scenarios at once, so a single choice cannot form one, and the byte must go
// back as 4.
TEST_F(ScenariosTest, OneScenarioWithoutOutletChoiceKeepsTheCodeAsRead) {
  site.Set(20, With(settings, 12, 4));
  OpenPage();
  Click(P::IDC_S1_OUTLET_ON);
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20)[12], 4);
}

TEST_F(ScenariosTest, Light3PairsFollowTheirBitsAndWriteOnlyThem) {
  // 0x08 is light 3 of scenario 1 and 0x04 that of scenario 2. Swapping both choices must turn
  // 0x08 into 0x04 and leave the 0x20 of the second byte alone.
  site.Set(55, {0x08, 0x20});
  OpenPage();
  EXPECT_TRUE(Checked(P::IDC_S1_LIGHT3_ON) && !Checked(P::IDC_S1_LIGHT3_OFF));
  EXPECT_TRUE(!Checked(P::IDC_S2_LIGHT3_ON) && Checked(P::IDC_S2_LIGHT3_OFF));
  Click(P::IDC_S2_LIGHT3_ON);
  Click(P::IDC_S1_LIGHT3_OFF);
  EXPECT_FALSE(Checked(P::IDC_S2_LIGHT3_OFF));
  EXPECT_FALSE(Checked(P::IDC_S1_LIGHT3_ON));
  site.ClearCalls();
  Click(IDC_WRITE);
  EXPECT_THAT(site.CallList(), ElementsAre("R20/32", "W20/31", "R55/32", "W55/2", "R20/32"));
  EXPECT_EQ(site.Value(55), (Bytes{0x04, 0x20}));
}

TEST_F(ScenariosTest, WithSwitchChosenWriteStillSendsTheGreyedScenarios) {
  site.Set(55, {0x00, 0x20});
  OpenPage();
  Type(P::IDC_S2_LIGHT2, "20");
  Click(P::IDC_S1_OUTLET_ON);
  Click(P::IDC_S2_OUTLET_ON);
  Click(P::IDC_S2_LIGHT3_ON);
  // Comes after the edits, because this click greys the controls they use.
  Click(P::IDC_SWITCH);
  ExpectScenarioControlsEnabled(false);
  Click(IDC_WRITE);
  // 20 is stored as 40 at offset 10, and both outlets on make code 3.
  EXPECT_EQ(site.Value(20), With(With(settings, 10, 40), 12, 3));
  EXPECT_EQ(site.Value(55), (Bytes{0x04, 0x00})) << "the choice was written by its click";
}

TEST_F(ScenariosTest, FailedSwitchReadAtFirstDisplayTouchesNoChoiceAndKeepsTheScenariosEnabled) {
  site.Set(55, {0x0C, 0x00});
  site.FailReads(55);
  OpenPage();
  // Compared with a normal opening, the second read and the write of 55 are missing: without a
  // value read there is no choice to send back.
  EXPECT_THAT(site.CallList(), ElementsAre("R20/32", "R55/32!", "R20/32"));
  for (int id : {P::IDC_SWITCH, P::IDC_PLUGIN, P::IDC_S1_LIGHT3_ON, P::IDC_S1_LIGHT3_OFF,
                 P::IDC_S2_LIGHT3_ON, P::IDC_S2_LIGHT3_OFF})
    EXPECT_FALSE(Checked(id)) << id;
  EXPECT_TRUE(Checked(P::IDC_S1_OUTLET_ON) && Checked(P::IDC_S2_OUTLET_OFF)) << "code 1";
  ExpectScenarioControlsEnabled(true);
  // This time 55 can be read, but no light 3 button is selected, so its bits must go back as the
  // node holds them.
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(55), (Bytes{0x0C, 0x00}));
}

TEST_F(ScenariosTest, FailedSettingsReadInWriteSkipsOnlyValue20) {
  site.Set(55, {0x00, 0x20});
  OpenPage();
  Type(P::IDC_S1_LIGHT1, "10");
  Click(P::IDC_S1_LIGHT3_ON);
  site.ClearCalls();
  site.FailReads(20);
  Click(IDC_WRITE);
  EXPECT_THAT(site.CallList(), ElementsAre("R20/32!", "R55/32", "W55/2", "R20/32"));
  // The typed 10 is not stored, as there was no fresh block to put it into; the light 3 bit in
  // value 55 still is.
  EXPECT_EQ(site.Value(20), settings);
  EXPECT_EQ(site.Value(55), (Bytes{0x08, 0x20}));
  EXPECT_THAT(Messages(), IsEmpty());
}

}  // namespace

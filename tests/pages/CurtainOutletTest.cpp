/*
 * Checks the "Curtain / Outlet" tab against a simulated node: what it displays, which controls it
 * greys and which bytes Write changes. The page shares values 20 and 48 with other settings, so
 * the tests fill them with distinct bytes and compare the whole value after a write. Write reads a
 * value, replaces the page's own fields in it and sends it back; value 26 passes through
 * unchanged. Value 31 supplies the level, which a two-second timer refreshes.
 */
#include <gmock/gmock.h>

#include "support/LayoutChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using P = CPage7PropPage;
using Bytes = std::vector<BYTE>;

// Distinct bytes everywhere, so a byte the page does not own shows when it changes.
Bytes Pattern(int length, BYTE first) {
  Bytes bytes;
  // The step of 7 is odd, so the bytes wrap at 256 without repeating for any length up to 256.
  // From 0x05 they run 0x05, 0x0C, 0x13 and so on.
  for (int i = 0; i < length; ++i) bytes.push_back(static_cast<BYTE>(first + 7 * i));
  return bytes;
}

// Takes its bytes by value, so the caller's vector stays as it was and can serve as the base for
// several expectations. The changed bytes must fit between offset and the end, because the copy
// does not grow the vector.
Bytes With(Bytes bytes, int offset, Bytes changed) {
  std::copy(changed.begin(), changed.end(), bytes.begin() + offset);
  return bytes;
}

// The controls that Disable greys. IDC_CURTAIN_TOPDOWN is left out because it stays enabled.
constexpr int kCurtainControls[] = {P::IDC_CURTAIN_UP, P::IDC_CURTAIN_DOWN,
                                    P::IDC_CURTAIN_DEBOUNCE};

class CurtainOutletTest : public SheetFixture {
 protected:
  CurtainOutletTest() {
    settings = With(Pattern(31, 0x05), 9, {2});  // outlet on presence
    // Bit 0x20 is automatic and bit 0x10 is the direction, 0 for up; 0x0C belongs to the bits that
    // Write must keep.
    settings[17] = 0x2C;                         // automatic, up, unused bits set
    // The page's own times are whole seconds, so that writing them unedited changes nothing.
    timings =
        With(With(With(Pattern(31, 0x40), 9, {0x00, 0x64}), 17, {0x01, 0x2C}), 23, {0x02, 0x58});
    site.Set(20, settings);
    // Times are tenths of a second, high byte first: 0x0064 is 10 s, 0x012C is 30 s and 0x0258 is
    // 60 s.
    site.Set(48, timings);
    // The level counts in half percent, so 101 is shown as 50.5.
    site.Set(31, {101});
    site.Set(26, {0xAB, 0xCD});
  }
  void OpenPage() {
    Open();
    site.ClearCalls();
    ShowTab("Curtain / Outlet");
  }
  // The node's contents at the start. Tests change the site and leave these alone, so they can be
  // used as the expected value after a write.
  Bytes settings, timings;
};

TEST_F(CurtainOutletTest, FirstDisplayReadsLevelTimesSettingsThenRefreshesOnlyTheLevel) {
  OpenPage();
  EXPECT_THAT(site.CallList(), ElementsAre("R31/32", "R48/31", "R20/31"));
  EXPECT_EQ(Text(P::IDC_CURTAIN_LEVEL), "50.5");

  site.ClearCalls();
  site.Set(31, {20});
  Wait(1999);
  EXPECT_THAT(site.calls, IsEmpty());
  Wait(1);
  EXPECT_THAT(site.CallList(), ElementsAre("R31/32"));
  EXPECT_EQ(Text(P::IDC_CURTAIN_LEVEL), "10.0");

  site.ClearCalls();
  site.Set(31, {40});
  // Read fetches the times alone. The level stays at 10.0 although the node already holds 40,
  // which would be 20.0.
  Click(IDC_READ);
  EXPECT_THAT(site.CallList(), ElementsAre("R48/31"));
  EXPECT_EQ(Text(P::IDC_CURTAIN_LEVEL), "10.0") << "Read leaves the level to the timer";
  // One read fails. The tick after it succeeds and brings the level up to 20.0.
  site.FailReads(31);
  Wait(2000);
  EXPECT_EQ(Text(P::IDC_CURTAIN_LEVEL), "10.0") << "a failed refresh keeps the last level";
  Wait(2000);
  EXPECT_EQ(Text(P::IDC_CURTAIN_LEVEL), "20.0");
}

TEST_F(CurtainOutletTest, TemplateHasItsControlsInTheirGroups) {
  OpenPage();
  // The ids are written as numbers here, not as the page's constants, so a renumbered constant or
  // template control makes the test fail.
  const ExpectedControl controls[] = {
      {347, ControlKind::RadioButton, "Enable", "Curtain"},
      {350, ControlKind::RadioButton, "Disable", "Curtain"},
      {348, ControlKind::RadioButton, "Up", "Curtain"},
      {349, ControlKind::RadioButton, "Down", "Curtain"},
      {256, ControlKind::Edit, "", "Curtain"},
      {257, ControlKind::Edit, "", "Curtain", true},
      {255, ControlKind::Edit, "", "Curtain"},
      {252, ControlKind::Edit, "", "Curtain", true},
      {247, ControlKind::RadioButton, "PIR On / Off", "Outlet"},
      {248, ControlKind::RadioButton, "Manual on", "Outlet"},
      {249, ControlKind::RadioButton, "Manual off", "Outlet"},
      {250, ControlKind::Edit, "", "Outlet"},
      {251, ControlKind::Edit, "", "Outlet", true},
      {204, ControlKind::PushButton, "Write", ""},
      {203, ControlKind::PushButton, "Read", ""},
  };
  ExpectControlsInGroups(*Driver().FrontPage(), controls);
}

// A time edit bound to its 16-bit field of value 48, with its minutes where it has them.
struct TimeCase {
  int control;
  int minutes;  // 0: none
  // Position of the field's high byte in value 48; node and stored each hold the two bytes that
  // belong there.
  int offset;
  Bytes node;
  std::string shown;
  std::string shownMinutes;
  std::string typed;  // empty: written as shown
  Bytes stored;
  std::string shownAfter;
};

class CurtainOutletTimeTest : public CurtainOutletTest,
                              public ::testing::WithParamInterface<TimeCase> {};

// Comparing the whole value proves two things at once: the field has the expected bytes, and its
// neighbours kept theirs.
TEST_P(CurtainOutletTimeTest, ShownFromItsFieldAndWrittenIntoItsBytesOnly) {
  const TimeCase& c = GetParam();
  site.Set(48, With(timings, c.offset, c.node));
  OpenPage();
  EXPECT_EQ(Text(c.control), c.shown);
  if (c.minutes) {
    EXPECT_EQ(Text(c.minutes), c.shownMinutes);
  }
  if (!c.typed.empty()) Type(c.control, c.typed);
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(48), With(timings, c.offset, c.stored));
  EXPECT_EQ(Text(c.control), c.shownAfter);
}

// Seconds are cut to whole numbers and stored times ten in 16 bits. 7000 s is 70000, which wraps
// to 4464 or 0x1170 and reads back as 446. The largest field, 0xFFFF, shows as 6553, and text that
// is no number is stored as 0.
INSTANTIATE_TEST_SUITE_P(
    Times, CurtainOutletTimeTest,
    ::testing::Values(
        // 90 s is 1.5 min, shown as 2 by the formatting; the remainder of 905 is dropped.
        TimeCase{P::IDC_OUTLET_DEBOUNCE,
                 P::IDC_OUTLET_DEBOUNCE_MIN,
                 9,
                 {0x03, 0x89},
                 "90",
                 "2",
                 "",
                 {0x03, 0x84},
                 "90"},
        TimeCase{P::IDC_OUTLET_DEBOUNCE,
                 P::IDC_OUTLET_DEBOUNCE_MIN,
                 9,
                 {0x00, 0xC8},
                 "20",
                 "0",
                 "90",
                 {0x03, 0x84},
                 "90"},
        TimeCase{P::IDC_CURTAIN_DEBOUNCE,
                 P::IDC_CURTAIN_DEBOUNCE_MIN,
                 17,
                 {0x03, 0xE8},
                 "100",
                 "2",
                 "7000",
                 {0x11, 0x70},
                 "446"},
        TimeCase{P::IDC_CURTAIN_TOPDOWN, 0, 23, {0xFF, 0xFF}, "6553", "", "x", {0x00, 0x00}, "0"}));

// The outlet mode V20[9] at first display, and what Write makes of it untouched.
struct ModeCase {
  BYTE mode;
  int checked;  // 0: none
  bool debounceEnabled;
};

class CurtainOutletModeTest : public CurtainOutletTest,
                              public ::testing::WithParamInterface<ModeCase> {};

// With mode 3 or 0xFE no button is checked, so Write has no choice to store and the byte goes back
// as read. The debounce edit is greyed for the two manual modes, 0 and 1, and stays enabled for
// unknown ones.
TEST_P(CurtainOutletModeTest, ModeSelectsItsButtonAndWriteKeepsIt) {
  const ModeCase& c = GetParam();
  site.SetAt(20, 9, {c.mode});
  OpenPage();
  for (int id : {P::IDC_OUTLET_PIR, P::IDC_OUTLET_MANUAL_ON, P::IDC_OUTLET_MANUAL_OFF})
    EXPECT_EQ(Driver().Checked(id), id == c.checked) << id;
  EXPECT_EQ(Driver().Enabled(P::IDC_OUTLET_DEBOUNCE), c.debounceEnabled);
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20), With(settings, 9, {c.mode}));
}

INSTANTIATE_TEST_SUITE_P(Modes, CurtainOutletModeTest,
                         ::testing::Values(ModeCase{0, P::IDC_OUTLET_MANUAL_OFF, false},
                                           ModeCase{1, P::IDC_OUTLET_MANUAL_ON, false},
                                           ModeCase{2, P::IDC_OUTLET_PIR, true},
                                           ModeCase{3, 0, true}, ModeCase{0xFE, 0, true}));

TEST_F(CurtainOutletTest, OutletClicksChooseOneModeAndGreyTheDebounceOutsidePresence) {
  OpenPage();
  // Typed while presence mode still has the edit enabled. 30 s is 300 tenths, the 0x01, 0x2C
  // expected after each write below.
  Type(P::IDC_OUTLET_DEBOUNCE, "30");
  const struct {
    int click;
    BYTE mode;
    bool debounceEnabled;
  } steps[] = {{P::IDC_OUTLET_MANUAL_ON, 1, false},
               {P::IDC_OUTLET_MANUAL_OFF, 0, false},
               {P::IDC_OUTLET_PIR, 2, true}};
  for (const auto& s : steps) {
    Click(s.click);
    for (int id : {P::IDC_OUTLET_PIR, P::IDC_OUTLET_MANUAL_ON, P::IDC_OUTLET_MANUAL_OFF})
      EXPECT_EQ(Driver().Checked(id), id == s.click) << s.click << " " << id;
    EXPECT_EQ(Driver().Enabled(P::IDC_OUTLET_DEBOUNCE), s.debounceEnabled) << s.click;
    Click(IDC_WRITE);
    EXPECT_EQ(site.Value(20)[9], s.mode) << s.click;
    // The greyed debounce time is written all the same.
    EXPECT_EQ(Bytes(site.Value(48).begin() + 9, site.Value(48).begin() + 11), (Bytes{0x01, 0x2C}));
  }
}

// Follows one byte through two writes: 0x3C loses bit 0x20 on Disable and becomes 0x1C, then
// Enable and Up set 0x20 and clear 0x10, which gives 0x2C.
TEST_F(CurtainOutletTest, DisableGreysAndClearsTheDirectionEnableBringsItBack) {
  site.SetAt(20, 17, {0x3C});  // automatic, down
  OpenPage();
  EXPECT_TRUE(Driver().Checked(P::IDC_CURTAIN_ENABLE));
  EXPECT_TRUE(Driver().Checked(P::IDC_CURTAIN_DOWN));
  EXPECT_FALSE(Driver().Checked(P::IDC_CURTAIN_UP));
  for (int id : kCurtainControls) EXPECT_TRUE(Driver().Enabled(id)) << id;
  Type(P::IDC_CURTAIN_DEBOUNCE, "12");

  Click(P::IDC_CURTAIN_DISABLE);
  EXPECT_FALSE(Driver().Checked(P::IDC_CURTAIN_ENABLE));
  EXPECT_FALSE(Driver().Checked(P::IDC_CURTAIN_UP));
  EXPECT_FALSE(Driver().Checked(P::IDC_CURTAIN_DOWN));
  for (int id : kCurtainControls) EXPECT_FALSE(Driver().Enabled(id)) << id;
  EXPECT_TRUE(Driver().Enabled(P::IDC_CURTAIN_TOPDOWN));
  // With no direction chosen its bit goes back as read; the greyed debounce time is written.
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20)[17], 0x1C);
  // The 12 s typed before the edit was greyed are 120 tenths, or 0x0078.
  EXPECT_EQ(Bytes(site.Value(48).begin() + 17, site.Value(48).begin() + 19), (Bytes{0x00, 0x78}));

  Click(P::IDC_CURTAIN_ENABLE);
  for (int id : kCurtainControls) EXPECT_TRUE(Driver().Enabled(id)) << id;
  // Enable makes the direction buttons usable again but does not restore the earlier choice; the
  // user has to pick one.
  EXPECT_FALSE(Driver().Checked(P::IDC_CURTAIN_UP) || Driver().Checked(P::IDC_CURTAIN_DOWN));
  Click(P::IDC_CURTAIN_UP);
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20)[17], 0x2C);
}

// V20[17] as read, the clicks, and the byte written; bits 0x80 to 0x40 and 0x0F are not ours.
struct AutomaticCase {
  BYTE read;
  std::vector<int> clicks;
  BYTE written;
};

class CurtainOutletAutomaticTest : public CurtainOutletTest,
                                   public ::testing::WithParamInterface<AutomaticCase> {};

// Enable sets 0x20 and Disable clears it, Down sets 0x10 and Up clears it. So 0x80 with Enable and
// Down becomes 0xB0, and 0xFF with Disable becomes 0xDF. Without clicks the byte returns as it was
// read.
TEST_P(CurtainOutletAutomaticTest, WritesOnlyTheCurtainBits) {
  const AutomaticCase& c = GetParam();
  site.SetAt(20, 17, {c.read});
  OpenPage();
  for (int id : c.clicks) Click(id);
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20), With(settings, 17, {c.written}));
}

INSTANTIATE_TEST_SUITE_P(
    Bits, CurtainOutletAutomaticTest,
    ::testing::Values(AutomaticCase{0x80, {P::IDC_CURTAIN_ENABLE, P::IDC_CURTAIN_DOWN}, 0xB0},
                      AutomaticCase{0x80, {}, 0x80},  // disabled at first display, no direction
                      AutomaticCase{0x30, {}, 0x30}, AutomaticCase{0x30, {P::IDC_CURTAIN_UP}, 0x20},
                      AutomaticCase{0xFF, {P::IDC_CURTAIN_DISABLE}, 0xDF},
                      AutomaticCase{0x4F, {P::IDC_CURTAIN_ENABLE, P::IDC_CURTAIN_UP}, 0x6F}));

TEST_F(CurtainOutletTest, WriteSendsTimingsSettingsAndValue26AsReadThenReadsTimes) {
  OpenPage();
  site.ClearCalls();
  Click(IDC_WRITE);
  // Each write follows a fresh read of the same value, which supplies the bytes the page does not
  // own. The last read refreshes the times; the level and the buttons are not read again.
  EXPECT_THAT(site.CallList(),
              ElementsAre("R48/32", "W48/31", "R20/32", "W20/31", "R26/32", "W26/2", "R48/31"));
  EXPECT_EQ(site.Writes(26)[0].bytes, (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(site.Value(48), timings);
  EXPECT_EQ(site.Value(20), settings);
}

TEST_F(CurtainOutletTest, FailedTimingsReadInWriteSkipsOnlyValue48) {
  OpenPage();
  Type(P::IDC_CURTAIN_TOPDOWN, "1");
  Click(P::IDC_OUTLET_MANUAL_ON);
  site.ClearCalls();
  // Without the bytes just read there is nothing to merge the page's fields into, so value 48 is
  // not written and the typed 1 does not reach the node. The "!" in the record marks the failed
  // call.
  site.FailReads(48);
  Click(IDC_WRITE);
  EXPECT_THAT(site.CallList(),
              ElementsAre("R48/32!", "R20/32", "W20/31", "R26/32", "W26/2", "R48/31"));
  EXPECT_EQ(site.Value(48), timings);
  EXPECT_EQ(site.Value(20)[9], 1);
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(CurtainOutletTest, FailedReadsSkipTheirBlocks) {
  site.FailReads(20);
  OpenPage();
  // Nothing is known of the modes, so no button is checked and nothing is greyed.
  for (int id : {247, 248, 249, 347, 348, 349, 350}) {
    EXPECT_FALSE(Driver().Checked(id)) << id;
    EXPECT_TRUE(Driver().Enabled(id)) << id;
  }
  EXPECT_TRUE(Driver().Enabled(P::IDC_OUTLET_DEBOUNCE));
  EXPECT_TRUE(Driver().Enabled(P::IDC_CURTAIN_DEBOUNCE));
  // With no button chosen, V20[9] and V20[17] go back as read.
  site.FailReads(26);
  site.ClearCalls();
  Click(IDC_WRITE);
  // The failure for value 20 was used up at first display, so Write can read and send it. Value 26
  // fails this time and its write is left out.
  EXPECT_THAT(site.CallList(),
              ElementsAre("R48/32", "W48/31", "R20/32", "W20/31", "R26/32!", "R48/31"));
  EXPECT_EQ(site.Value(20), settings);
}

}  // namespace

/*
 * Checks the "HVAC actual" tab, which displays measurements from values 40, 42, 43, 46 and 51 and
 * offers no way to change them. The fixture gives the node known bytes, and tests alter them
 * before the display or between timer ticks and compare the texts. The five values are read at
 * first display and again every two seconds, and a value that fails keeps its last texts.
 */
#include <gmock/gmock.h>

#include <set>

#include "support/SheetFixture.h"

using ::testing::ElementsAre;

namespace {

using Page = CPage12PropPage;

constexpr int kEdits[] = {
    Page::IDC_HEATING_LEVEL,    Page::IDC_COOLING_LEVEL,    Page::IDC_VENTILATION_LEVEL,
    Page::IDC_HEATING_SETPOINT, Page::IDC_COOLING_SETPOINT, Page::IDC_CO2_LEVEL,
    Page::IDC_ROOM_TEMPERATURE, Page::IDC_DUCT_TEMPERATURE, Page::IDC_WINDOW};

class HvacActualTest : public SheetFixture {
 protected:
  HvacActualTest() {
    site.Set(46, std::vector<BYTE>(27, 0x11));
    // Temperatures are hundredths of a degree, high byte first: 0x0898 is 2200, shown as 22.00,
    // and 0x07D0 is 20.00.
    site.Set(40, {0x08, 0x98});
    site.Set(51, {0x07, 0xD0});
    site.Set(43, {0x01, 0x90});
    // The window state is the second byte. The first is set to 0x55 to show that it has no
    // influence.
    site.Set(42, {0x55, 0x01});
  }

  void ShowHvacActual() {
    Open();
    site.ClearCalls();
    ShowTab("HVAC actual");
  }

  // This page's host calls since the last ClearCalls.
  std::vector<std::string> Trace() {
    // The values this page reads. Calls for other indexes are dropped, so the order checks do not
    // depend on what the rest of the sheet does.
    static const std::set<int> own = {40, 42, 43, 46, 51};
    std::vector<std::string> list;
    for (const SiteCall& call : site.calls)
      if (own.contains(call.index)) list.push_back(call.ToString());
    return list;
  }
};

TEST_F(HvacActualTest, RefreshesAtFirstDisplayAndEveryTwoSeconds) {
  ShowHvacActual();
  EXPECT_THAT(Trace(), ElementsAre("R46/32", "R40/32", "R51/32", "R43/32", "R42/32"));
  EXPECT_EQ(Text(Page::IDC_ROOM_TEMPERATURE), "22.00");
  EXPECT_EQ(Text(Page::IDC_DUCT_TEMPERATURE), "20.00");
  EXPECT_EQ(Text(Page::IDC_CO2_LEVEL), "400");
  EXPECT_EQ(Text(Page::IDC_WINDOW), "opened");
  site.ClearCalls();
  site.Set(43, {0x03, 0x20});
  Wait(1999);
  EXPECT_THAT(Trace(), ::testing::IsEmpty());
  Wait(1);
  EXPECT_THAT(Trace(), ElementsAre("R46/32", "R40/32", "R51/32", "R43/32", "R42/32"));
  EXPECT_EQ(Text(Page::IDC_CO2_LEVEL), "800");
}

TEST_F(HvacActualTest, DisplayOnly) {
  ShowHvacActual();
  for (int id : kEdits) {
    // ASSERT stops at a missing control, so the typing below is tried on one that exists.
    ASSERT_NE(Driver().Control(id), nullptr) << id;
    EXPECT_EQ(Driver().Type(id, "1"), InputResult::ReadOnly) << id;
  }
  EXPECT_EQ(Driver().Control(IDC_READ), nullptr);
  EXPECT_EQ(Driver().Control(IDC_WRITE), nullptr);
}

class HvacActualShownTest : public HvacActualTest,
                            public ::testing::WithParamInterface<ShownField> {};

TEST_P(HvacActualShownTest, NodeBytesToText) {
  const ShownField& c = GetParam();
  // Set before the tab is shown, so the first display already converts these bytes.
  site.SetAt(c.index, c.offset, c.raw);
  ShowHvacActual();
  EXPECT_EQ(Text(c.control), c.text);
}

// Levels are signed and divided by 200: 0x4E20 is 20000, shown as 100.00, and 0x8000 gives
// -163.84. Setpoints are signed hundredths. The room temperature turns negative above 10000:
// 0x2711 is 10001, less 65536 is -55535, shown as -555.35. CO2 is unsigned and reaches 65535.
// Window state 2 leaves the edit empty, as no text was there before.
INSTANTIATE_TEST_SUITE_P(
    Fields, HvacActualShownTest,
    ::testing::Values(ShownField{40, 0, {0xFF, 0x38}, Page::IDC_ROOM_TEMPERATURE, "-2.00"},
                      ShownField{40, 0, {0x27, 0x10}, Page::IDC_ROOM_TEMPERATURE, "100.00"},
                      ShownField{40, 0, {0x27, 0x11}, Page::IDC_ROOM_TEMPERATURE, "-555.35"},
                      ShownField{46, 5, {0x00, 0xC8}, Page::IDC_HEATING_LEVEL, "1.00"},
                      ShownField{46, 5, {0x4E, 0x20}, Page::IDC_HEATING_LEVEL, "100.00"},
                      ShownField{46, 7, {0x00, 0x01}, Page::IDC_VENTILATION_LEVEL, "0.01"},
                      ShownField{46, 9, {0x80, 0x00}, Page::IDC_COOLING_LEVEL, "-163.84"},
                      ShownField{46, 13, {0x08, 0x34}, Page::IDC_HEATING_SETPOINT, "21.00"},
                      ShownField{46, 15, {0xFF, 0xFF}, Page::IDC_COOLING_SETPOINT, "-0.01"},
                      ShownField{51, 0, {0x00, 0x96}, Page::IDC_DUCT_TEMPERATURE, "1.50"},
                      ShownField{43, 0, {0xFF, 0xFF}, Page::IDC_CO2_LEVEL, "65535"},
                      ShownField{42, 0, {0x01, 0x00}, Page::IDC_WINDOW, "closed"},
                      ShownField{42, 1, {0x02}, Page::IDC_WINDOW, ""}));

TEST_F(HvacActualTest, UnknownWindowStateLeavesTheText) {
  ShowHvacActual();
  for (BYTE state : {BYTE{2}, BYTE{0xFF}}) {
    site.SetAt(42, 1, {state});
    Wait(2000);
    EXPECT_EQ(Text(Page::IDC_WINDOW), "opened") << int{state};
  }
  // A known state after the unknown ones proves that the refresh was still running while the text
  // stood still.
  site.SetAt(42, 1, {0});
  Wait(2000);
  EXPECT_EQ(Text(Page::IDC_WINDOW), "closed");
}

TEST_F(HvacActualTest, FailedReadOfValue46KeepsItsFieldsOthersRefresh) {
  site.SetAt(46, 5, {0x00, 0xC8});
  ShowHvacActual();
  site.SetAt(46, 5, {0x4E, 0x20});
  site.Set(40, {0x00, 0x64});
  // Fails one read of value 46. Value 40 is read after it in the same tick and must still be
  // shown, and the next tick brings 100.00.
  site.FailReads(46);
  Wait(2000);
  EXPECT_EQ(Text(Page::IDC_HEATING_LEVEL), "1.00");
  EXPECT_EQ(Text(Page::IDC_ROOM_TEMPERATURE), "1.00");
  Wait(2000);
  EXPECT_EQ(Text(Page::IDC_HEATING_LEVEL), "100.00");
}

}  // namespace

/*
 * Checks the CPage14PropPage tab, which shows four values of the node: 54 with six setpoints, and
 * 50, 52 and 41 with one number each. The edits cover every staged byte of these values, so Write
 * builds each value from the texts without reading it first, sends all four and then reads them
 * back. The tests stage the values, show the tab and compare texts, stored bytes and the order of
 * calls.
 */
#include <gmock/gmock.h>

#include <set>

#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Page = CPage14PropPage;

// Cooling occupied, standby, unoccupied, heating occupied, standby, unoccupied: 26, 28, 30, 21,
// 18 and 15 degrees.
const std::vector<BYTE> kSetpoints = {0x0A, 0x28, 0x0A, 0xF0, 0x0B, 0xB8,
                                      0x08, 0x34, 0x07, 0x08, 0x05, 0xDC};

class HvacSetptTest : public SheetFixture {
 protected:
  // Numbers are held high byte first. 0x0096 is 150 hundredths and shows as 1.5, 0x0258 shows as
  // plain 600, and 0x07D0 is 2000, shown as 10.0 because value 41 counts 200 to the unit.
  HvacSetptTest() {
    site.Set(54, kSetpoints);
    site.Set(50, {0x00, 0x96});
    site.Set(52, {0x02, 0x58});
    site.Set(41, {0x07, 0xD0});
  }

  void ShowHvacSetpt() {
    Open();
    site.ClearCalls();
    ShowTab("HVAC setpt");
  }

  // This page's host calls since the last ClearCalls.
  std::vector<std::string> Trace() {
    // Filtering by index keeps calls for other values out of the exact lists that the tests
    // compare.
    static const std::set<int> own = {41, 50, 52, 54};
    std::vector<std::string> list;
    for (const SiteCall& call : site.calls)
      if (own.contains(call.index)) list.push_back(call.ToString());
    return list;
  }
};

TEST_F(HvacSetptTest, ReadsItsFourValuesAtFirstDisplayAndOnRead) {
  ShowHvacSetpt();
  EXPECT_THAT(Trace(), ElementsAre("R54/32", "R50/32", "R52/32", "R41/32"));
  const std::pair<int, const char*> shown[] = {{Page::IDC_COOLING_OCCUPIED, "26.0"},
                                               {Page::IDC_COOLING_STANDBY, "28.0"},
                                               {Page::IDC_COOLING_UNOCCUPIED, "30.0"},
                                               {Page::IDC_HEATING_OCCUPIED, "21.0"},
                                               {Page::IDC_HEATING_STANDBY, "18.0"},
                                               {Page::IDC_HEATING_UNOCCUPIED, "15.0"},
                                               {Page::IDC_HEAT_LOSS_DUCT, "1.5"},
                                               {Page::IDC_CO2_SETPOINT, "600"},
                                               {Page::IDC_HEAT_MIN, "10.0"}};
  for (const auto& [control, text] : shown) EXPECT_EQ(Text(control), text) << control;
  site.ClearCalls();
  Wait(10000);
  EXPECT_THAT(Trace(), IsEmpty()) << "no timer on this page";
  Click(IDC_READ);
  EXPECT_THAT(Trace(), ElementsAre("R54/32", "R50/32", "R52/32", "R41/32"));
}

TEST_F(HvacSetptTest, WriteSendsTheFourValuesWithoutReadingThenReadsBack) {
  ShowHvacSetpt();
  site.ClearCalls();
  Click(IDC_WRITE);
  EXPECT_THAT(Trace(), ElementsAre("W54/12", "W50/2", "W52/2", "W41/2", "R54/32", "R50/32",
                                   "R52/32", "R41/32"));
  EXPECT_EQ(site.Value(54), kSetpoints);
}

class HvacSetptTypedTest : public HvacSetptTest,
                           public ::testing::WithParamInterface<TypedField> {};

// The value is built whole from the edits; the edit then shows what the node holds.
TEST_P(HvacSetptTypedTest, TextToNodeBytes) {
  ShowHvacSetpt();
  ExpectTypedFieldWritten(GetParam());
}

// Setpoints are cut to whole degrees before scaling by 100, so 21.7 becomes 2100 and 22.35 becomes
// 2200. Larger results keep their low 16 bits: 700 gives 70000, less 65536 is 4464 (0x1170), shown
// as 44.6. A setpoint of -5 is stored as 0xFE0C and comes back unsigned as 650.4, while value 50
// is read as signed, so -2 stays -2.0. In binary floating point 1.15 * 100 falls just under 115,
// so 114 is stored and 1.1 shown.
INSTANTIATE_TEST_SUITE_P(
    Fields, HvacSetptTypedTest,
    ::testing::Values(TypedField{Page::IDC_HEATING_OCCUPIED, "21.7", 54, 6, {0x08, 0x34}, "21.0"},
                      TypedField{Page::IDC_HEATING_OCCUPIED, "22.35", 54, 6, {0x08, 0x98}, "22.0"},
                      TypedField{Page::IDC_HEATING_UNOCCUPIED, "-5", 54, 10, {0xFE, 0x0C}, "650.4"},
                      TypedField{Page::IDC_COOLING_OCCUPIED, "700", 54, 0, {0x11, 0x70}, "44.6"},
                      TypedField{Page::IDC_COOLING_STANDBY, "", 54, 2, {0x00, 0x00}, "0.0"},
                      TypedField{Page::IDC_HEAT_LOSS_DUCT, "2.5", 50, 0, {0x00, 0xFA}, "2.5"},
                      TypedField{Page::IDC_HEAT_LOSS_DUCT, "1.15", 50, 0, {0x00, 0x72}, "1.1"},
                      TypedField{Page::IDC_HEAT_LOSS_DUCT, "-2", 50, 0, {0xFF, 0x38}, "-2.0"},
                      TypedField{Page::IDC_CO2_SETPOINT, "800", 52, 0, {0x03, 0x20}, "800"},
                      TypedField{Page::IDC_CO2_SETPOINT, "65536", 52, 0, {0x00, 0x00}, "0"},
                      TypedField{Page::IDC_CO2_SETPOINT, "-1", 52, 0, {0xFF, 0xFF}, "65535"},
                      TypedField{Page::IDC_HEAT_MIN, "50", 41, 0, {0x27, 0x10}, "50.0"},
                      TypedField{Page::IDC_HEAT_MIN, "0.5", 41, 0, {0x00, 0x64}, "0.5"},
                      TypedField{Page::IDC_HEAT_MIN, "", 41, 0, {0x00, 0x00}, "0.0"}));

TEST_F(HvacSetptTest, WriteOverwritesWhatTheNodeHoldsWithTheEdits) {
  ShowHvacSetpt();
  // The node changes after display, so the first bytes can return only if Write takes them from
  // the edits and not from the node.
  site.Set(54, std::vector<BYTE>(12, 0x77));
  site.Set(41, {0x12, 0x34});
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(54), kSetpoints);
  EXPECT_EQ(site.Value(41), (std::vector<BYTE>{0x07, 0xD0}));
}

TEST_F(HvacSetptTest, RefusedWriteShowsTheNodesValueAgainAndTheOthersAreStillWritten) {
  ShowHvacSetpt();
  Type(Page::IDC_HEAT_LOSS_DUCT, "3");
  Type(Page::IDC_CO2_SETPOINT, "900");
  // Refuses one of the four writes. The read-back then replaces the typed 3 with the 150 still at
  // the node, while 900 reaches value 52 as 0x0384.
  site.FailWrites(50);
  Click(IDC_WRITE);
  EXPECT_EQ(Text(Page::IDC_HEAT_LOSS_DUCT), "1.5");
  EXPECT_EQ(Text(Page::IDC_CO2_SETPOINT), "900");
  EXPECT_EQ(site.Value(52), (std::vector<BYTE>{0x03, 0x84}));
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(HvacSetptTest, FailedReadBackKeepsWhatWasTyped) {
  ShowHvacSetpt();
  Type(Page::IDC_HEAT_LOSS_DUCT, "3.25");
  // Write does not read before it writes, so this failure falls on the read-back. 3.25 is stored
  // as 325 (0x0145), and the edit keeps both decimals, where a successful read would show one.
  site.FailReads(50);
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(50), (std::vector<BYTE>{0x01, 0x45}));
  EXPECT_EQ(Text(Page::IDC_HEAT_LOSS_DUCT), "3.25");
}

}  // namespace

/*
 * Checks the "HVAC conf." tab, whose edits and radio buttons set fields of values 48 and 20. At
 * first display the page reads both for its edits and value 20 once more for the radios; it has no
 * timer. Write reads each value, merges the page's fields and sends it, then reads back the edits
 * but not the radios. The tests compare whole values, so a change outside the page's own bytes
 * shows up.
 */
#include <gmock/gmock.h>

#include <set>

#include "support/PageChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Page = CPage13PropPage;

// Checked reports in this order, and the tests compare in order: the ventilation type comes first,
// then radiator or VAV.
constexpr int kRadios[] = {Page::IDC_BOTH_ON_VAV,    Page::IDC_COOLING_ON_VAV,
                           Page::IDC_HEATING_ON_VAV, Page::IDC_SEPARATE,
                           Page::IDC_RADIATOR,       Page::IDC_VAV};

class HvacConfTest : public SheetFixture {
 protected:
  HvacConfTest() {
    // The page's own fields hold numbers its edits show exactly, so a Write keeps them.
    site.Set(48, Record(0x80));
    site.SetAt(48, 1, {0x00, 0x64});   // 10 s
    site.SetAt(48, 15, {0x00, 0x1E});  // 3 s
    site.Set(20, Record(0x10));
    site.SetAt(20, 17, {0x05});
    // Percentages are stored in halves, so 0x14 is 20 or 10 % and 0x50 is 80 or 40 %.
    site.SetAt(20, 27, {0x14, 0x03, 0x02, 0x50});  // 10 %, 3 times, heating on VAV, 40 %
  }

  void ShowHvacConf() {
    Open();
    site.ClearCalls();
    ShowTab("HVAC conf.");
  }

  // This page's host calls since the last ClearCalls.
  std::vector<std::string> Trace() {
    // Calls for other values are left out, so only the traffic of values 20 and 48 is compared.
    static const std::set<int> own = {20, 48};
    std::vector<std::string> list;
    for (const SiteCall& call : site.calls)
      if (own.contains(call.index)) list.push_back(call.ToString());
    return list;
  }

  std::vector<int> Checked() {
    std::vector<int> checked;
    for (int id : kRadios)
      if (Driver().Checked(id)) checked.push_back(id);
    return checked;
  }

  // Builds the expected value 20 from the same bytes as the constructor, with single bytes
  // replaced by offset. The two must be kept in step, or the comparisons fail for bytes that no
  // test touched.
  std::vector<BYTE> Settings(std::initializer_list<std::pair<std::size_t, BYTE>> changes) {
    std::vector<BYTE> bytes = Record(0x10);
    bytes[17] = 0x05;
    bytes[27] = 0x14, bytes[28] = 0x03, bytes[29] = 0x02, bytes[30] = 0x50;
    for (const auto& [offset, value] : changes) bytes[offset] = value;
    return bytes;
  }
};

TEST_F(HvacConfTest, FirstDisplayReadsEditsThenRadios) {
  ShowHvacConf();
  EXPECT_THAT(Trace(), ElementsAre("R48/32", "R20/32", "R20/31"));
  EXPECT_EQ(Text(Page::IDC_TO_OCCUPIED), "10");
  EXPECT_EQ(Text(Page::IDC_VALVE_TIME), "3");
  EXPECT_EQ(Text(Page::IDC_VALVE_TIMES), "3");
  EXPECT_EQ(Text(Page::IDC_OPEN_STANDBY), "10.0");
  EXPECT_EQ(Text(Page::IDC_OPEN_OCCUPIED), "40.0");
  EXPECT_THAT(Checked(), ElementsAre(Page::IDC_HEATING_ON_VAV, Page::IDC_RADIATOR));
  site.ClearCalls();
  Wait(10000);
  EXPECT_THAT(Trace(), IsEmpty()) << "no timer on this page";
}

struct Radios {
  BYTE type;      // V20[29]
  BYTE switches;  // V20[17]
  std::vector<int> checked;
};

// Bit 0x80 of the switches alone picks the second pair: 0x7F still means radiator and 0xFF means
// VAV. Types 1 to 4 have a button; 0 and 5 leave all four unchecked.
class HvacConfRadiosTest : public HvacConfTest, public ::testing::WithParamInterface<Radios> {};

TEST_P(HvacConfRadiosTest, NodeCodesToRadios) {
  site.SetAt(20, 17, {GetParam().switches});
  site.SetAt(20, 29, {GetParam().type});
  ShowHvacConf();
  EXPECT_THAT(Checked(), ElementsAreArray(GetParam().checked));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HvacConfRadiosTest,
    ::testing::Values(Radios{1, 0x80, {Page::IDC_BOTH_ON_VAV, Page::IDC_VAV}},
                      Radios{2, 0x7F, {Page::IDC_HEATING_ON_VAV, Page::IDC_RADIATOR}},
                      Radios{3, 0xFF, {Page::IDC_COOLING_ON_VAV, Page::IDC_VAV}},
                      Radios{4, 0x00, {Page::IDC_SEPARATE, Page::IDC_RADIATOR}},
                      Radios{0, 0x00, {Page::IDC_RADIATOR}}, Radios{5, 0x80, {Page::IDC_VAV}}));

class HvacConfTypedTest : public HvacConfTest, public ::testing::WithParamInterface<TypedField> {};

// Only the field's own bytes change; the edit then shows what the node holds.
TEST_P(HvacConfTypedTest, TextToNodeBytes) {
  ShowHvacConf();
  ExpectTypedFieldWritten(GetParam());
}

// Times are stored in tenths, so 12.5 becomes 125 and shows as 12, and 7000 wraps to 4464, shown
// as 446. The number of times is a signed byte when shown: 200 returns as -56. Percentages are
// doubled and cut: 33.3 gives 66 and shows 33.0, while 150 gives 300, kept as 44 and shown as
// 22.0.
INSTANTIATE_TEST_SUITE_P(
    Fields, HvacConfTypedTest,
    ::testing::Values(TypedField{Page::IDC_VALVE_TIME, "12.5", 48, 15, {0x00, 0x7D}, "12"},
                      TypedField{Page::IDC_VALVE_TIME, "7000", 48, 15, {0x11, 0x70}, "446"},
                      TypedField{Page::IDC_TO_OCCUPIED, "", 48, 1, {0x00, 0x00}, "0"},
                      TypedField{Page::IDC_TO_OCCUPIED, "6553.5", 48, 1, {0xFF, 0xFF}, "6553"},
                      TypedField{Page::IDC_VALVE_TIMES, "200", 20, 28, {0xC8}, "-56"},
                      TypedField{Page::IDC_VALVE_TIMES, "-1", 20, 28, {0xFF}, "-1"},
                      TypedField{Page::IDC_OPEN_OCCUPIED, "100", 20, 30, {0xC8}, "100.0"},
                      TypedField{Page::IDC_OPEN_OCCUPIED, "33.3", 20, 30, {66}, "33.0"},
                      TypedField{Page::IDC_OPEN_STANDBY, "150", 20, 27, {0x2C}, "22.0"}));

TEST_F(HvacConfTest, VavSetsOnlyThePrimaryHeatBit) {
  ShowHvacConf();
  Click(Page::IDC_VAV);
  EXPECT_FALSE(Driver().Checked(Page::IDC_RADIATOR));
  Click(IDC_WRITE);
  // 0x05 with bit 0x80 added is 0x85; the low bits stay.
  EXPECT_EQ(site.Value(20), Settings({{17, 0x85}}));
}

TEST_F(HvacConfTest, RadiatorClearsOnlyThePrimaryHeatBit) {
  site.SetAt(20, 17, {0x45});
  ShowHvacConf();
  // The radiator is still selected from the first display. If the node kept 0x45, the bit would be
  // clear already and the test could not show that Write clears it.
  site.SetAt(20, 17, {0xC5});  // changed at the node meanwhile
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20), Settings({{17, 0x45}}));
}

TEST_F(HvacConfTest, VentilationTypeRadiosMakeOneChoiceAndWriteItsCode) {
  ShowHvacConf();
  // The node starts with heating on VAV, so this order makes each click, the last one included,
  // move to a different button.
  const std::pair<int, BYTE> types[] = {{Page::IDC_SEPARATE, 4},
                                        {Page::IDC_COOLING_ON_VAV, 3},
                                        {Page::IDC_BOTH_ON_VAV, 1},
                                        {Page::IDC_HEATING_ON_VAV, 2}};
  for (const auto& [button, code] : types) {
    Click(button);
    EXPECT_THAT(Checked(), ElementsAre(button, Page::IDC_RADIATOR)) << button;
    Click(IDC_WRITE);
    EXPECT_EQ(site.Value(20), Settings({{29, code}})) << button;
  }
}

TEST_F(HvacConfTest, UnknownVentilationTypeIsWrittenBackUnchanged) {
  site.SetAt(20, 29, {0x05});
  // No type button is checked for code 5, so Write has no choice to store and keeps the byte it
  // reads.
  ShowHvacConf();
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(20), Settings({{29, 0x05}}));
}

TEST_F(HvacConfTest, WriteReadsAndWritesEachValueThenReadsBackTheEdits) {
  ShowHvacConf();
  site.ClearCalls();
  Click(IDC_WRITE);
  // The closing reads serve the edits. The 31-byte read of value 20 that fills the radios at first
  // display does not appear again.
  EXPECT_THAT(Trace(), ElementsAre("R48/32", "W48/31", "R20/32", "W20/31", "R48/32", "R20/32"));
}

TEST_F(HvacConfTest, WriteWhoseFirstReadFailsStillWritesValue20) {
  ShowHvacConf();
  Type(Page::IDC_VALVE_TIMES, "7");
  site.ClearCalls();
  // Fails the first read alone, so the write of value 48 is skipped but the read-back at the end
  // succeeds.
  site.FailReads(48);
  Click(IDC_WRITE);
  EXPECT_THAT(Trace(), ElementsAre("R48/32!", "R20/32", "W20/31", "R48/32", "R20/32"));
  EXPECT_EQ(site.Value(20)[28], 7);
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(HvacConfTest, RefusedWriteLeavesTheUsersChoiceShown) {
  ShowHvacConf();
  Click(Page::IDC_VAV);
  Click(Page::IDC_SEPARATE);
  site.FailWrites(20);
  Click(IDC_WRITE);
  // Read refreshes the edits and leaves the radios alone, so the user's choice stays visible
  // although the node still holds type 2.
  Click(IDC_READ);
  EXPECT_EQ(site.Value(20)[29], 2);
  EXPECT_THAT(Checked(), ElementsAre(Page::IDC_SEPARATE, Page::IDC_VAV));
}

}  // namespace

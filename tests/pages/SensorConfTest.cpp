/*
 * Checks the Sensor conf. tab against a simulated node: what is read and in which order, how
 * big-endian node bytes become text and text becomes bytes, and what survives a failed read. Live
 * values 44, 45 and 40 are read again by a timer, while settings 48, 39 and 32 are read at first
 * display, on Read and after a Write. Value 20 supplies the light sensor type, which the page
 * shows in hidden radios. The fixture fills the node first, and the tests compare only the calls
 * for these seven values.
 */
#include <gmock/gmock.h>

#include <set>

#include "support/PageChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Page = CPage11PropPage;

class SensorConfTest : public SheetFixture {
 protected:
  SensorConfTest() {
    // The page's own fields hold numbers its edits show exactly, so a Write keeps them.
    site.Set(48, Record(0x80));
    // Humidity limits count in steps of 1/200: 0x0FA0 is 4000, shown as 20.0, and 0x4E20 is 20000,
    // shown as 100.0.
    site.SetAt(48, 19, {0x0F, 0xA0, 0x4E, 0x20});
    site.SetAt(48, 29, {0x01, 0x90});
    site.Set(20, Record(0x10));
    site.SetAt(20, 17, {0x81});
    site.Set(39, {0x00, 0x32});
    site.Set(32, {0x00, 0x64});
    // 0x04E2 is 1250 hundredths, 12.5; the humidity 0x2328 below is 9000 and, at 200 per unit,
    // 45.0.
    site.Set(44, {0x04, 0xE2});
    site.Set(45, {0x23, 0x28});
    site.Set(40, {0x08, 0x66});
  }

  void ShowSensorConf() {
    Open();
    site.ClearCalls();
    ShowTab("Sensor conf.");
  }

  // This page's host calls since the last ClearCalls.
  std::vector<std::string> Trace() {
    // The sheet records calls for other values in the same log; filtering by index keeps those out
    // of the expected order.
    static const std::set<int> own = {20, 32, 39, 40, 44, 45, 48};
    std::vector<std::string> list;
    for (const SiteCall& call : site.calls)
      if (own.contains(call.index)) list.push_back(call.ToString());
    return list;
  }
};

TEST_F(SensorConfTest, FirstDisplayReadsLiveValuesLightSensorThenSettings) {
  ShowSensorConf();
  // Value 20 is read here but not by the timer or the Read button, so the light sensor type is
  // fetched at first display only, until a Write reads it again.
  EXPECT_THAT(Trace(),
              ElementsAre("R44/31", "R45/31", "R40/31", "R20/31", "R48/32", "R39/32", "R32/32"));
  EXPECT_EQ(Text(Page::IDC_DEWPOINT), "12.5");
  EXPECT_EQ(Text(Page::IDC_HUMIDITY), "45.0");
  EXPECT_EQ(Text(Page::IDC_TEMPERATURE), "21.50");
  site.ClearCalls();
  // 0xFF38 is -200 as a signed 16-bit number, so the text must be -2.00.
  site.Set(40, {0xFF, 0x38});
  Wait(2000);
  EXPECT_THAT(Trace(), ElementsAre("R44/31", "R45/31", "R40/31"));
  EXPECT_EQ(Text(Page::IDC_TEMPERATURE), "-2.00");
  site.ClearCalls();
  Click(IDC_READ);
  EXPECT_THAT(Trace(), ElementsAre("R48/32", "R39/32", "R32/32"));
}

class SensorConfShownTest : public SensorConfTest,
                            public ::testing::WithParamInterface<ShownField> {};

TEST_P(SensorConfShownTest, NodeBytesToText) {
  const ShownField& c = GetParam();
  // Must come before the tab is shown, because the settings are read at first display.
  site.SetAt(c.index, c.offset, c.raw);
  ShowSensorConf();
  EXPECT_EQ(Text(c.control), c.text);
}

// CO2 range is unsigned, so 0xFFFF shows 65535. The other fields are signed: 0x9C40 is -25536,
// which divided by 200 gives -127.68 and shows -127.7. Offset and temperature fields divide by 100
// instead, except the humidity offset, where 0xFE70 is -400 and shows -2.0.
INSTANTIATE_TEST_SUITE_P(
    Fields, SensorConfShownTest,
    ::testing::Values(ShownField{48, 29, {0x07, 0xD0}, Page::IDC_CO2_RANGE, "2000"},
                      ShownField{48, 29, {0xFF, 0xFF}, Page::IDC_CO2_RANGE, "65535"},
                      ShownField{48, 19, {0x0F, 0xA0}, Page::IDC_HUMIDITY_MIN, "20.0"},
                      ShownField{48, 21, {0x9C, 0x40}, Page::IDC_HUMIDITY_MAX, "-127.7"},
                      ShownField{48, 21, {0x7F, 0xFE}, Page::IDC_HUMIDITY_MAX, "163.8"},
                      ShownField{39, 0, {0xFF, 0x6A}, Page::IDC_TEMPERATURE_OFFSET, "-1.5"},
                      ShownField{39, 0, {0x27, 0x10}, Page::IDC_TEMPERATURE_OFFSET, "100.0"},
                      ShownField{32, 0, {0xFE, 0x70}, Page::IDC_HUMIDITY_OFFSET, "-2.0"},
                      ShownField{44, 0, {0x04, 0xE2}, Page::IDC_DEWPOINT, "12.5"},
                      ShownField{45, 0, {0x80, 0x00}, Page::IDC_HUMIDITY, "-163.8"},
                      ShownField{40, 0, {0x27, 0x10}, Page::IDC_TEMPERATURE, "100.00"}));

class SensorConfTypedTest : public SensorConfTest,
                            public ::testing::WithParamInterface<TypedField> {};

// Only the field's own bytes change; the edit then shows what the node holds.
TEST_P(SensorConfTypedTest, TextToNodeBytes) {
  ShowSensorConf();
  ExpectTypedFieldWritten(GetParam());
}

// The result is cut, not rounded: 1.15 times 100 falls just short of 115 in binary floating point,
// so 114 (0x72) is stored and 1.1 shown. A humidity limit of 200 becomes 40000, which fits the 16
// bits but reads back as a negative number. Empty or non-numeric text stores 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, SensorConfTypedTest,
    ::testing::Values(TypedField{Page::IDC_CO2_RANGE, "2000", 48, 29, {0x07, 0xD0}, "2000"},
                      TypedField{Page::IDC_CO2_RANGE, "", 48, 29, {0x00, 0x00}, "0"},
                      TypedField{Page::IDC_HUMIDITY_MIN, "20", 48, 19, {0x0F, 0xA0}, "20.0"},
                      TypedField{Page::IDC_HUMIDITY_MAX, "200", 48, 21, {0x9C, 0x40}, "-127.7"},
                      TypedField{Page::IDC_TEMPERATURE_OFFSET, "-1.5", 39, 0, {0xFF, 0x6A}, "-1.5"},
                      TypedField{Page::IDC_TEMPERATURE_OFFSET, "1.15", 39, 0, {0x00, 0x72}, "1.1"},
                      TypedField{Page::IDC_HUMIDITY_OFFSET, "-2", 32, 0, {0xFE, 0x70}, "-2.0"},
                      TypedField{Page::IDC_HUMIDITY_OFFSET, "abc", 32, 0, {0x00, 0x00}, "0.0"}));

TEST_F(SensorConfTest, WriteReadsAndWritesEachValueThenReadsBack) {
  ShowSensorConf();
  site.ClearCalls();
  Click(IDC_WRITE);
  // Each write follows a read of the same value, so bytes the page does not own can be kept. The
  // closing reads cover the three settings only.
  EXPECT_THAT(Trace(), ElementsAre("R48/32", "W48/31", "R39/32", "W39/2", "R32/32", "W32/2",
                                   "R20/32", "W20/31", "R48/32", "R39/32", "R32/32"));
}

TEST_F(SensorConfTest, WriteWhoseFirstReadFailsStillWritesTheOthers) {
  ShowSensorConf();
  Type(Page::IDC_TEMPERATURE_OFFSET, "2");
  site.ClearCalls();
  // Only the first read of 48 fails, so the read-back at the end of the same Write succeeds.
  site.FailReads(48);
  Click(IDC_WRITE);
  EXPECT_THAT(Trace(), ElementsAre("R48/32!", "R39/32", "W39/2", "R32/32", "W32/2", "R20/32",
                                   "W20/31", "R48/32", "R39/32", "R32/32"));
  EXPECT_THAT(site.Writes(48), IsEmpty());
  // 2 in hundredths is 200, 0xC8.
  EXPECT_EQ(site.Value(39), (std::vector<BYTE>{0x00, 0xC8}));
  EXPECT_THAT(Messages(), IsEmpty());
}

struct LightSensor {
  BYTE atFirstDisplay;  // V20[17]
  bool first, second;   // radios checked
};

class SensorConfLightSensorTest : public SensorConfTest,
                                  public ::testing::WithParamInterface<LightSensor> {};

// The radios are set at first display, but nobody can change them: a Write sends the type bits
// as the node holds them at that moment.
TEST_P(SensorConfLightSensorTest, HiddenRadiosNeverOverwriteTheNode) {
  site.SetAt(20, 17, {GetParam().atFirstDisplay});
  ShowSensorConf();
  EXPECT_EQ(Driver().Checked(Page::IDC_LIGHT_SENSOR_1), GetParam().first);
  EXPECT_EQ(Driver().Checked(Page::IDC_LIGHT_SENSOR_2), GetParam().second);
  for (int id : {Page::IDC_LIGHT_SENSOR_1, Page::IDC_LIGHT_SENSOR_2}) {
    EXPECT_FALSE(Driver().Visible(id));
    // Asks the driver directly, since the click is expected to be refused and its result is what
    // counts.
    EXPECT_NE(Driver().Click(id), InputResult::Ok);
  }
  // The bytes differ from the one at first display, and 0x82 and 0x01 name different sensors. A
  // page that wrote its radios back would therefore alter at least one of them.
  for (BYTE meanwhile : {BYTE{0x82}, BYTE{0x01}, BYTE{0x7C}}) {
    site.SetAt(20, 17, {meanwhile});
    Click(IDC_WRITE);
    EXPECT_EQ(site.Value(20)[17], meanwhile);
  }
  // After three writes the rest of the block must still be the original record.
  std::vector<BYTE> expected = Record(0x10);
  expected[17] = 0x7C;
  EXPECT_EQ(site.Value(20), expected);
}

// Type 1 selects the first radio even with bit 0x80 set, as in 0x81; 3 and 0 select neither.
INSTANTIATE_TEST_SUITE_P(Cases, SensorConfLightSensorTest,
                         ::testing::Values(LightSensor{0x81, true, false},
                                           LightSensor{0x02, false, true},
                                           LightSensor{0x03, false, false},
                                           LightSensor{0x00, false, false}));

TEST_F(SensorConfTest, FailedLiveReadKeepsItsTextOthersRefresh) {
  ShowSensorConf();
  // Both values change to 0, so the old humidity text can remain only because its read failed,
  // while the dew point moves to 0.0.
  site.Set(44, {0x00, 0x00});
  site.Set(45, {0x00, 0x00});
  site.FailReads(45);
  Wait(2000);
  EXPECT_EQ(Text(Page::IDC_DEWPOINT), "0.0");
  EXPECT_EQ(Text(Page::IDC_HUMIDITY), "45.0");
}

}  // namespace

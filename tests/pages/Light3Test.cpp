/*
 * Tests the CPage3PropPage tab, which edits three two-byte fields of value 48 and two switch bits
 * of value 55, and displays the external lux from value 17. The radios are set at first display, a
 * timer polls value 17, and Read fetches value 48 alone. Write handles 48 and then 55, each by
 * reading, merging and writing, so that bytes and bits it does not own survive, and it ends by
 * reading 48 back.
 */
#include <gmock/gmock.h>

#include "support/PageChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Page = CPage3PropPage;

class Light3Test : public SheetFixture {
 protected:
  Light3Test() {
    site.Set(48, Record(0x80));
    site.Set(55, {0x00, 0x00});
    // The lux is in the first two bytes, high byte first: 0x03E8 is 1000.
    site.Set(17, {0x03, 0xE8, 0x00, 0x00, 0x00});
  }

  void ShowLight3() {
    Open();
    site.ClearCalls();
    ShowTab("Light 3");
  }
};

TEST_F(Light3Test, FirstDisplayReadsRadiosExternalLuxThenSettings) {
  ShowLight3();
  EXPECT_THAT(site.CallList(), ElementsAre("R55/2", "R17/5", "R48/31"));
  EXPECT_EQ(Text(Page::IDC_EXTERNAL_LUX), "1000");
  site.ClearCalls();
  Wait(2000);
  EXPECT_THAT(site.CallList(), ElementsAre("R17/5"));
  site.ClearCalls();
  Click(IDC_READ);
  EXPECT_THAT(site.CallList(), ElementsAre("R48/31"));
}

struct Shown {
  int offset;
  std::vector<BYTE> raw;
  int control;
  const char* text;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case would be printed as raw bytes.
void PrintTo(const Shown& c, std::ostream* os) {
  *os << "V48[" << c.offset << "] -> " << c.control;
}

class Light3ShownTest : public Light3Test, public ::testing::WithParamInterface<Shown> {};

TEST_P(Light3ShownTest, NodeBytesToText) {
  const Shown& c = GetParam();
  site.SetAt(48, c.offset, c.raw);
  ShowLight3();
  EXPECT_EQ(Text(c.control), c.text);
}

// Times are held in tenths and cut for display, so 125 shows as 12 and 65535 as 6553.
INSTANTIATE_TEST_SUITE_P(
    Fields, Light3ShownTest,
    ::testing::Values(Shown{3, {0x01, 0x2C}, Page::IDC_LUX_SETPOINT, "300"},
                      Shown{5, {0x00, 0x7D}, Page::IDC_TIME_OVER_LEVEL, "12"},
                      Shown{7, {0xFF, 0xFF}, Page::IDC_TIME_BELOW_LEVEL, "6553"}));

// HvacOverrideTest.cpp defines a different struct of this name; the unnamed namespaces keep the
// two apart if both are linked into one program.
struct Typed {
  int control;
  const char* text;
  int offset;
  std::vector<BYTE> stored;
  const char* shownAfter;
};
void PrintTo(const Typed& c, std::ostream* os) {
  *os << c.control << " \"" << c.text << "\"";
}

class Light3TypedTest : public Light3Test, public ::testing::WithParamInterface<Typed> {};

// The field's bytes as encoded, no other page's byte touched; the edit then shows what the node
// holds.
TEST_P(Light3TypedTest, TextToNodeBytes) {
  const Typed& c = GetParam();
  ShowLight3();
  Type(c.control, c.text);
  Click(IDC_WRITE);
  ASSERT_EQ(site.Writes(48).size(), 1u);
  const std::vector<BYTE> written = site.Writes(48)[0].bytes;
  EXPECT_EQ(std::vector<BYTE>(written.begin() + c.offset, written.begin() + c.offset + 2),
            c.stored);
  // Record(0x80) is what the constructor staged for value 48, so it serves as the state before the
  // write.
  ExpectOnlyOwnBytesChanged(48, owner::kLight3, Record(0x80), written);
  EXPECT_EQ(Text(c.control), c.shownAfter);
}

// 7000 scales to 70000 tenths, of which 16 bits keep 4464 (0x1170), shown as 446. In x1 the number
// does not come first, so the text counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, Light3TypedTest,
    ::testing::Values(Typed{Page::IDC_LUX_SETPOINT, "300", 3, {0x01, 0x2C}, "300"},
                      Typed{Page::IDC_TIME_OVER_LEVEL, "12.5", 5, {0x00, 0x7D}, "12"},
                      Typed{Page::IDC_TIME_BELOW_LEVEL, "7000", 7, {0x11, 0x70}, "446"},
                      Typed{Page::IDC_TIME_BELOW_LEVEL, "x1", 7, {0x00, 0x00}, "0"}));

TEST_F(Light3Test, WriteWithoutEditingDropsTheTenths) {
  site.SetAt(48, 5, {0x00, 125});
  ShowLight3();
  Click(IDC_WRITE);
  // Byte 6 is the low byte of the field at offset 5: 125 is shown as 12 and goes back as 12 * 10.
  EXPECT_THAT(site.Writes(48)[0].bytes[6], 120);
}

TEST_F(Light3Test, RadiosFromTheirBitsAtFirstDisplay) {
  site.Set(55, {0x02, 0x08});
  ShowLight3();
  EXPECT_TRUE(Driver().Checked(Page::IDC_PIR_YES));
  EXPECT_FALSE(Driver().Checked(Page::IDC_PIR_NO));
  EXPECT_TRUE(Driver().Checked(Page::IDC_EXTERNAL_ON));
  EXPECT_FALSE(Driver().Checked(Page::IDC_EXTERNAL_OFF));
}

TEST_F(Light3Test, RadiosStoreOnlyTheirOwnBits) {
  // 0xFD lacks only 0x02 and 0xF7 only 0x08. Any other bit that Write cleared would therefore show
  // in the results below.
  site.Set(55, {0xFD, 0xF7});  // both bits clear, every other bit set
  ShowLight3();
  ASSERT_TRUE(Driver().Checked(Page::IDC_PIR_NO));
  ASSERT_TRUE(Driver().Checked(Page::IDC_EXTERNAL_OFF));
  Click(Page::IDC_PIR_YES);
  Click(Page::IDC_EXTERNAL_ON);
  EXPECT_FALSE(Driver().Checked(Page::IDC_PIR_NO));
  EXPECT_FALSE(Driver().Checked(Page::IDC_EXTERNAL_OFF));
  Click(IDC_WRITE);
  EXPECT_THAT(site.Value(55), ElementsAre(0xFF, 0xFF));
  Click(Page::IDC_PIR_NO);
  Click(Page::IDC_EXTERNAL_OFF);
  Click(IDC_WRITE);
  EXPECT_THAT(site.Value(55), ElementsAre(0xFD, 0xF7));
}

TEST_F(Light3Test, WriteWhoseFirstReadFailsStillWritesTheSwitchWord) {
  // Used up by the first display, which leaves the radios unchecked. The read of value 55 inside
  // Write succeeds and supplies the bits to send back.
  site.FailReads(55);
  ShowLight3();
  EXPECT_FALSE(Driver().Checked(Page::IDC_PIR_YES) || Driver().Checked(Page::IDC_PIR_NO));
  site.ClearCalls();
  // Makes Write skip value 48; the read-back at the end is a second read and succeeds.
  site.FailReads(48);
  site.Set(55, {0x02, 0x08});
  Click(IDC_WRITE);
  EXPECT_THAT(site.CallList(), ElementsAre("R48/32!", "R55/32", "W55/2", "R48/31"));
  EXPECT_THAT(site.Value(55), ElementsAre(0x02, 0x08)) << "no radio checked: bits as read";
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(Light3Test, FailedExternalLuxReadKeepsTheLastText) {
  ShowLight3();
  site.Set(17, {0x00, 0x10, 0, 0, 0});
  site.FailReads(17);
  // This tick meets the staged failure and leaves the text alone; the next one reads 0x0010, which
  // is 16.
  Wait(2000);
  EXPECT_EQ(Text(Page::IDC_EXTERNAL_LUX), "1000");
  Wait(2000);
  EXPECT_EQ(Text(Page::IDC_EXTERNAL_LUX), "16");
}

}  // namespace

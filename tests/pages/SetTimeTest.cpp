/*
 * Checks the Set time / date tab, which shows the PC clock beside the node clock and sends the PC
 * time to the node. The node clock is read from value 16 at first display and then every second;
 * the send writes seven bytes to value 2 and reads nothing. Time is simulated: tests set the local
 * clock, let it run with Wait and compare fields, calls and bytes. Both directions use the same
 * layout, a big-endian 16-bit year followed by one byte each for month, day, hour, minutes and
 * seconds.
 */
#include <gmock/gmock.h>

#include <array>
#include <ctime>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "support/LayoutChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The clock is read from one value and set through another, so a send does not change what the
// next read of 16 returns here.
constexpr int kNodeClock = 16, kClockToSet = 2;
constexpr int kSend = 342;
// Year, month, day, hour, minutes, seconds.
constexpr std::array<int, 6> kPcFields = {341, 340, 339, 338, 337, 336};
// Same order as the PC fields, so one list of expected texts fits either row.
constexpr std::array<int, 6> kNodeFields = {334, 333, 332, 331, 330, 329};

// Takes the calendar year and a month from 1 to 12, and converts to the tm convention of years
// since 1900 and months from 0. The remaining members, such as the weekday, stay 0.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

class SetTimeTest : public SheetFixture {
 protected:
  SetTimeTest() {
    // 0x07D0 is 2000, so the node starts at 1 January 2000, midnight, well apart from the PC time
    // set below.
    site.Set(kNodeClock, {0x07, 0xD0, 0x01, 0x01, 0x00, 0x00, 0x00});
    Clock::Instance().SetLocalTime(LocalTime(2005, 4, 14, 9, 5, 7));
  }
  // Opens the sheet and shows the clock page, with the calls of opening forgotten.
  void ShowSetTime() {
    Open();
    site.ClearCalls();
    ShowTab("Set time / date");
  }
  std::vector<std::string> Fields(const std::array<int, 6>& ids) {
    std::vector<std::string> texts;
    for (int id : ids) texts.push_back(Text(id));
    return texts;
  }
};

// The PC's local time -> the PC fields -> the bytes the send writes.
struct PcCase {
  std::tm local;
  std::vector<std::string> shown;
  std::vector<BYTE> sent;
};

// GoogleTest finds this through the parameter's namespace and uses it to print the case. The year
// is enough, as it differs in each case.
void PrintTo(const PcCase& c, std::ostream* os) {
  *os << c.local.tm_year + 1900;
}

class SetTimePcClock : public SetTimeTest, public ::testing::WithParamInterface<PcCase> {};

TEST_P(SetTimePcClock, FieldsAndBytesSent) {
  // Replaces the fixture's time before the sheet opens, so the first display already shows it.
  Clock::Instance().SetLocalTime(GetParam().local);
  ShowSetTime();
  EXPECT_EQ(Fields(kPcFields), GetParam().shown);
  site.ClearCalls();
  Click(kSend);
  EXPECT_THAT(site.CallList(), ElementsAre("W2/7")) << "a command: nothing is read first";
  EXPECT_EQ(site.Value(kClockToSet), GetParam().sent);
}

// The year goes out as two bytes: 2005 is 0x07D5 and 2099 is 0x0833. Month and day are sent
// counting from 1, so 14 April is 0x04, 0x0E.
INSTANTIATE_TEST_SUITE_P(
    Dates, SetTimePcClock,
    ::testing::Values(PcCase{LocalTime(2005, 4, 14, 9, 5, 7),
                             {"2005", "4", "14", "9", "5", "7"},
                             {0x07, 0xD5, 0x04, 0x0E, 0x09, 0x05, 0x07}},
                      PcCase{LocalTime(2099, 12, 31, 23, 59, 59),
                             {"2099", "12", "31", "23", "59", "59"},
                             {0x08, 0x33, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}},
                      // The two-digit year plus 2000 would show and send 2000 here.
                      PcCase{LocalTime(2100, 1, 1, 0, 0, 0),
                             {"2100", "1", "1", "0", "0", "0"},
                             {0x08, 0x34, 0x01, 0x01, 0x00, 0x00, 0x00}},
                      PcCase{LocalTime(1999, 10, 9, 20, 30, 40),
                             {"1999", "10", "9", "20", "30", "40"},
                             {0x07, 0xCF, 0x0A, 0x09, 0x14, 0x1E, 0x28}}));

// Node clock bytes -> the node fields.
struct NodeCase {
  std::vector<BYTE> bytes;
  std::vector<std::string> shown;
};

void PrintTo(const NodeCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.bytes);
}

class SetTimeNodeClock : public SetTimeTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(SetTimeNodeClock, Shown) {
  site.Set(kNodeClock, GetParam().bytes);
  ShowSetTime();
  EXPECT_EQ(Fields(kNodeFields), GetParam().shown);
}

// The year is unsigned, so 0xFFFF shows 65535, but the single bytes are signed: 0x80 shows -128
// and 0xFF shows -1. Values outside the calendar are shown as they come.
INSTANTIATE_TEST_SUITE_P(Bytes, SetTimeNodeClock,
                         ::testing::Values(NodeCase{{0x07, 0xD5, 0x04, 0x0E, 0x09, 0x05, 0x07},
                                                    {"2005", "4", "14", "9", "5", "7"}},
                                           NodeCase{{0x07, 0xD5, 0x04, 0x0E, 0x09, 0x05, 0xFF},
                                                    {"2005", "4", "14", "9", "5", "-1"}},
                                           NodeCase{{0xFF, 0xFF, 0x7F, 0x80, 0x81, 0x00, 0x01},
                                                    {"65535", "127", "-128", "-127", "0", "1"}}));

TEST_F(SetTimeTest, FirstDisplayReadsTheNodeClockOnlyThenFollowsItEverySecond) {
  ShowSetTime();
  EXPECT_THAT(site.CallList(), ElementsAre("R16/32"));
  EXPECT_EQ(Fields(kNodeFields), (std::vector<std::string>{"2000", "1", "1", "0", "0", "0"}));

  site.Set(kNodeClock, {0x07, 0xD5, 0x04, 0x0E, 0x09, 0x05, 0x07});
  // One millisecond short of the tick the old year must still stand; the next millisecond brings
  // the new one.
  Wait(999);
  EXPECT_EQ(Text(334), "2000");
  Wait(1);
  EXPECT_EQ(Fields(kNodeFields), (std::vector<std::string>{"2005", "4", "14", "9", "5", "7"}));
  EXPECT_EQ(Text(336), "8") << "the PC fields move on each tick too";

  // Behind another tab both clocks go on; showing the tab again reads nothing.
  ShowTab("Node information");
  site.SetAt(kNodeClock, 6, {0x0A});
  // Leaves only the three ticks that pass behind the other tab in the trace, so a read on showing
  // the page again would appear as a fourth.
  site.ClearCalls();
  Wait(3000);
  ShowTab("Set time / date");
  EXPECT_THAT(site.CallList(), ElementsAre("R16/32", "R16/32", "R16/32"));
  EXPECT_EQ(Text(329), "10");
  // The PC clock started at second 7 and has run for one second and then three.
  EXPECT_EQ(Text(336), "11");
}

TEST_F(SetTimeTest, FailedReadLeavesTheNodeFieldsUntilTheNextTick) {
  // Fails one read only, here the one at first display, so the fields stay empty until the tick a
  // second later fills them.
  site.FailReads(kNodeClock);
  ShowSetTime();
  EXPECT_EQ(Fields(kNodeFields), std::vector<std::string>(6, ""));
  EXPECT_EQ(Text(341), "2005") << "the PC fields do not depend on the node";
  Wait(1000);
  EXPECT_EQ(Text(334), "2000");
  site.FailReads(kNodeClock);
  // The node already holds 2005 when the next tick fails, so the year must stay 2000 for that
  // second and change on the one after.
  site.SetAt(kNodeClock, 0, {0x07, 0xD5});
  Wait(1000);
  EXPECT_EQ(Text(334), "2000");
  Wait(1000);
  EXPECT_EQ(Text(334), "2005");
}

TEST_F(SetTimeTest, SendUsesThePcFieldsAsLastShown) {
  ShowSetTime();
  // Moves the clock without a tick. The bytes sent must still say 2005, which shows that they come
  // from the fields and not from the clock.
  Clock::Instance().SetLocalTime(LocalTime(2010, 6, 1, 12, 0, 0));  // no tick yet
  Click(kSend);
  EXPECT_EQ(site.Value(kClockToSet), (std::vector<BYTE>{0x07, 0xD5, 0x04, 0x0E, 0x09, 0x05, 0x07}));
  EXPECT_EQ(Text(334), "2000") << "the send refreshes nothing";
}

TEST_F(SetTimeTest, WithoutWriterTheSendDoesNothing) {
  // Set before the sheet opens; the send must then end without a call and without a message.
  site.offersWriter = false;
  ShowSetTime();
  site.ClearCalls();
  Click(kSend);
  EXPECT_THAT(site.calls, IsEmpty());
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(SetTimeTest, ControlsOfTheTemplate) {
  ExpectTidyLayout(kDialog217);
  ShowSetTime();
  const Window* page = Driver().FrontPage();
  std::vector<std::string> groups;
  for (const auto& c : page->children)
    if (c->kind == ControlKind::GroupBox) groups.push_back(c->text);
  ASSERT_THAT(groups, ElementsAre("Current time on PC", "Current time in NODE"));
  // Finds a control's group by position: the first box whose top lies above the control's top edge
  // and whose bottom lies below it. Only the vertical position counts. A control in no box gives
  // an empty string, which fails the comparison.
  auto groupOf = [&](int id) {
    const DialogRect r = page->Child(id)->rect;
    for (const auto& c : page->children)
      if (c->kind == ControlKind::GroupBox && r.y > c->rect.y && r.y < c->rect.y + c->rect.cy)
        return c->text;
    return std::string();
  };
  // Starts below any valid position, so the first field passes and each later one must lie
  // strictly further right.
  int lastX = -1;
  for (int id : kPcFields) {
    EXPECT_EQ(Driver().Type(id, "1"), InputResult::ReadOnly) << id;
    EXPECT_EQ(groupOf(id), "Current time on PC") << id;
    EXPECT_GT(page->Child(id)->rect.x, lastX) << "left to right from the year to the seconds";
    lastX = page->Child(id)->rect.x;
  }
  for (int id : kNodeFields) {
    EXPECT_EQ(Driver().Type(id, "1"), InputResult::ReadOnly) << id;
    EXPECT_EQ(groupOf(id), "Current time in NODE") << id;
  }
  EXPECT_EQ(page->Child(kSend)->text, "Send current PC time to node");
  EXPECT_EQ(groupOf(kSend), "Current time on PC");
}

}  // namespace

/*
 * Drives the "Calender" tab through simulated clicks, typing and waiting, and checks the texts
 * shown, the calls that reach the node and the message boxes. Value 19 holds the schedule, one
 * quarter-hour count for each time edit, and value 18 decides the holiday line. A test sets up the
 * node values first, then shows the tab, acts on it and compares. The site records its calls as
 * they happen, so a test clears the record just before the step it wants to see alone.
 */
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "pages/ScheduleTime.h"
#include "support/LayoutChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// The call record names values by number: W19/31 is a write of 31 bytes to value 19. Reads carry
// 32 even for value 18, which holds one byte here, so their number is not the length of the value.
constexpr int kHoliday = 18, kSchedule = 19;
constexpr int kReset = 324, kDefault = 323, kWrite = 204, kRead = 203, kHolidayLine = 376;
constexpr int kMondayStart1 = 325, kMondayStop1 = 361;
constexpr const char* kRefused = "StartStop error(s), no changes to network";

// The edit of each byte of value 19, from byte 1: Sunday to Saturday Stop 1, Start 1, Stop 2,
// Start 2, then the holiday's Stop 1 and Start 1.
constexpr int kEditOfByte[31] = {
    0,   367, 359, 383, 375, 361, 325, 377, 369, 362, 354, 378, 370, 363, 355, 379,
    371, 364, 356, 380, 372, 365, 357, 381, 373, 366, 358, 382, 374, 368, 360,
};

// The constructor runs before each test body, so a test can replace the zero schedule or the
// inactive holiday before it calls ShowCalender. A change made after that stays unseen until the
// page reads the value again.
class CalenderTest : public SheetFixture {
 protected:
  CalenderTest() {
    site.Set(kSchedule, std::vector<BYTE>(31, 0));
    site.Set(kHoliday, {0});
  }
  // Opens the sheet and shows the calendar, with the calls of opening forgotten.
  void ShowCalender() {
    Open();
    // This has to come before ShowTab: the page does its first reads when the tab is shown, and
    // FirstDisplayReadTimerAndWriteCalls checks them.
    site.ClearCalls();
    ShowTab("Calender");
  }
  // The texts are in byte order, so entry 0 belongs to byte 1. Byte 0 has no edit and is left out.
  std::vector<std::string> Shown() {
    std::vector<std::string> texts;
    for (int b = 1; b <= 30; ++b) texts.push_back(Text(kEditOfByte[b]));
    return texts;
  }
  // Gives the bytes of the latest write to value 19. An empty result means that there was no
  // write, so a caller that indexes it relies on one having happened.
  std::vector<BYTE> Written() {
    const auto writes = site.Writes(kSchedule);
    return writes.empty() ? std::vector<BYTE>{} : writes.back().bytes;
  }
};

// Typed text -> count -> byte written -> text shown after the write's re-read.
struct TypedCase {
  const char* text;
  // The count is four times the hours and must fit an int: 500000000 gives 2000000000 and has a
  // count, though one far out of range, while 536870912 gives 2147483648, one more than an int
  // holds.
  std::optional<int> count;  // none: no count at all, refused like any count out of range
  const char* shownAfter;    // nullptr: refused
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TypedCase. It puts the typed text in the test output in place of a raw dump of the struct.
void PrintTo(const TypedCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class CalenderTypedTime : public CalenderTest, public ::testing::WithParamInterface<TypedCase> {};

// Checks the conversion by itself first and then through the page. A case with a shownAfter text
// must also have a count, because the accepted branch dereferences it.
TEST_P(CalenderTypedTime, CountsRangeTestAndByteWritten) {
  const TypedCase& c = GetParam();
  EXPECT_EQ(ScheduleCountFromText(c.text), c.count);

  ShowCalender();
  Click(kReset);
  Type(kMondayStop1, c.text);  // every start is 0, so only the range test can refuse it
  site.ClearCalls();
  Click(kWrite);
  if (c.shownAfter) {
    std::vector<BYTE> expected(31, 0);
    // Byte 5 is Monday Stop 1. For 8.30 it becomes 34: 8 hours of 4 quarters, plus 2 quarters.
    expected[5] = static_cast<BYTE>(*c.count);
    EXPECT_THAT(site.CallList(), ElementsAre("W19/31", "R19/32"));
    EXPECT_EQ(Written(), expected);
    // The text now comes from the byte read back and not from the typing: 8.20 is stored as 33 and
    // returns as 8.15.
    EXPECT_EQ(Text(kMondayStop1), c.shownAfter);
    EXPECT_THAT(Messages(), IsEmpty());
  } else {
    // A refusal comes before any host call, so there is no re-read either, which would replace the
    // user's entry.
    EXPECT_THAT(site.calls, IsEmpty());
    EXPECT_EQ(Text(kMondayStop1), c.text) << "the entry stays for the user to mend";
    const auto messages = Messages();
    // ASSERT ends the test here when the number is wrong, because messages[0] might not exist.
    ASSERT_THAT(messages, SizeIs(1));
    EXPECT_EQ(messages[0].text, kRefused);
    EXPECT_EQ(messages[0].type, static_cast<UINT>(MB_OK));
  }
}

// A single digit after the point means tens of minutes, so 8.5 is 8.50 and gives 35, shown as
// 8.45. One minute short of a quarter already counts as that quarter: 8.14 gives 33 and 8.59 gives
// 36, but 8.13 stays at 32. The highest count accepted is 99, which is 24.45; 24.59 reaches 100
// and is refused. Empty text and plain words count as 0.
INSTANTIATE_TEST_SUITE_P(
    ConversionTable, CalenderTypedTime,
    ::testing::Values(
        TypedCase{"8", 32, "8.00"}, TypedCase{"8.30", 34, "8.30"}, TypedCase{"8.3", 34, "8.30"},
        TypedCase{"8.15", 33, "8.15"}, TypedCase{"8.20", 33, "8.15"}, TypedCase{"8.45", 35, "8.45"},
        TypedCase{"8.5", 35, "8.45"}, TypedCase{"8.13", 32, "8.00"}, TypedCase{"8.14", 33, "8.15"},
        TypedCase{"8.29", 33, "8.15"}, TypedCase{"8.44", 35, "8.45"}, TypedCase{"8.59", 36, "9.00"},
        TypedCase{"8.60", 36, "9.00"}, TypedCase{"0.14", 1, "0.15"}, TypedCase{"12", 48, "12.00"},
        TypedCase{"16", 64, "16.00"}, TypedCase{"23.59", 96, "24.00"}, TypedCase{"24", 96, "24.00"},
        TypedCase{"24.45", 99, "24.45"}, TypedCase{"24.59", 100, nullptr},
        TypedCase{"25", 100, nullptr}, TypedCase{"-1", -3, nullptr}, TypedCase{"70", 280, nullptr},
        TypedCase{"", 0, "0.00"}, TypedCase{"no number", 0, "0.00"}));

// A count cut to a byte before the range test would let these through (280 is 24 as a byte);
// numbers without an int count must be refused, not converted.
INSTANTIATE_TEST_SUITE_P(BeyondTheTable, CalenderTypedTime,
                         ::testing::Values(TypedCase{"8:30", 32, "8.00"},
                                           TypedCase{"70.15", 281, nullptr},
                                           TypedCase{"64", 256, nullptr},
                                           TypedCase{"500000000", 2000000000, nullptr},
                                           TypedCase{"536870912", std::nullopt, nullptr},
                                           TypedCase{"1e300", std::nullopt, nullptr},
                                           TypedCase{"-1e300", std::nullopt, nullptr},
                                           TypedCase{"1e999", std::nullopt, nullptr},
                                           TypedCase{"nan", std::nullopt, nullptr},
                                           TypedCase{"inf", std::nullopt, nullptr},
                                           TypedCase{"-inf", std::nullopt, nullptr}));

// Node byte -> text shown; Write without editing sends it back unless it is out of range.
struct NodeByteCase {
  BYTE byte;
  const char* shown;
};

void PrintTo(const NodeByteCase& c, std::ostream* os) {
  *os << "byte " << int{c.byte};
}

class CalenderNodeByte : public CalenderTest, public ::testing::WithParamInterface<NodeByteCase> {};

// A byte beyond the range is still displayed, 127 as 31.45 (31 hours and 3 quarters), but Write
// then refuses the schedule. The cases hold both sides of the limit, 99 and 100.
TEST_P(CalenderNodeByte, ShownAndWrittenBackUnchanged) {
  const NodeByteCase& c = GetParam();
  site.SetAt(kSchedule, 5, {c.byte});  // Monday Stop 1; every start is 0
  ShowCalender();
  EXPECT_EQ(Text(kMondayStop1), c.shown);
  Click(kWrite);
  if (c.byte <= 99) {
    EXPECT_EQ(Written(), site.Value(kSchedule));
    EXPECT_EQ(Written()[5], c.byte);
  } else {
    EXPECT_THAT(site.Writes(kSchedule), IsEmpty());
    EXPECT_THAT(Messages(), SizeIs(1));
  }
}

INSTANTIATE_TEST_SUITE_P(Bytes, CalenderNodeByte,
                         ::testing::Values(NodeByteCase{0, "0.00"}, NodeByteCase{1, "0.15"},
                                           NodeByteCase{33, "8.15"}, NodeByteCase{34, "8.30"},
                                           NodeByteCase{35, "8.45"}, NodeByteCase{36, "9.00"},
                                           NodeByteCase{64, "16.00"}, NodeByteCase{96, "24.00"},
                                           NodeByteCase{97, "24.15"}, NodeByteCase{98, "24.30"},
                                           NodeByteCase{99, "24.45"}, NodeByteCase{100, "25.00"},
                                           NodeByteCase{127, "31.45"}));

TEST_F(CalenderTest, EveryByteHasItsOwnEditAndByteZeroIsWrittenAsZero) {
  std::vector<BYTE> node(31);
  node[0] = 0xAB;
  // Gives 96 down to 9, thirty different values inside the accepted range, so two swapped edits
  // would show. A stop lies one byte before its start and is 3 higher: Monday has 84 and 81.
  for (int b = 1; b <= 30; ++b) node[b] = static_cast<BYTE>(99 - 3 * b);  // each stop > its start
  site.Set(kSchedule, node);
  ShowCalender();
  for (int b = 1; b <= 30; ++b)
    EXPECT_EQ(Text(kEditOfByte[b]), ScheduleTextFromByte(node[b])) << "byte " << b;
  Click(kWrite);
  // Byte 0 has no edit that could carry 0xAB through, so it goes out as 0 while the other bytes
  // return unchanged.
  node[0] = 0;
  EXPECT_EQ(Written(), node);
}

TEST_F(CalenderTest, FirstDisplayReadTimerAndWriteCalls) {
  ShowCalender();
  EXPECT_THAT(site.CallList(), ElementsAre("R18/32", "R19/32"));
  site.ClearCalls();
  // Two seconds are one timer tick, which reads value 18 alone. The Read button then fetches value
  // 19 alone, so the four calls below can be told apart by their source.
  Wait(2000);
  Click(kRead);
  Click(kWrite);
  EXPECT_THAT(site.CallList(), ElementsAre("R18/32", "R19/32", "W19/31", "R19/32"));
}

TEST_F(CalenderTest, DefaultThenWriteSendsAWorkingWeek) {
  ShowCalender();
  Click(kDefault);
  EXPECT_THAT(site.Writes(kSchedule), IsEmpty()) << "Default only fills the edits";
  // Default puts in plain hours. The form with minutes, 8.00, appears after Write, when the edits
  // are filled from the bytes read back.
  EXPECT_EQ(Text(kMondayStart1), "8");
  EXPECT_EQ(Text(kMondayStop1), "16");
  EXPECT_EQ(Text(kHolidayLine), "Holiday is not active");
  Click(kWrite);
  std::vector<BYTE> expected(31, 0);
  for (int day = 1; day <= 5; ++day) {  // Monday to Friday: Stop 1 16.00, Start 1 8.00
    // Days count from Sunday as 0, so Monday uses bytes 5 and 6 and Friday 21 and 22. 16 hours are
    // 64 quarters and 8 hours are 32.
    expected[1 + 4 * day] = 64;
    expected[2 + 4 * day] = 32;
  }
  EXPECT_EQ(Written(), expected);
  EXPECT_EQ(Text(kMondayStart1), "8.00");
}

TEST_F(CalenderTest, ResetButtonAndResetNotificationClearTheSchedule) {
  std::vector<BYTE> node(31, 0);
  for (int b = 1; b <= 30; ++b) node[b] = static_cast<BYTE>(99 - 3 * b);
  site.Set(kSchedule, node);
  site.Set(kHoliday, {1});
  ShowCalender();
  site.ClearCalls();

  Click(kReset);
  EXPECT_EQ(Shown(), std::vector<std::string>(30, "0"));
  EXPECT_EQ(Text(kHolidayLine), "Holiday is active");
  EXPECT_THAT(site.calls, IsEmpty());

  // Read fills the edits from the node again; without it they would still be 0 and OnReset would
  // have nothing to clear.
  Click(kRead);
  Driver().Sheet().GetActivePage()->OnReset();  // what the sheet's Cancel sends
  EXPECT_EQ(Shown(), std::vector<std::string>(30, "0"));

  // Both ways of resetting change the edits alone. The node keeps its schedule until Write sends
  // the zeros.
  Click(kWrite);
  EXPECT_EQ(Written(), std::vector<BYTE>(31, 0));
}

// Edits typed after Reset -> whether the order test lets the schedule through.
struct OrderCase {
  // Becomes part of the test's name through the lambda below, so it must be unique and made of
  // letters, digits or underscores.
  const char* name;
  std::vector<std::pair<int, const char*>> typed;
  bool accepted;
};

class CalenderOrder : public CalenderTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(CalenderOrder, OneMessageAndNothingWrittenWhenRefused) {
  ShowCalender();
  Click(kReset);
  for (const auto& [id, text] : GetParam().typed) Type(id, text);
  Click(kWrite);
  EXPECT_THAT(site.Writes(kSchedule), SizeIs(GetParam().accepted ? 1 : 0));
  EXPECT_THAT(Messages(), SizeIs(GetParam().accepted ? 0 : 1));
  if (!GetParam().accepted) {
    for (const auto& [id, text] : GetParam().typed) EXPECT_EQ(Text(id), text);
  }
}

// A period is checked against its own start alone: stop may equal start, and the second period may
// lie before the first or overlap it. Edits not typed hold 0 from Reset, so Sunday Start 2 at 1 is
// refused against a stop of 0. The holiday case compares 9.45 with 10, counts 39 and 40. The last
// case has three faults, two wrong orders and 25 out of range, and still gives one message.
INSTANTIATE_TEST_SUITE_P(
    Periods, CalenderOrder,
    ::testing::Values(
        OrderCase{"StopBeforeStart", {{361, "7"}, {325, "8"}}, false},
        OrderCase{"EmptyPeriod", {{361, "12"}, {325, "12"}}, true},
        OrderCase{"SecondPeriodFirst", {{325, "8"}, {361, "16"}, {369, "6"}, {377, "7"}}, true},
        OrderCase{"OverlappingPeriods", {{325, "8"}, {361, "16"}, {369, "9"}, {377, "10"}}, true},
        OrderCase{"HolidayStopBeforeStart", {{360, "10"}, {368, "9.45"}}, false},
        OrderCase{"SundayStop2BeforeStart2", {{375, "1"}}, false},
        OrderCase{"ManyFaultsOneMessage",
                  {{361, "7"}, {325, "8"}, {362, "25"}, {368, "abc"}, {360, "1"}},
                  false}),
    [](const auto& info) { return info.param.name; });

TEST_F(CalenderTest, HolidayLineFollowsValue18EveryTwoSecondsAlsoBehindAndNotOnRead) {
  ShowCalender();
  EXPECT_EQ(Text(kHolidayLine), "Holiday is not active");
  site.Set(kHoliday, {1});
  Click(kRead);
  // Together with the Wait(1) below this reaches the two-second tick exactly, which shows that
  // Read did not touch the line and that the timer did.
  Wait(1999);
  EXPECT_EQ(Text(kHolidayLine), "Holiday is not active");
  Wait(1);
  EXPECT_EQ(Text(kHolidayLine), "Holiday is active");

  ShowTab("Node information");
  site.Set(kHoliday, {0});
  // Cleared after the change of tab, so that what the other page reads at its first display is not
  // counted. The two calls left are the ticks at two and four seconds.
  site.ClearCalls();
  Wait(4000);
  EXPECT_THAT(site.CallList(), ElementsAre("R18/32", "R18/32"));
  ShowTab("Calender");
  EXPECT_EQ(Text(kHolidayLine), "Holiday is not active");

  // Any byte other than 0 seems a likely flag, but the cases shown are 1 and 0xFF; both give the
  // active text.
  site.Set(kHoliday, {0xFF});
  Wait(2000);
  EXPECT_EQ(Text(kHolidayLine), "Holiday is active");
  site.FailReads(kHoliday);
  // The node now says 0, so the line would change if the failed read were used in any way.
  site.Set(kHoliday, {0});
  Wait(2000);
  EXPECT_EQ(Text(kHolidayLine), "Holiday is active") << "a failed read leaves the line";
}

TEST_F(CalenderTest, FailedReadsLeaveTheEdits) {
  site.FailReads(kSchedule);
  ShowCalender();
  EXPECT_EQ(Shown(), std::vector<std::string>(30, ""));
  EXPECT_EQ(Text(kHolidayLine), "Holiday is not active");

  // The re-read after a write fails: the user's entries stay as typed.
  Type(kMondayStop1, "8.5");
  // A failure set on the site is used up by one read, and the first display took the earlier one.
  // The edits not typed are still empty and count as 0, so the order test passes.
  site.FailReads(kSchedule);
  Click(kWrite);
  EXPECT_EQ(Written()[5], 35);
  EXPECT_EQ(Text(kMondayStop1), "8.5");

  // The write fails: the re-read shows what the node still holds.
  Type(kMondayStop1, "12");
  // The node still holds 35 from the write before, which the re-read shows as 8.45 in place of the
  // typed 12.
  site.FailWrites(kSchedule);
  Click(kWrite);
  EXPECT_EQ(Text(kMondayStop1), "8.45");
}

TEST_F(CalenderTest, WithoutReaderOrWriterNothingHappens) {
  site.offersReader = false;
  ShowCalender();
  EXPECT_THAT(site.calls, IsEmpty());
  EXPECT_EQ(Text(kHolidayLine), "");
  // The sheet is closed so that the next ShowCalender opens a new one under the changed offers.
  Close();

  site.offersReader = true;
  site.offersWriter = false;
  ShowCalender();
  site.ClearCalls();
  Type(kMondayStop1, "99");  // refused if it were checked: nothing at all is done
  Click(kWrite);
  EXPECT_THAT(site.calls, IsEmpty());
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(CalenderTest, ControlsOfTheTemplate) {
  ExpectTidyLayout(kDialog216);
  ShowCalender();
  for (int b = 1; b <= 30; ++b) EXPECT_EQ(Driver().Type(kEditOfByte[b], "1"), InputResult::Ok);
  EXPECT_EQ(Driver().Type(kHolidayLine, "x"), InputResult::ReadOnly);
  const Window* page = Driver().FrontPage();
  // Buttons in a column at the right, top to bottom Reset, Default, Write, Read.
  int lastY = -1;
  for (int id : {kReset, kDefault, kWrite, kRead}) {
    const Window* b = page->Child(id);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, ControlKind::PushButton);
    EXPECT_GT(b->rect.y, lastY);
    // The left edge of a button must lie beyond the right edge of the holiday line, which is its x
    // plus its width.
    EXPECT_GT(b->rect.x, page->Child(kHolidayLine)->rect.x + page->Child(kHolidayLine)->rect.cx);
    lastY = b->rect.y;
  }
  EXPECT_EQ(page->Child(kReset)->text, "Reset");
  EXPECT_EQ(page->Child(kDefault)->text, "Default");
  std::vector<std::string> labels;
  for (const auto& c : page->children)
    if (c->kind == ControlKind::Static) labels.push_back(c->text);
  EXPECT_THAT(labels, ::testing::UnorderedElementsAre("Start 1", "Stop 1", "Start 2", "Stop 2",
                                                      "Monday", "Tuesday", "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday", "Holiday"));
}

}  // namespace

/*
 * Tests the tab that shows the running hours of three lights and resets one of them in a timed
 * sequence. Write stores the initial value in V48[11] and V48[12], waits 3 seconds, puts the
 * light's command into V20[14], waits 17 more and sets that byte back to 0. PressWrite clicks the
 * button and returns the calls and waits in order, while onSleep lets a test look at the page or
 * change the node during a wait.
 */
#include <gmock/gmock.h>

#include <functional>

#include "clock/Clock.h"
#include "support/PageChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Page = CPage5PropPage;

class RunningHoursTest : public SheetFixture {
 protected:
  RunningHoursTest() {
    std::vector<BYTE> hours(27);
    // Each light has two bytes, high byte first: 0x000A is 10, 0x0100 is 256, and 0xFFFF is 65535,
    // the largest count they can hold.
    hours[21] = 0x00, hours[22] = 0x0A;
    hours[23] = 0x01, hours[24] = 0x00;
    hours[25] = 0xFF, hours[26] = 0xFF;
    site.Set(46, hours);
    site.Set(48, Record(0x80));
    site.Set(20, Record(0x10));
    // The host calls and the waits, in one list: "Sleep 3000" stands where the handler slept.
    Clock::Instance().SetSleepHook([this](std::int64_t ms) {
      sleeps.push_back({site.calls.size(), ms});
      if (onSleep) onSleep(ms);
    });
  }
  // The hook refers to this fixture, so it must not stay in the shared clock after the fixture is
  // gone.
  ~RunningHoursTest() override { Clock::Instance().SetSleepHook(nullptr); }

  void ShowRunningHours() {
    Open();
    site.ClearCalls();
    ShowTab("Running hours");
  }

  // The calls of the Write click up to its end, the waits in their places.
  std::vector<std::string> PressWrite() {
    site.ClearCalls();
    // Positions in sleeps count from the last ClearCalls, so both lists are emptied together; an
    // older entry would land in the wrong place.
    sleeps.clear();
    const std::int64_t start = Clock::Instance().NowMs();
    {
      // Click runs the page until idle, so a live refresh follows the handler; leave it out.
      Click(IDC_WRITE);
    }
    elapsedMs = Clock::Instance().NowMs() - start;
    std::vector<std::string> list;
    const std::vector<std::string> calls = site.CallList();
    std::size_t next = 0;
    for (std::size_t i = 0; i <= calls.size(); ++i) {
      // Two waits can follow the same call: with no light selected, 3000 and 17000 stand directly
      // one after the other.
      while (next < sleeps.size() && sleeps[next].afterCalls == i)
        list.push_back("Sleep " + std::to_string(sleeps[next++].ms));
      if (i < calls.size()) list.push_back(calls[i]);
    }
    // One refresh is dropped, and only at the end, so a live read in the middle of the sequence
    // would still show in the list.
    if (!list.empty() && list.back() == "R46/32") list.pop_back();
    return list;
  }

  struct Slept {
    std::size_t afterCalls;
    std::int64_t ms;
  };
  std::vector<Slept> sleeps;
  std::function<void(std::int64_t)> onSleep;
  std::int64_t elapsedMs = 0;
};

TEST_F(RunningHoursTest, FirstDisplayShowsHoursAndInitialValueZero) {
  ShowRunningHours();
  EXPECT_THAT(site.CallList(), ElementsAre("R46/32"));
  EXPECT_EQ(Text(Page::IDC_HOURS_LIGHT1), "10");
  EXPECT_EQ(Text(Page::IDC_HOURS_LIGHT2), "256");
  EXPECT_EQ(Text(Page::IDC_HOURS_LIGHT3), "65535");
  EXPECT_EQ(Text(Page::IDC_INITIAL_VALUE), "0");
  for (int id : {Page::IDC_RESET_LIGHT1, Page::IDC_RESET_LIGHT2, Page::IDC_RESET_LIGHT3})
    EXPECT_FALSE(Driver().Checked(id));
  EXPECT_EQ(Driver().Control(IDC_READ), nullptr);
  site.ClearCalls();
  site.SetAt(46, 21, {0x00, 0x00});
  Wait(2000);
  EXPECT_THAT(site.CallList(), ElementsAre("R46/32"));
  EXPECT_EQ(Text(Page::IDC_HOURS_LIGHT1), "0");
}

TEST_F(RunningHoursTest, RadiosAreExclusive) {
  ShowRunningHours();
  Click(Page::IDC_RESET_LIGHT1);
  Click(Page::IDC_RESET_LIGHT3);
  EXPECT_FALSE(Driver().Checked(Page::IDC_RESET_LIGHT1));
  EXPECT_FALSE(Driver().Checked(Page::IDC_RESET_LIGHT2));
  EXPECT_TRUE(Driver().Checked(Page::IDC_RESET_LIGHT3));
}

TEST_F(RunningHoursTest, ResetOfLight2CommandsThenWithdrawsWithTheTiming) {
  ShowRunningHours();
  Click(Page::IDC_RESET_LIGHT2);
  std::vector<bool> enabledWhileWaiting;
  // Runs in both waits, so the four controls are looked at twice. The first time is before value
  // 20 is read, so both writes to it carry 0x77 in byte 0.
  onSleep = [&](std::int64_t) {
    for (int id : {Page::IDC_INITIAL_VALUE, Page::IDC_RESET_LIGHT1, Page::IDC_RESET_LIGHT2,
                   Page::IDC_RESET_LIGHT3})
      enabledWhileWaiting.push_back(Driver().Enabled(id));
    site.SetAt(20, 0, {0x77});  // the node moves on meanwhile
  };
  EXPECT_THAT(PressWrite(), ElementsAre("R48/32", "W48/31", "Sleep 3000", "R20/32", "W20/31",
                                        "Sleep 17000", "R20/32", "W20/31"));
  EXPECT_EQ(elapsedMs, 20000);
  EXPECT_THAT(enabledWhileWaiting, ::testing::Each(false));

  const auto writes = site.Writes(20);
  ASSERT_EQ(writes.size(), 2u);
  // Byte 14 is 12 to reset light 2 and 0 to withdraw the command; the rest goes back as read.
  EXPECT_EQ(writes[0].bytes, WithByte(WithByte(Record(0x10), 0, 0x77), 14, 12));
  EXPECT_EQ(writes[1].bytes, WithByte(WithByte(Record(0x10), 0, 0x77), 14, 0))
      << "withdrawn from a fresh read";
  EXPECT_EQ(site.Writes(48)[0].bytes, WithByte(WithByte(Record(0x80), 11, 0), 12, 0));

  // With the selection cleared, another Write sends no command until a light is chosen again.
  for (int id : {Page::IDC_RESET_LIGHT1, Page::IDC_RESET_LIGHT2, Page::IDC_RESET_LIGHT3}) {
    EXPECT_FALSE(Driver().Checked(id)) << id;
    EXPECT_TRUE(Driver().Enabled(id)) << id;
  }
  EXPECT_TRUE(Driver().Enabled(Page::IDC_INITIAL_VALUE));
  EXPECT_EQ(Text(Page::IDC_INITIAL_VALUE), "0");
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(RunningHoursTest, EachLightHasItsCommand) {
  ShowRunningHours();
  const std::pair<int, BYTE> lights[] = {
      {Page::IDC_RESET_LIGHT1, 11}, {Page::IDC_RESET_LIGHT2, 12}, {Page::IDC_RESET_LIGHT3, 13}};
  // PressWrite empties the call list, so each round counts its own two writes. The light has to be
  // clicked in each round because the page clears the selection at the end.
  for (const auto& [button, command] : lights) {
    Click(button);
    PressWrite();
    ASSERT_EQ(site.Writes(20).size(), 2u);
    EXPECT_EQ(site.Writes(20)[0].bytes[14], command);
    EXPECT_EQ(site.Writes(20)[1].bytes[14], 0);
  }
}

TEST_F(RunningHoursTest, NoLightSelectedStillWaitsAndClearsTheCommand) {
  ShowRunningHours();
  // No command goes out between the waits, but the sequence ends the same way and writes 0 to
  // V20[14].
  EXPECT_THAT(PressWrite(),
              ElementsAre("R48/32", "W48/31", "Sleep 3000", "Sleep 17000", "R20/32", "W20/31"));
  EXPECT_EQ(site.Writes(20)[0].bytes, WithByte(Record(0x10), 14, 0));
}

TEST_F(RunningHoursTest, FailedReadOfValue48WritesOnlyTheCommands) {
  ShowRunningHours();
  Click(Page::IDC_RESET_LIGHT1);
  // Without its record the initial value is not written; the command does not depend on it and
  // follows after the usual 3 seconds.
  site.FailReads(48);
  EXPECT_THAT(PressWrite(), ElementsAre("R48/32!", "Sleep 3000", "R20/32", "W20/31", "Sleep 17000",
                                        "R20/32", "W20/31"));
}

TEST_F(RunningHoursTest, CommandIsWithdrawnEvenWhenTheRecordCannotBeReadAgain) {
  ShowRunningHours();
  Click(Page::IDC_RESET_LIGHT3);
  onSleep = [&](std::int64_t ms) {
    // The first wait is left alone so that the command gets through. Only the read before the
    // withdrawal fails, and the handler clears byte 14 in the record it read earlier, so 13 does
    // not stay in the node.
    if (ms == 17000) site.FailReads(20);
  };
  EXPECT_THAT(PressWrite(), ElementsAre("R48/32", "W48/31", "Sleep 3000", "R20/32", "W20/31",
                                        "Sleep 17000", "R20/32!", "W20/31"));
  EXPECT_EQ(site.Writes(20)[1].bytes, WithByte(Record(0x10), 14, 0));
}

TEST_F(RunningHoursTest, NothingToWithdrawWhenNoCommandWasWritten) {
  ShowRunningHours();
  Click(Page::IDC_RESET_LIGHT1);
  // Both reads of value 20 fail, so no command is sent and there is no record to clear one in. The
  // waits are not shortened.
  site.FailReads(20, 2);
  EXPECT_THAT(PressWrite(),
              ElementsAre("R48/32", "W48/31", "Sleep 3000", "R20/32!", "Sleep 17000", "R20/32!"));
  EXPECT_THAT(site.Writes(20), IsEmpty());
}

struct Typed {
  const char* text;
  BYTE high, low;
};
void PrintTo(const Typed& c, std::ostream* os) {
  *os << "\"" << c.text << "\"";
}

class RunningHoursTypedTest : public RunningHoursTest,
                              public ::testing::WithParamInterface<Typed> {};

TEST_P(RunningHoursTypedTest, InitialValueToNodeBytes) {
  const Typed& c = GetParam();
  ShowRunningHours();
  Type(Page::IDC_INITIAL_VALUE, c.text);
  PressWrite();
  EXPECT_EQ(site.Writes(48)[0].bytes, WithByte(WithByte(Record(0x80), 11, c.high), 12, c.low));
}

// The whole part is cut to 16 bits and stored high byte first: 1234.9 gives 1234 or 0x04D2, 70000
// gives 70000 - 65536 = 4464 or 0x1170, and -1 gives 0xFFFF. Text without a number gives 0.
INSTANTIATE_TEST_SUITE_P(Fields, RunningHoursTypedTest,
                         ::testing::Values(Typed{"1234.9", 0x04, 0xD2}, Typed{"70000", 0x11, 0x70},
                                           Typed{"-1", 0xFF, 0xFF}, Typed{"abc", 0x00, 0x00}));

}  // namespace

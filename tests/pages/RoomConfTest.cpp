/*
 * Tests the room configuration tab: four pairs of radios and a button that pulses the fire alarm
 * reset. The switches are bits of V55[1], the reset mode is V48[0] and the pulse V25[1]. The site
 * records the host calls and the clock's sleep hook the waits; Trace merges both, so a test sees
 * what came before and after a wait. The radios are loaded at first display only, so node values
 * are set before ShowRoomConf, while onSleep changes the node during a wait.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <set>

#include "clock/Clock.h"
#include "support/PageChecks.h"
#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Page = CPage10PropPage;

// Checked goes through the ids in this order, so expected lists must keep it: window, fire, demo
// or real, reset.
constexpr int kRadios[] = {Page::IDC_WINDOW_ENABLE,  Page::IDC_WINDOW_DISABLE,
                           Page::IDC_FIRE_ENABLE,    Page::IDC_FIRE_DISABLE,
                           Page::IDC_DEMO,           Page::IDC_REAL,
                           Page::IDC_RESET_MANUALLY, Page::IDC_RESET_AUTOMATICALLY};

class RoomConfTest : public SheetFixture {
 protected:
  RoomConfTest() {
    site.Set(55, {0xA5, 0x40});
    site.Set(48, WithByte(Record(0x80), 0, 0));
    site.Set(25, {0x33, 0x00});
    // The host calls and the waits in one list: "Sleep 5000" stands where the handler slept.
    Clock::Instance().SetSleepHook([this](std::int64_t ms) {
      // The number of calls made so far fixes the place of the wait in Trace.
      sleeps.push_back({site.calls.size(), ms});
      if (onSleep) onSleep();
    });
  }
  // The hook holds this fixture's address and the clock outlives the fixture, so it has to be
  // taken out here.
  ~RoomConfTest() override { Clock::Instance().SetSleepHook(nullptr); }

  void ShowRoomConf() {
    Open();
    site.ClearCalls();
    ShowTab("Room conf.");
  }

  // This page's host calls (values 25, 48 and 55) since the last ClearCalls, with the waits.
  std::vector<std::string> Trace() {
    static const std::set<int> own = {25, 48, 55};
    std::vector<std::string> list;
    std::size_t next = 0;
    // The index runs one past the last call so that a wait after it is listed too. It also counts
    // calls of other values, because afterCalls was taken from the full list. ClearCalls does not
    // empty sleeps, so a test that clears calls between two waits must clear sleeps as well.
    for (std::size_t i = 0; i <= site.calls.size(); ++i) {
      for (; next < sleeps.size() && sleeps[next].afterCalls == i; ++next)
        list.push_back("Sleep " + std::to_string(sleeps[next].ms));
      if (i < site.calls.size() && own.contains(site.calls[i].index))
        list.push_back(site.calls[i].ToString());
    }
    return list;
  }

  std::vector<int> Checked() {
    std::vector<int> checked;
    for (int id : kRadios)
      if (Driver().Checked(id)) checked.push_back(id);
    return checked;
  }

  struct Slept {
    std::size_t afterCalls;
    std::int64_t ms;
  };
  std::vector<Slept> sleeps;
  std::function<void()> onSleep;
};

TEST_F(RoomConfTest, FirstDisplayReadsTheSwitchesThenTheResetMode) {
  ShowRoomConf();
  EXPECT_THAT(Trace(), ElementsAre("R55/32", "R48/32"));
  EXPECT_THAT(Checked(), ElementsAre(Page::IDC_WINDOW_DISABLE, Page::IDC_FIRE_DISABLE,
                                     Page::IDC_REAL, Page::IDC_RESET_MANUALLY));
  site.ClearCalls();
  Wait(10000);
  EXPECT_THAT(Trace(), IsEmpty()) << "no timer on this page";
}

struct FirstDisplay {
  BYTE switches;   // V55[1]
  BYTE resetMode;  // V48[0]
  std::vector<int> checked;
};

class RoomConfFirstDisplayTest : public RoomConfTest,
                                 public ::testing::WithParamInterface<FirstDisplay> {};

TEST_P(RoomConfFirstDisplayTest, NodeBitsToRadios) {
  site.SetAt(55, 1, {GetParam().switches});
  site.SetAt(48, 0, {GetParam().resetMode});
  ShowRoomConf();
  EXPECT_THAT(Checked(), ElementsAreArray(GetParam().checked));
}

// The window is bit 0x02, and fire and demo have 0x01 and 0x04 between them: 0x02 enables the
// window alone, 0x05 the other two. 0xF8 sets none of the three and so reads like 0. Reset mode 0
// is manual and 1 automatic; with 2 or 0xFF neither of that pair is checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomConfFirstDisplayTest,
    ::testing::Values(
        FirstDisplay{0x07,
                     1,
                     {Page::IDC_WINDOW_ENABLE, Page::IDC_FIRE_ENABLE, Page::IDC_DEMO,
                      Page::IDC_RESET_AUTOMATICALLY}},
        FirstDisplay{0xF8,
                     0,
                     {Page::IDC_WINDOW_DISABLE, Page::IDC_FIRE_DISABLE, Page::IDC_REAL,
                      Page::IDC_RESET_MANUALLY}},
        FirstDisplay{0x02, 2, {Page::IDC_WINDOW_ENABLE, Page::IDC_FIRE_DISABLE, Page::IDC_REAL}},
        FirstDisplay{
            0x05, 0xFF, {Page::IDC_WINDOW_DISABLE, Page::IDC_FIRE_ENABLE, Page::IDC_DEMO}}));

TEST_F(RoomConfTest, ReadChangesNothing) {
  ShowRoomConf();
  Click(Page::IDC_DEMO);
  // The node changes behind the page, yet Read makes no host call, so the radios, the unsaved Demo
  // included, stay as they are.
  site.Set(55, {0xFF, 0xFF});
  site.SetAt(48, 0, {1});
  site.ClearCalls();
  Click(IDC_READ);
  EXPECT_THAT(site.CallList(), IsEmpty());
  EXPECT_THAT(Checked(), ElementsAre(Page::IDC_WINDOW_DISABLE, Page::IDC_FIRE_DISABLE,
                                     Page::IDC_DEMO, Page::IDC_RESET_MANUALLY));
}

TEST_F(RoomConfTest, WriteChangesOnlyItsOwnBits) {
  ShowRoomConf();
  Click(Page::IDC_DEMO);
  Click(Page::IDC_WINDOW_DISABLE);
  Click(Page::IDC_FIRE_ENABLE);
  Click(Page::IDC_RESET_AUTOMATICALLY);
  site.ClearCalls();
  Click(IDC_WRITE);
  EXPECT_THAT(Trace(), ElementsAre("R55/32", "W55/2", "R48/32", "W48/31"));
  // 0x40 is not the page's bit and stays; fire and demo add 0x05, and 0x02 stays clear for the
  // disabled window.
  EXPECT_EQ(site.Value(55), (std::vector<BYTE>{0xA5, 0x45}));
  EXPECT_EQ(site.Value(48), WithByte(Record(0x80), 0, 1));
}

TEST_F(RoomConfTest, ClickedRadioClearsItsPartner) {
  ShowRoomConf();
  const std::pair<int, int> pairs[] = {{Page::IDC_WINDOW_ENABLE, Page::IDC_WINDOW_DISABLE},
                                       {Page::IDC_FIRE_ENABLE, Page::IDC_FIRE_DISABLE},
                                       {Page::IDC_DEMO, Page::IDC_REAL},
                                       {Page::IDC_RESET_MANUALLY, Page::IDC_RESET_AUTOMATICALLY}};
  for (const auto& [a, b] : pairs) {
    // The order a, b, a reaches each radio from its partner, whichever of the two was checked at
    // first display.
    for (int clicked : {a, b, a}) {
      Click(clicked);
      EXPECT_TRUE(Driver().Checked(clicked));
      EXPECT_FALSE(Driver().Checked(clicked == a ? b : a)) << clicked;
    }
  }
}

TEST_F(RoomConfTest, UnknownResetModeIsWrittenBackUnchanged) {
  // Mode 2 checks neither radio, so Write has no choice to store and returns the byte it read.
  site.SetAt(48, 0, {0x02});
  ShowRoomConf();
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(48), WithByte(Record(0x80), 0, 0x02));
}

TEST_F(RoomConfTest, SwitchesUnreadAtFirstDisplayGoBackAsRead) {
  site.FailReads(55);
  ShowRoomConf();
  EXPECT_THAT(Checked(), ElementsAre(Page::IDC_RESET_MANUALLY));
  // Set after the failed read, so these bytes can only come from the read inside Write. No switch
  // radio is checked, so no bit changes.
  site.Set(55, {0x5A, 0xAD});
  Click(IDC_WRITE);
  EXPECT_EQ(site.Value(55), (std::vector<BYTE>{0x5A, 0xAD}));
}

TEST_F(RoomConfTest, WriteWhoseFirstReadFailsStillWritesTheResetMode) {
  ShowRoomConf();
  Click(Page::IDC_DEMO);
  Click(Page::IDC_RESET_AUTOMATICALLY);
  site.ClearCalls();
  site.FailReads(55);
  Click(IDC_WRITE);
  // Value 55 is not written without fresh bytes, so the clicked Demo does not reach the node. The
  // reset mode has its own read and write and does.
  EXPECT_THAT(Trace(), ElementsAre("R55/32!", "R48/32", "W48/31"));
  EXPECT_EQ(site.Value(55), (std::vector<BYTE>{0xA5, 0x40}));
  EXPECT_EQ(site.Value(48)[0], 1);
}

TEST_F(RoomConfTest, ResetPulseWritesOneThenZeroFiveSecondsApart) {
  ShowRoomConf();
  // Runs between the two writes, so byte 0 of the second tells where it came from: 0x44 from a new
  // read, 0x33 from the handler's earlier copy.
  onSleep = [&] { site.SetAt(25, 0, {0x44}); };  // the node moves on meanwhile
  site.ClearCalls();
  const std::int64_t start = Clock::Instance().NowMs();
  Click(Page::IDC_RESET_FIRE_ALARM);
  EXPECT_EQ(Clock::Instance().NowMs() - start, 5000);
  EXPECT_THAT(Trace(), ElementsAre("R25/32", "W25/2", "Sleep 5000", "R25/32", "W25/2"));
  const auto writes = site.Writes(25);
  EXPECT_EQ(writes[0].bytes, (std::vector<BYTE>{0x33, 0x01}));
  EXPECT_EQ(writes[1].bytes, (std::vector<BYTE>{0x44, 0x00})) << "byte 0 as read just before";
  EXPECT_THAT(site.Writes(55), IsEmpty());
  EXPECT_THAT(site.Writes(48), IsEmpty());
}

TEST_F(RoomConfTest, ResetIsEndedEvenWhenTheSecondReadFails) {
  ShowRoomConf();
  // Set up during the wait, so the first read still succeeds. The handler then ends the pulse with
  // the bytes it read first; skipping the write would leave the 1 in V25[1].
  onSleep = [&] { site.FailReads(25); };
  site.ClearCalls();
  Click(Page::IDC_RESET_FIRE_ALARM);
  EXPECT_THAT(Trace(), ElementsAre("R25/32", "W25/2", "Sleep 5000", "R25/32!", "W25/2"));
  EXPECT_EQ(site.Value(25), (std::vector<BYTE>{0x33, 0x00}));
}

TEST_F(RoomConfTest, NothingToEndWhenTheResetWasNeverStarted) {
  ShowRoomConf();
  // Both reads fail, so there are no bytes to send, neither with the 1 nor with the 0.
  site.FailReads(25, 2);
  site.ClearCalls();
  const std::int64_t start = Clock::Instance().NowMs();
  Click(Page::IDC_RESET_FIRE_ALARM);
  EXPECT_EQ(Clock::Instance().NowMs() - start, 5000) << "the wait happens all the same";
  EXPECT_THAT(Trace(), ElementsAre("R25/32!", "Sleep 5000", "R25/32!"));
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(RoomConfTest, WithoutAWriterNothingIsWritten) {
  // The reads and the wait take place as usual; only the writes are missing from the list.
  site.offersWriter = false;
  ShowRoomConf();
  site.ClearCalls();
  Click(IDC_WRITE);
  Click(Page::IDC_RESET_FIRE_ALARM);
  EXPECT_THAT(Trace(), ElementsAre("R55/32", "R48/32", "R25/32", "Sleep 5000", "R25/32"));
}

}  // namespace

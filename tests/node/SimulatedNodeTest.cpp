/*
 * Checks the simulated node's calls for reading and writing values and its name, and then its
 * factory content. Tests of refused calls compare a Snapshot from before and after, or a buffer
 * filled with 0xEE, to show that nothing was touched. WriteValue is the way in from outside: it
 * takes settings at their exact length and carries out commands hidden in some of them, such as
 * setting the clock or resetting a counter. SetBytes is the way round it for tests, and reaches
 * live values too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "node/NodeClock.h"
#include "node/SimulatedNode.h"

namespace kz3 {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

// Goes one index beyond both ends, so Bytes must cope with an index that has no value. The name is
// not part of the snapshot.
std::vector<Bytes> Snapshot(const SimulatedNode& node) {
  std::vector<Bytes> all;
  for (int index = -1; index <= kNodeValueCount; ++index) all.push_back(node.Bytes(index));
  return all;
}

// High byte first: {0x04, 0xD2} reads as 4 * 256 + 210 = 1234. The caller must keep offset + 1
// inside the value.
int WordAt(const Bytes& bytes, int offset) {
  return bytes[offset] * 256 + bytes[offset + 1];
}

TEST(SimulatedNodeTest, ProgramIdReadsAsHexPairs) {
  EXPECT_EQ(SimulatedNode::ProgramIdText(), "93 4B 5A 33 5F 31 45 2E");
}

// copied is the smaller of the capacity and the value's length: value 20 has 31 bytes, so capacity
// 32 copies 31 and capacity 5 copies 5.
struct CapacityCase {
  int index;
  int capacity;
  int copied;
};

class ReadCapacityTest : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(ReadCapacityTest, CopiesAtMostCapacityAndNeverPastIt) {
  const CapacityCase c = GetParam();
  SimulatedNode node;
  // Larger than the largest capacity used, 32, so that bytes written too far land in the buffer
  // and show up as a changed 0xEE.
  std::array<std::uint8_t, 40> buffer;
  buffer.fill(0xEE);
  ASSERT_EQ(node.ReadValue(c.index, buffer.data(), c.capacity), 0);
  const Bytes own = node.Bytes(c.index);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.copied, own.begin()));
  // Bytes between the value's end and the capacity stay untouched as well, unlike in ReadName,
  // which fills them with zeros.
  EXPECT_THAT(std::vector(buffer.begin() + c.copied, buffer.end()), Each(0xEE));
}

INSTANTIATE_TEST_SUITE_P(Values, ReadCapacityTest,
                         ::testing::Values(CapacityCase{20, 32, 31}, CapacityCase{20, 5, 5},
                                           CapacityCase{46, 32, 31}, CapacityCase{16, 2, 2},
                                           CapacityCase{54, 32, 12}, CapacityCase{0, 32, 1},
                                           CapacityCase{7, 1, 1}));

TEST(SimulatedNodeTest, ReadRefusesUnknownIndexAndBadBuffer) {
  SimulatedNode node;
  std::array<std::uint8_t, 32> buffer;
  buffer.fill(0xEE);
  // 1, 3 and 47 are gaps between existing values; the others lie outside the range.
  for (int index : {-1, 1, 3, 47, 60, 1000}) {
    EXPECT_NE(node.ReadValue(index, buffer.data(), 32), 0) << index;
  }
  EXPECT_NE(node.ReadValue(20, buffer.data(), 0), 0);
  EXPECT_NE(node.ReadValue(20, buffer.data(), -5), 0);
  EXPECT_NE(node.ReadValue(20, nullptr, 32), 0);
  EXPECT_THAT(buffer, Each(0xEE));
}

TEST(SimulatedNodeTest, ReadNameEndsWithZeroOnlyWhenShorterThanCapacity) {
  SimulatedNode node;
  node.SetName("Room 2.07");
  std::array<std::uint8_t, 60> buffer;
  buffer.fill(0xEE);
  ASSERT_EQ(node.ReadName(buffer.data(), 50), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), "Room 2.07");
  // The name has nine bytes, so bytes 9 to 49 are zero and byte 50, the first beyond the capacity,
  // is untouched.
  EXPECT_THAT(std::vector(buffer.begin() + 9, buffer.begin() + 50), Each(0));
  EXPECT_THAT(std::vector(buffer.begin() + 50, buffer.end()), Each(0xEE));

  buffer.fill(0xEE);
  // With capacity 4 the name is cut to "Room" and no zero follows, so a caller must not rely on
  // finding one.
  ASSERT_EQ(node.ReadName(buffer.data(), 4), 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "Room");
  EXPECT_EQ(buffer[4], 0xEE);

  const std::string fifty(50, 'N');
  // 53 characters are cut to 50. Read with capacity 50 they fill it exactly, again without a
  // closing zero.
  node.SetName(fifty + "cut");
  EXPECT_EQ(node.Name(), fifty);
  buffer.fill(0xEE);
  ASSERT_EQ(node.ReadName(buffer.data(), 50), 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 50), fifty);
  EXPECT_EQ(buffer[50], 0xEE);

  EXPECT_NE(node.ReadName(nullptr, 50), 0);
  EXPECT_NE(node.ReadName(buffer.data(), 0), 0);
}

TEST(SimulatedNodeTest, NameKeepsEmbeddedZeroBytes) {
  SimulatedNode node;
  // The explicit length carries the name past its zero byte, where a plain literal would end.
  node.SetName(std::string_view("AB\0CD", 5));
  std::array<std::uint8_t, 50> buffer{};
  ASSERT_EQ(node.ReadName(buffer.data(), 50), 0);
  EXPECT_THAT(std::vector(buffer.begin(), buffer.begin() + 6),
              ElementsAre('A', 'B', 0, 'C', 'D', 0));
}

// The values written from outside and their lengths; everything else is read only.
struct WritableCase {
  int index;
  int length;
};

class WritableValueTest : public ::testing::TestWithParam<WritableCase> {};

TEST_P(WritableValueTest, AcceptsItsOwnLengthOnly) {
  const WritableCase c = GetParam();
  SimulatedNode node;
  ASSERT_TRUE(node.Writable(c.index));
  ASSERT_EQ(node.Length(c.index), c.length);
  const auto before = Snapshot(node);
  // One too short, one too long, none, negative, and 32, which is more than any setting has. The
  // source holds 40 bytes, so it covers the longest of these lengths.
  for (int length : {c.length - 1, c.length + 1, 0, -1, 32}) {
    const Bytes bytes(40, 0x21);
    EXPECT_NE(node.WriteValue(c.index, bytes.data(), length), 0) << length;
  }
  EXPECT_NE(node.WriteValue(c.index, nullptr, c.length), 0);
  EXPECT_EQ(Snapshot(node), before);

  Bytes bytes(c.length);
  // Bytes counting up from 1 are all different, so a shifted or incomplete copy would show.
  for (int i = 0; i < c.length; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_EQ(node.WriteValue(c.index, bytes.data(), c.length), 0);
  EXPECT_EQ(node.Bytes(c.index), bytes);
}

// Used both as the cases above and as the full list of writable values in the next test, so a new
// setting needs a row here.
constexpr WritableCase kWritable[] = {{2, 7},  {10, 2},  {11, 2}, {19, 31}, {20, 31}, {25, 2},
                                      {26, 2}, {32, 2},  {39, 2}, {41, 2},  {48, 31}, {50, 2},
                                      {52, 2}, {54, 12}, {55, 2}, {56, 2},  {57, 2}};

INSTANTIATE_TEST_SUITE_P(Settings, WritableValueTest, ::testing::ValuesIn(kWritable));

TEST(SimulatedNodeTest, LiveAndUnknownValuesRefuseWrites) {
  SimulatedNode node;
  const auto before = Snapshot(node);
  int live = 0;
  for (int index = -1; index <= kNodeValueCount; ++index) {
    const bool writable = std::ranges::any_of(kWritable, [&](auto c) { return c.index == index; });
    EXPECT_EQ(node.Writable(index), writable) << index;
    if (writable) continue;
    const Bytes bytes(31, 0x55);
    // The value's own length is used so that the refusal comes from the index and not from a wrong
    // length. Unknown indices get at least 1 for the same reason.
    const int length = std::max(node.Length(index), 1);
    EXPECT_NE(node.WriteValue(index, bytes.data(), length), 0) << index;
    if (node.Has(index)) ++live;
  }
  EXPECT_EQ(live, 20);  // every live value of the catalogue exists
  EXPECT_EQ(Snapshot(node), before);
}

TEST(SimulatedNodeTest, ClockCommandSetsTheNodeClock) {
  SimulatedNode node;
  const Bytes time{0x07, 0xD5, 0x04, 0x0E, 0x09, 0x05, 0x07};  // 2005-04-14 09:05:07
  ASSERT_EQ(node.WriteValue(2, time.data(), 7), 0);
  // Value 2 is the command and value 16 the clock. The year comes first, high byte first: 0x07D5
  // is 2005.
  EXPECT_EQ(node.Bytes(16), time);
  EXPECT_EQ(node.Bytes(2), time);
}

class RunningHoursResetTest : public ::testing::TestWithParam<int> {};

TEST_P(RunningHoursResetTest, ResetsOnlyTheChosenLightToTheInitialValue) {
  const int light = GetParam();  // 0, 1, 2 for lights 1, 2, 3
  SimulatedNode node;
  Bytes timing = node.Bytes(48);
  // Bytes 11 and 12 of value 48 hold the count that a reset starts from.
  timing[11] = 0x04;
  timing[12] = 0xD2;  // 1234
  ASSERT_EQ(node.WriteValue(48, timing.data(), 31), 0);
  const Bytes before = node.Bytes(46);

  Bytes settings = node.Bytes(20);
  // Codes 11, 12 and 13 in byte 14 choose lights 1, 2 and 3. Their counters are the words at bytes
  // 21, 23 and 25 of value 46.
  settings[14] = static_cast<std::uint8_t>(11 + light);
  ASSERT_EQ(node.WriteValue(20, settings.data(), 31), 0);
  const Bytes after = node.Bytes(46);
  for (int other = 0; other < 3; ++other) {
    EXPECT_EQ(WordAt(after, 21 + 2 * other),
              other == light ? 1234 : WordAt(before, 21 + 2 * other));
  }
  EXPECT_EQ(node.Bytes(20)[14], 11 + light);  // stays until withdrawn

  // Moves the counter off 1234 so that a second reset would show: writing code 0 must leave the 7
  // alone.
  node.SetBytes(46, 21 + 2 * light, std::array<std::uint8_t, 2>{0x00, 0x07});
  settings[14] = 0;
  ASSERT_EQ(node.WriteValue(20, settings.data(), 31), 0);
  EXPECT_EQ(WordAt(node.Bytes(46), 21 + 2 * light), 7);
}

INSTANTIATE_TEST_SUITE_P(Lights, RunningHoursResetTest, ::testing::Values(0, 1, 2));

TEST(SimulatedNodeTest, OtherCommandCodesResetNoCounter) {
  SimulatedNode node;
  const Bytes before = node.Bytes(46);
  Bytes settings = node.Bytes(20);
  // 10 and 14 are the neighbours of the valid codes 11 to 13. 0x8B is 11 with the top bit set and
  // must not be taken for 11.
  for (std::uint8_t code : {0, 10, 14, 0x8B}) {
    settings[14] = code;
    ASSERT_EQ(node.WriteValue(20, settings.data(), 31), 0);
    EXPECT_EQ(node.Bytes(46), before) << int{code};
  }
}

TEST(SimulatedNodeTest, FireAlarmResetCommandEndsTheAlarm) {
  SimulatedNode node;
  node.RaiseFireAlarm();
  ASSERT_TRUE(node.FireAlarm());
  const Bytes start{0x5A, 0x01};
  ASSERT_EQ(node.WriteValue(25, start.data(), 2), 0);
  EXPECT_FALSE(node.FireAlarm());
  EXPECT_EQ(node.FireAlarmResets(), 1);
  // The second byte set to 0 withdraws the command: it is stored like any write but must not count
  // as another reset.
  const Bytes end{0x5A, 0x00};
  ASSERT_EQ(node.WriteValue(25, end.data(), 2), 0);
  EXPECT_EQ(node.FireAlarmResets(), 1);
  EXPECT_EQ(node.Bytes(25), end);
}

TEST(SimulatedNodeTest, SetBytesStaysInsideTheValue) {
  SimulatedNode node;
  const auto before = Snapshot(node);
  const std::array<std::uint8_t, 2> two{0x01, 0xF4};
  EXPECT_FALSE(node.SetBytes(48, 30, two));  // one byte past the end
  EXPECT_FALSE(node.SetBytes(48, -1, two));
  // An offset beyond the 31 bytes is refused even when there is nothing to copy.
  EXPECT_FALSE(node.SetBytes(48, 32, std::span<const std::uint8_t>()));
  EXPECT_FALSE(node.SetBytes(1, 0, two));
  EXPECT_EQ(Snapshot(node), before);

  // The last place where two bytes fit: 29 + 2 = 31.
  EXPECT_TRUE(node.SetBytes(48, 29, two));
  EXPECT_TRUE(node.SetBytes(16, 0, std::array<std::uint8_t, 7>{}));  // live values too
  EXPECT_EQ(WordAt(node.Bytes(48), 29), 500);
}

// Factory content a page or a script relies on being sensible.
TEST(SimulatedNodeFactoryTest, EveryValueHasItsLength) {
  SimulatedNode node;
  for (const NodeValueInfo& info : NodeCatalogue()) {
    EXPECT_EQ(node.Bytes(info.index).size(), static_cast<std::size_t>(info.length)) << info.index;
  }
  EXPECT_FALSE(node.Name().empty());
  EXPECT_LE(node.Name().size(), 50u);
}

TEST(SimulatedNodeFactoryTest, ScheduleIsAValidWorkingWeek) {
  const Bytes schedule = SimulatedNode().Bytes(19);
  EXPECT_EQ(schedule[0], 0);
  // From byte 1 on, the schedule is pairs of a stop and then its start. A stop equal to its start
  // is allowed and leaves the period empty.
  for (int stop = 1; stop < 31; stop += 2) {
    EXPECT_LE(schedule[stop], 99) << stop;
    EXPECT_GE(schedule[stop], schedule[stop + 1]) << "period stopping at byte " << stop;
  }
  for (int day = 1; day <= 5; ++day) {  // Monday to Friday, 08:00 to 16:00
    // Times count quarter hours: 32 * 15 minutes is 08:00 and 64 * 15 is 16:00. For day 1 the
    // start is byte 6 and the stop byte 5.
    EXPECT_EQ(schedule[2 + 4 * day], 32) << day;
    EXPECT_EQ(schedule[1 + 4 * day], 64) << day;
  }
}

TEST(SimulatedNodeFactoryTest, SetpointsAndLevelsArePlausible) {
  SimulatedNode node;
  const Bytes setpoints = node.Bytes(54);
  const int coolOccupied = WordAt(setpoints, 0);
  const int heatOccupied = WordAt(setpoints, 6);
  // Heating must aim below cooling, or one temperature could call for both at once.
  EXPECT_LT(heatOccupied, coolOccupied);
  for (int offset = 0; offset < 12; offset += 2) {
    EXPECT_GE(WordAt(setpoints, offset), 1500);
    EXPECT_LE(WordAt(setpoints, offset), 3000);
  }
  const Bytes timing = node.Bytes(48);
  EXPECT_GT(WordAt(timing, 25), WordAt(timing, 27));  // day lux above night lux
  EXPECT_GT(WordAt(timing, 27), 0);
  const Bytes settings = node.Bytes(20);
  // Only the bytes of value 20 that hold levels. Others are left out, such as byte 14, which holds
  // the command code.
  for (int level : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 15, 16, 18, 19, 20, 21, 23, 25, 27, 30}) {
    EXPECT_LE(settings[level], 200) << level;
  }
  for (int level : {0, 7, 9, 31}) EXPECT_LE(node.Bytes(level)[0], 200) << level;
  // A clock that does not decode would stand still once the node goes live.
  EXPECT_TRUE(DecodeClock(node.Bytes(16)).has_value());
}

}  // namespace
}  // namespace kz3

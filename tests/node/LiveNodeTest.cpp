// Live values under SetLive(true): they move with the host clock, stay valid and deterministic,
// and leave the settings alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "node/NodeClock.h"
#include "node/SimulatedNode.h"

namespace kz3 {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kMinute = 60 * 1000;

// With live false this takes the values that are not kLive, so the two calls split the catalogue
// between them. The order is the catalogue's, so two results can be compared directly.
std::vector<Bytes> ValuesOfKind(const SimulatedNode& node, bool live) {
  std::vector<Bytes> values;
  for (const NodeValueInfo& info : NodeCatalogue()) {
    if ((info.kind == ValueKind::kLive) == live) values.push_back(node.Bytes(info.index));
  }
  return values;
}

// High byte first: {0x01, 0xF4} reads as 1 * 256 + 244 = 500. Nothing checks the range, so offset
// + 1 must lie inside the value.
int WordAt(const Bytes& bytes, int offset) {
  return bytes[offset] * 256 + bytes[offset + 1];
}

// Fails the running test when value 16 does not decode, but goes on with a default time, so a call
// whose result is dropped still serves as a check.
ClockTime ClockOf(const SimulatedNode& node) {
  auto clock = DecodeClock(node.Bytes(16));
  EXPECT_TRUE(clock.has_value());
  return clock.value_or(ClockTime{});
}

TEST(LiveNodeTest, NothingMovesUnlessLive) {
  SimulatedNode node;
  const std::vector<Bytes> before = ValuesOfKind(node, true);
  for (std::int64_t ms = 0; ms <= 60 * kMinute; ms += kMinute) node.AdvanceTo(ms);
  EXPECT_EQ(ValuesOfKind(node, true), before);

  node.SetLive(true);
  node.AdvanceTo(70 * kMinute);  // the first reading after going live only starts the count
  node.SetLive(false);
  // These ten minutes pass with live off again, so they must not move anything either.
  node.AdvanceTo(80 * kMinute);
  EXPECT_EQ(ValuesOfKind(node, true), before);
}

TEST(LiveNodeTest, LiveValuesMoveAndSettingsStay) {
  SimulatedNode node;
  const std::vector<Bytes> settings = ValuesOfKind(node, false);
  const SimulatedNode factory;
  node.SetLive(true);
  // The first reading sets the starting point, so the ten minutes are counted from here.
  node.AdvanceTo(0);
  node.AdvanceTo(10 * kMinute);

  const ClockTime clock = ClockOf(node);
  // The factory clock starts at 09:00:00, so ten minutes later it must show 33000 s, which is
  // 09:10:00.
  EXPECT_EQ(clock.hour * 3600 + clock.minute * 60 + clock.second, 9 * 3600 + 600);
  for (int index : {17, 34, 40, 43, 45, 46}) {
    EXPECT_NE(node.Bytes(index), factory.Bytes(index)) << "value " << index << " did not move";
  }
  EXPECT_EQ(ValuesOfKind(node, false), settings);
}

TEST(LiveNodeTest, SameCallsGiveSameValues) {
  SimulatedNode first;
  SimulatedNode second;
  for (SimulatedNode* node : {&first, &second}) {
    node->SetLive(true);
    // Steps of 1.7 s do not fall on whole seconds, so the comparison also covers how fractions of
    // a second are carried from call to call.
    for (std::int64_t ms = 0; ms < 30 * kMinute; ms += 1700) node->AdvanceTo(ms);
  }
  EXPECT_EQ(ValuesOfKind(first, true), ValuesOfKind(second, true));
}

TEST(LiveNodeTest, StaysWithinValidEncodingsOverTwoDays) {
  SimulatedNode node;
  node.SetLive(true);
  // Two days in steps of ten minutes pass midnight and give 289 readings. The ASSERT checks stop
  // at the first bad one, and the trace names its time.
  for (std::int64_t ms = 0; ms <= 48 * 60 * kMinute; ms += 10 * kMinute) {
    node.AdvanceTo(ms);
    SCOPED_TRACE(ms);
    for (int level : {0, 7, 9, 31}) ASSERT_LE(node.Bytes(level)[0], 200) << level;
    ASSERT_LE(node.Bytes(18)[0], 1);
    ASSERT_LE(node.Bytes(21)[0], 1);
    ASSERT_LE(node.Bytes(53)[1], 1);
    for (int temperature : {40, 51}) {
      const int raw = WordAt(node.Bytes(temperature), 0);
      ASSERT_TRUE(raw >= 500 && raw <= 5000) << temperature << ": " << raw;
    }
    const int dewPoint = WordAt(node.Bytes(44), 0);
    // The dew point may be below zero and is then stored as a 16-bit two's complement: 65436 means
    // -100. The two ranges together stand for -5000 to 5000.
    ASSERT_TRUE(dewPoint <= 5000 || dewPoint >= 65536 - 5000) << dewPoint;
    ASSERT_LE(WordAt(node.Bytes(45), 0), 20000);
    const Bytes climate = node.Bytes(46);
    for (int output : {5, 7, 9}) ASSERT_LE(WordAt(climate, output), 20000) << output;
    ASSERT_GE(WordAt(node.Bytes(43), 0), 400);
    ASSERT_LE(WordAt(node.Bytes(15), 0), WordAt(node.Bytes(10), 0));
    // Only the check inside ClockOf matters here.
    ClockOf(node);
  }
}

// ms is the time that passes after the first reading, not the host time itself.
struct ClockCase {
  ClockTime start;
  std::int64_t ms;
  ClockTime expected;
};

class LiveClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(LiveClockTest, TicksEachSecond) {
  const ClockCase c = GetParam();
  SimulatedNode node;
  const ClockTime& s = c.start;
  node.SetClock(s.year, s.month, s.day, s.hour, s.minute, s.second);
  node.SetLive(true);
  node.AdvanceTo(1000);
  // Steps of 400 ms do not divide a second, so remainders must add up across calls. For 1000 ms
  // the readings are 1000, 1400, 1800 and then 2000: one tick. For 999 ms the last is 1999: no
  // tick.
  for (std::int64_t ms = 1000; ms < 1000 + c.ms; ms += 400) node.AdvanceTo(ms);
  node.AdvanceTo(1000 + c.ms);
  const ClockTime& e = c.expected;
  EXPECT_EQ(node.Bytes(16), EncodeClock(e));
}

// 2024 is a leap year, so 28 February is followed by the 29th. 2100 is not, being divisible by 100
// but not by 400, so 1 March follows.
INSTANTIATE_TEST_SUITE_P(
    Rollovers, LiveClockTest,
    ::testing::Values(ClockCase{{2024, 3, 4, 9, 0, 0}, 999, {2024, 3, 4, 9, 0, 0}},
                      ClockCase{{2024, 3, 4, 9, 0, 0}, 1000, {2024, 3, 4, 9, 0, 1}},
                      ClockCase{{2023, 12, 31, 23, 59, 59}, 1000, {2024, 1, 1, 0, 0, 0}},
                      ClockCase{{2024, 2, 28, 23, 59, 30}, 60000, {2024, 2, 29, 0, 0, 30}},
                      ClockCase{{2100, 2, 28, 23, 59, 59}, 1000, {2100, 3, 1, 0, 0, 0}},
                      ClockCase{{2024, 3, 4, 9, 0, 0}, 3 * 3600 * 1000, {2024, 3, 4, 12, 0, 0}}));

TEST(LiveNodeTest, ClockSetToNonsenseStandsStill) {
  SimulatedNode node;
  // There is no month 13, so no next second can be worked out, and the bytes must stay as they
  // were set.
  node.SetClock(2024, 13, 1, 9, 0, 0);
  const Bytes before = node.Bytes(16);
  node.SetLive(true);
  node.AdvanceTo(0);
  node.AdvanceTo(kMinute);
  EXPECT_EQ(node.Bytes(16), before);
}

TEST(LiveNodeTest, LightsRampToAnOverrideLevel) {
  SimulatedNode node;
  Bytes switches = node.Bytes(55);
  switches[0] |= 0x01;  // light 1 override on, at V20[0]
  node.SetBytes(55, 0, switches);
  node.SetBytes(20, 0, std::array<std::uint8_t, 1>{200});
  node.SetBytes(7, 0, std::array<std::uint8_t, 1>{0});
  node.SetLive(true);
  node.AdvanceTo(0);
  node.AdvanceTo(1000);  // ramp time 3.0 s for the whole range
  // After one of three seconds the level should be near 200 / 3, about 67. The test asks only that
  // it is under way, not for an exact value.
  EXPECT_GT(node.Bytes(7)[0], 0);
  EXPECT_LT(node.Bytes(7)[0], 200);
  node.AdvanceTo(3000);
  EXPECT_EQ(node.Bytes(7)[0], 200);
}

TEST(LiveNodeTest, EmptyRoomTurnsLightsOff) {
  SimulatedNode node;
  node.SetBytes(10, 0, std::array<std::uint8_t, 2>{0, 0});  // presence holds for no time
  node.SetBytes(15, 0, std::array<std::uint8_t, 2>{0, 0});
  node.SetLive(true);
  node.AdvanceTo(0);
  node.AdvanceTo(10000);
  EXPECT_EQ(node.Bytes(21)[0], 1);  // unoccupied
  EXPECT_EQ(WordAt(node.Bytes(15), 0), 0);
  for (int level : {0, 7, 9}) EXPECT_EQ(node.Bytes(level)[0], 0) << level;
}

TEST(LiveNodeTest, RunningHoursCountWhileALightIsOn) {
  SimulatedNode node;
  Bytes switches = node.Bytes(55);
  // Light 3 has its level in value 9 and its hour counter in value 46 at bytes 25 and 26.
  switches[0] |= 0xC0;  // light 3 override, on
  node.SetBytes(55, 0, switches);
  node.SetBytes(9, 0, std::array<std::uint8_t, 1>{200});
  const int before = WordAt(node.Bytes(46), 25);
  node.SetLive(true);
  node.AdvanceTo(0);
  // One step covers all three hours, so the count must not depend on frequent calls. The extra
  // second puts the reading clearly past the third full hour.
  node.AdvanceTo(3 * 60 * kMinute + 1000);
  EXPECT_EQ(WordAt(node.Bytes(46), 25), before + 3);
}

}  // namespace
}  // namespace kz3

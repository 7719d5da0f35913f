// Alarms over a scripted run on the virtual clock: exactly the expected raises and clears (with
// their hysteresis), none raised twice after a restart, none lost while the disk is full; and
// the rules file's mistakes told as FILE:LINE.
#include <gtest/gtest.h>

#include <tuple>

#include "ScriptedPoller.h"
#include "clock/Clock.h"
#include "control/TempFolder.h"
#include "host/monitor/Monitor.h"

namespace kz3 {
namespace {

// The script and the expected table count in rounds, so another interval would move each alarm
// that waits for a time.
constexpr std::int64_t kEvery = 60000;
constexpr int kNodes = 4;

// A building of four rooms, a minute a round:
//  0: does not answer in rounds 10-19;
//  1: its heating setpoint goes to 26 in round 30, the room warms to 24.2 in 60, 24.6 in 70;
//  2: a CO2 source for five minutes from 50, then from 60; down to 960 in 90, 900 in 100;
//  3: humidity flickers 71/69 from 20 (71 in 39), stays at 72 from 40, flickers 72/68.5 from 60, 66
//  from 80.
NodeReading Room(int round, std::size_t node) {
  // The list of values keeps its full size but every entry is empty, so looking one up by field
  // stays in range.
  if (node == 0 && round >= 10 && round < 20)
    return {false, std::vector<std::optional<double>>(MonitorFieldNames().size()), "down"};
  // Values that raise no alarm; the lines below change them for one room at a time, and a later
  // line overrides an earlier one.
  double room = 21.5, heating = 21, co2 = 620, humidity = 45;
  if (node == 1 && round >= 30) heating = 26;
  // At 24.2 the room is 1.8 below its setpoint and the alarm stays; at 24.6 it is 1.4 below and
  // the alarm clears.
  if (node == 1 && round >= 60) room = round >= 70 ? 24.6 : 24.2;
  // The first spell, rounds 50 to 54, is too short to raise anything. The second starts in 60 and
  // raises in 75.
  if (node == 2 && ((round >= 50 && round < 55) || round >= 60))
    co2 = round >= 100 ? 900 : round >= 90 ? 960 : 1100;
  // Odd rounds read 71 and even ones 69, so each dip starts the wait again. Round 39 is odd and 72
  // follows it, so the unbroken spell runs from 39 and raises in 54.
  if (node == 3 && round >= 20) humidity = round % 2 ? 71 : 69;
  if (node == 3 && round >= 40) humidity = 72;
  // The alarm is already raised here, and the dips to 68.5 must not clear it; 66 in round 80 does.
  if (node == 3 && round >= 60) humidity = round % 2 ? 72 : 68.5;
  if (node == 3 && round >= 80) humidity = 66;
  NodeReading reading{true, std::vector<std::optional<double>>(MonitorFieldNames().size()), ""};
  const auto set = [&reading](MonitorField f, double v) {
    reading.values[static_cast<std::size_t>(f)] = v;
  };
  set(MonitorField::kRoom, room);
  set(MonitorField::kHeating, heating);
  set(MonitorField::kCooling, 24);
  set(MonitorField::kCo2, co2);
  set(MonitorField::kCo2Setpoint, 800);
  set(MonitorField::kHumidity, humidity);
  set(MonitorField::kLux, 350);
  set(MonitorField::kOccupancy, 1);
  return reading;
}

// (round, node, rule, raised, value)
using Change = std::tuple<int, std::size_t, std::string, bool, std::optional<double>>;

// What the monitor told its callbacks during one run, to be compared with what it stored in the
// history.
struct Watched {
  std::vector<Change> changes;
  std::vector<MonitorNotice::Kind> notices;
};

// Rounds first..last-1 of the script into the history at path; round r is stamped r minutes
// after 2024-03-04 09:00 local time.
Watched Monitor(const std::string& path, int first, int last,
                std::function<void(History&, int)> between = nullptr) {
  Clock::Instance().UseVirtual(true);
  std::tm start{};
  start.tm_year = 124, start.tm_mon = 2, start.tm_mday = 4, start.tm_hour = 9;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 are March 2024. With tm_isdst at -1
  // the library works out summer time itself.
  start.tm_min = first, start.tm_isdst = -1;
  Clock::Instance().SetLocalTime(start);
  std::tm t0 = start;
  // Round 0 is 09:00 even for a run that starts later, so both halves of a restart share one
  // numbering: 10:10 is round 70 in either.
  t0.tm_min = 0;
  const std::int64_t zero = static_cast<std::int64_t>(std::mktime(&t0)) * 1000;
  MonitorOptions options;
  for (int n = 0; n < kNodes; ++n) options.nodes.push_back({"sim:" + std::to_string(n + 1), ""});
  options.everyMs = kEvery;
  options.forMs = (last - first) * kEvery;
  auto history = History::OpenForWriting(path);
  EXPECT_TRUE(history.Ok()) << history.Failure().message;
  // The poller starts at the script's round, so a second run picks up where the first one ended.
  test::ScriptedPoller poller(kNodes, first, Room);
  Watched run;
  MonitorCalls calls;
  calls.onChange = [&](const AlarmEvent& e) {
    // Turns a time back into a round: 720000 ms after 09:00 is round 12.
    run.changes.emplace_back(int((e.timeMs - zero) / kEvery), e.node, e.rule, e.raised, e.value);
  };
  calls.onNotice = [&](const MonitorNotice& n) { run.notices.push_back(n.kind); };
  calls.beforeRound = [&](int round) {
    // The monitor counts its rounds from 0 in each run; adding first gives the script's round.
    if (between) between(**history, first + round);
  };
  const Result<MonitorEnd> end = RunMonitor(options, poller, **history, calls);
  EXPECT_TRUE(end.Ok());
  EXPECT_EQ(end->rounds, last - first);
  return run;
}

// Room 0 misses rounds 10, 11 and 12, so it is raised in 12 with the count 3 as its value, and the
// first answer in 20 clears it with no value. The setpoint raised in round 30 gives an alarm 15
// rounds later, in 45.
const std::vector<Change> kExpected = {
    {12, 0, "unreachable", true, 3.0},        {20, 0, "unreachable", false, std::nullopt},
    {45, 1, "room-temperature", true, 21.5},  {54, 3, "humidity", true, 72.0},
    {70, 1, "room-temperature", false, 24.6}, {75, 2, "co2", true, 1100.0},
    {80, 3, "humidity", false, 66.0},         {100, 2, "co2", false, 900.0}};

// Reads the events back from the file in the same form as the callbacks give them, so one table
// checks both.
std::vector<Change> Stored(const std::string& path) {
  auto h = History::OpenForReading(path);
  EXPECT_TRUE(h.Ok());
  std::vector<Change> changes;
  std::tm t0{};
  // Must be the same 09:00 that Monitor starts from, or the stored rounds would be shifted.
  t0.tm_year = 124, t0.tm_mon = 2, t0.tm_mday = 4, t0.tm_hour = 9, t0.tm_isdst = -1;
  const std::int64_t zero = static_cast<std::int64_t>(std::mktime(&t0)) * 1000;
  const Result<std::vector<StoredEvent>> events = (*h)->Events(std::nullopt, false);
  EXPECT_TRUE(events.Ok());
  // Without events the list stays empty, so the caller's comparison fails instead of a failed
  // result being read.
  if (!events) return changes;
  // The url "sim:1" gives "1" after its first four characters, and less one that is node 0.
  for (const StoredEvent& e : *events)
    changes.emplace_back(int((e.timeMs - zero) / kEvery), std::stoul(e.url.substr(4)) - 1, e.rule,
                         e.raised, e.value);
  return changes;
}

TEST(Alarms, AScriptedBuildingGivesExactlyTheExpectedEvents) {
  TempFolder folder;
  const std::string path = folder.File("h.sqlite");
  const Watched run = Monitor(path, 0, 120);
  EXPECT_EQ(run.changes, kExpected);
  EXPECT_EQ(Stored(path), kExpected);
  EXPECT_TRUE(run.notices.empty());
}

TEST(Alarms, ARestartRaisesNothingTwice) {
  TempFolder folder;
  const std::string path = folder.File("h.sqlite");
  // Stopped with room 1 and the humidity of room 3 raised; started again where it stopped.
  Monitor(path, 0, 58);
  // Only the history file links the two runs, so what was already raised has to come from it. Room
  // 1 is raised in 45 by the first run and cleared in 70 by the second.
  Monitor(path, 58, 120);
  EXPECT_EQ(Stored(path), kExpected);
}

TEST(Alarms, AFullDiskKeepsTheChangesUntilItCanWriteThem) {
  TempFolder folder;
  const std::string path = folder.File("h.sqlite");
  // No page can be added from round 5 to round 50, and the changes of rounds 12, 20 and 45 fall in
  // that time.
  const Watched run = Monitor(path, 0, 120, [](History& h, int round) {
    if (round == 5) h.LimitPages(1);  // no page more than it has
    if (round == 50) h.LimitPages(1 << 30);
  });
  EXPECT_EQ(run.changes, kExpected);
  // One notice when writing stops and one when it resumes, not one for each round between.
  EXPECT_EQ(run.notices, (std::vector<MonitorNotice::Kind>{MonitorNotice::Kind::kDiskFull,
                                                           MonitorNotice::Kind::kWritingAgain}));
  // The delayed events keep the rounds in which they happened, not the one in which they could be
  // written.
  EXPECT_EQ(Stored(path), kExpected);
}

TEST(AlarmRules, MistakesAreToldByFileAndLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\n  \"co2\": {\"ppm\": 300,}\n}", "r.json:2: not JSON"},
      {"{\n  \"co2\": {\"ppm\": 300},\n  \"smoke\": {}\n}", "r.json:3: unknown rule \"smoke\""},
      {"{\n  \"humidity\": {\n    \"low\": 30,\n    \"hihg\": 60\n  }\n}",
       "r.json:4: rule \"humidity\" has no \"hihg\""},
      {"{\n  \"room-temperature\": {\n    \"kelvin\": -1\n  }\n}",
       "r.json:3: \"kelvin\" needs a number from 0.1 to 50, found -1"},
      {"{\n  \"co2\": {\n    \"for\": 15\n  }\n}", "r.json:3: \"for\" needs a duration"},
      {"{\n  \"co2\": {\"ppm\": 100,\n    \"hysteresis\": 100}\n}",
       "r.json:2: \"hysteresis\" needs to be less than \"ppm\""},
      {"{\"unreachable\": {\"rounds\": 2.5}}", "r.json:1: \"rounds\" needs a whole number"},
      {"[]", "r.json:1: the rules need a JSON object"},
      {"{\n\"mqtt-commands\": {\n\"writable\": \"a\"}}", "r.json:3: \"writable\" needs a list"},
      {"{\"mqtt-commands\": {\"writable\": [\"a\",\n 3]}}", "r.json:1: \"writable\" needs field"},
      {"{\"mqtt-commands\": {\"read\": []}}", "r.json:1: \"mqtt-commands\" has no \"read\""},
  };
  for (const auto& [text, says] : cases) {
    const Result<AlarmRules> rules = ParseAlarmRules(text, "r.json");
    ASSERT_FALSE(rules.Ok()) << text;
    EXPECT_EQ(rules.Failure().message.rfind(says, 0), 0u) << rules.Failure().message;
    EXPECT_EQ(rules.Failure().exitStatus, kExitUsage);
    EXPECT_EQ(rules.Failure().message.find('\n'), std::string::npos);
  }
  // Only some keys are given; those left out keep their defaults, such as the hysteresis of 50 and
  // the whole room temperature rule.
  const Result<AlarmRules> rules = ParseAlarmRules(
      R"({"co2": {"ppm": 150, "for": "5m"}, "humidity": {"enabled": false}})", "r.json");
  ASSERT_TRUE(rules.Ok()) << rules.Failure().message;
  EXPECT_EQ(rules->co2.ppm, 150);
  EXPECT_EQ(rules->co2.forMs, 5 * kMinute);
  EXPECT_EQ(rules->co2.hysteresis, 50);
  EXPECT_FALSE(rules->humidity.enabled);
  EXPECT_TRUE(rules->roomTemperature.enabled);
}

}  // namespace
}  // namespace kz3

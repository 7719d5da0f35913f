// A virtual day of a building of 200 rooms behind four gateways of 50, a round a minute, with
// three faults: the second gateway stopped for an hour, a room's heating setpoint raised, a CO2
// source in another room. Exactly the expected alarm events come of it, none for any other room,
// and the history holds the whole day. With KZ3_KEEP_DAY=FOLDER the history is kept there as
// day.sqlite, to be queried and drawn (docs/monitoring.md).
//
// The rooms are scripted, not simulated nodes read through the plug-in's pages: a day of 200
// nodes through the pages is hundreds of thousands of sheet reads, many minutes on this machine.
// The gateways' URLs only name them (the scripted poller sends nothing anywhere).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "ScriptedPoller.h"
#include "clock/Clock.h"
#include "control/TempFolder.h"
#include "host/monitor/Monitor.h"

namespace kz3 {
namespace {

constexpr std::int64_t kEvery = 60000;
constexpr int kRounds = 24 * 60;
constexpr std::size_t kGateways = 4, kPerGateway = 50, kNodes = kGateways * kPerGateway;
constexpr double kPi = 3.14159265358979323846;

// The faults: rounds are minutes from midnight.
constexpr std::size_t kStoppedGateway = 1;  // nodes 50-99
constexpr int kStopFrom = 5 * 60, kStopUntil = 6 * 60;
constexpr std::size_t kSetpointRoom = 7;  // heating 21 -> 26 (cooling 24 -> 28) at 10:00
constexpr int kSetpointAt = 10 * 60;
constexpr std::size_t kCo2Room = 150;  // a source from 15:00 to 17:00
constexpr int kCo2From = 15 * 60, kCo2Until = 17 * 60;

double Hundredths(double v) {
  return std::round(v * 100) / 100;
}

// A room drifts by 0.3 K over the day; the raised room warms towards its new setpoint with a
// two-hour time constant.
double Room(std::size_t node, int round) {
  const auto wave = [node](int r) {
    return 21 + 0.3 * std::sin(2 * kPi * r / 1440 + double(node));
  };
  if (node != kSetpointRoom || round < kSetpointAt) return Hundredths(wave(round));
  return Hundredths(26 - (26 - wave(kSetpointAt)) * std::exp(-(round - kSetpointAt) / 120.0));
}

// Occupied 08:00-18:00, up to 700 ppm; the source adds up to 800 ppm and decays once it stops.
double Co2(std::size_t node, int round) {
  double ppm = 450;
  if (round >= 480 && round < 1080) ppm += 250 * std::sin(kPi * (round - 480) / 600);
  if (node == kCo2Room && round >= kCo2From)
    ppm += round < kCo2Until ? 800 * (1 - std::exp(-(round - kCo2From) / 15.0))
                             : 800 * (1 - std::exp(-(kCo2Until - kCo2From) / 15.0)) *
                                   std::exp(-(round - kCo2Until) / 20.0);
  return std::round(ppm);
}

NodeReading Reading(std::size_t node, int round) {
  const std::size_t fields = MonitorFieldNames().size();
  if (node / kPerGateway == kStoppedGateway && round >= kStopFrom && round < kStopUntil)
    return {false, std::vector<std::optional<double>>(fields), "gateway stopped"};
  std::vector<std::optional<double>> values(fields);
  const auto set = [&values](MonitorField f, double v) { values[std::size_t(f)] = v; };
  const bool raised = node == kSetpointRoom && round >= kSetpointAt;
  set(MonitorField::kRoom, Room(node, round));
  set(MonitorField::kHeating, raised ? 26 : 21);
  set(MonitorField::kCooling, raised ? 28 : 24);
  set(MonitorField::kCo2, Co2(node, round));
  set(MonitorField::kCo2Setpoint, 800);
  set(MonitorField::kHumidity, std::round(450 + 50 * std::sin(2 * kPi * round / 1440)) / 10);
  return {true, std::move(values), ""};
}

std::vector<ListedNode> Building() {
  std::vector<ListedNode> nodes;
  for (std::size_t n = 0; n < kNodes; ++n)
    nodes.push_back({"modbus://127.0.0.1:" + std::to_string(15020 + n / kPerGateway) + "/" +
                         std::to_string(n % kPerGateway + 1),
                     "Room " + std::to_string(n + 1)});
  return nodes;
}

// (round, node, rule, raised, value)
using Change = std::tuple<int, std::size_t, std::string, bool, std::optional<double>>;

std::vector<Change> Expected() {
  std::vector<Change> changes;
  // The stopped gateway: each of its rooms raised after three failed rounds, cleared once back.
  for (std::size_t n = 0; n < kPerGateway; ++n)
    changes.push_back({kStopFrom + 2, kStoppedGateway * kPerGateway + n, "unreachable", true, 3.0});
  for (std::size_t n = 0; n < kPerGateway; ++n)
    changes.push_back({kStopUntil, kStoppedGateway * kPerGateway + n, "unreachable", false, {}});
  changes.push_back({kSetpointAt + 15, kSetpointRoom, "room-temperature", true, 21.54});
  // 2 K below the new setpoint for 15 minutes; back within 1.5 K (the hysteresis) at 12:26.
  changes.push_back({746, kSetpointRoom, "room-temperature", false, 24.5});
  // Over 1000 ppm from 15:09, raised at 15:24; back to 950 ppm or less at 17:13.
  changes.push_back({924, kCo2Room, "co2", true, 1271.0});
  changes.push_back({1033, kCo2Room, "co2", false, 928.0});
  return changes;
}

TEST(VirtualDay, TwoHundredRoomsGiveExactlyTheExpectedEventsAndAWholeDay) {
  TempFolder folder;
  const char* keep = std::getenv("KZ3_KEEP_DAY");
  std::string path = folder.File("day.sqlite");
  if (keep && *keep) {
    std::filesystem::create_directories(keep);
    path = (std::filesystem::path(keep) / "day.sqlite").string();
    // A day written over another would double its events.
    ASSERT_FALSE(std::filesystem::exists(path)) << path << " is there already";
  }
  Clock::Instance().UseVirtual(true);
  std::tm midnight{};
  midnight.tm_year = 124, midnight.tm_mon = 2, midnight.tm_mday = 4, midnight.tm_isdst = -1;
  Clock::Instance().SetLocalTime(midnight);
  std::tm t0 = midnight;
  const std::int64_t zero = static_cast<std::int64_t>(std::mktime(&t0)) * 1000;

  MonitorOptions options;
  options.nodes = Building();
  options.everyMs = kEvery;
  options.forMs = kRounds * kEvery;
  std::vector<Change> seen;
  {
    auto history = History::OpenForWriting(path);
    ASSERT_TRUE(history.Ok()) << history.Failure().message;
    test::ScriptedPoller poller(kNodes, 0,
                                [](int round, std::size_t node) { return Reading(node, round); });
    MonitorCalls calls;
    calls.onChange = [&](const AlarmEvent& e) {
      seen.emplace_back(int((e.timeMs - zero) / kEvery), e.node, e.rule, e.raised, e.value);
    };
    const Result<MonitorEnd> end = RunMonitor(options, poller, **history, calls);
    ASSERT_TRUE(end.Ok()) << end.Failure().message;
    EXPECT_EQ(end->rounds, kRounds);
  }
  const std::vector<Change> expected = Expected();
  EXPECT_EQ(seen, expected);

  auto history = History::OpenForReading(path);
  ASSERT_TRUE(history.Ok()) << history.Failure().message;
  const Result<std::vector<StoredEvent>> events = (*history)->Events(std::nullopt, false);
  ASSERT_TRUE(events.Ok());
  std::vector<Change> stored;
  for (const StoredEvent& e : *events)
    stored.emplace_back(int((e.timeMs - zero) / kEvery), std::stoul(e.label.substr(5)) - 1, e.rule,
                        e.raised, e.value);
  EXPECT_EQ(stored, expected);
  EXPECT_TRUE((*history)->Events(std::nullopt, true)->empty());

  // Every room's whole day, a row a minute, the stopped hour as empty samples.
  const Result<std::vector<NodeHistory>> day = (*history)->Samples({});
  ASSERT_TRUE(day.Ok());
  ASSERT_EQ(day->size(), kNodes);
  for (std::size_t n = 0; n < kNodes; ++n) {
    const kz3qt::TrendTable table = (*day)[n].Table();
    const auto& rows = table.rows;
    ASSERT_EQ(rows.size(), std::size_t{kRounds}) << n;
    for (const int r : {0, kStopFrom, kSetpointAt + 15, kCo2From + 30, kRounds - 1})
      EXPECT_EQ(rows[r].values, Reading(n, r).values) << n << " " << r;
  }
  EXPECT_EQ((*day)[kStoppedGateway * kPerGateway].Table().rows[kStopFrom].time,
            "2024-03-04T05:00:00");
}

}  // namespace
}  // namespace kz3

// kz3-host trend: fields sampled from the sheet's own pages on the virtual clock, gaps where the
// node did not answer, and the command's files and one-line errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../control/TempFolder.h"
#include "common/TimeText.h"
#include "clock/Clock.h"
#include "common/Process.h"
#include "host/cli/Cli.h"
#include "host/sheet/Dump.h"
#include "host/trend/Trend.h"
#include "ui/MessageLoop.h"

namespace kz3 {
namespace {

constexpr const char* kRoom = "HVAC actual: Temperatures: Room temperature";
constexpr const char* kHeating = "HVAC actual: Temperatures: Heating";

struct HostRun {
  int status = -1;
  std::string out, err;
};

HostRun Host(std::vector<std::string> args) {
  args.insert(args.begin(), {"kz3-host", "trend", "--module", KZ3_MODULE_PATH});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  HostRun run;
  run.status = RunHost(static_cast<int>(argv.size()), argv.data(), out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// Samples fields every stepMs (10 s) of virtual time on the live simulated node; between
// samples, between() may change the node (it is given the number of the sample to come). onCall
// sees every host call.
std::vector<kz3qt::TrendRow> Samples(const std::vector<std::string>& fields, int count,
                                     const std::function<void(HostSession&, int)>& between,
                                     std::int64_t stepMs = 10000,
                                     std::function<void(const SiteCall&)> onCall = nullptr) {
  Clock::Instance().UseVirtual(true);
  NodeOptions options;
  options.modulePath = KZ3_MODULE_PATH;
  HostSession session("", "", options);
  EXPECT_TRUE(session.Ok()) << session.Error();
  session.Node().SetLive(true);
  session.Site().SetObserver(std::move(onCall));
  std::vector<kz3qt::TrendRow> rows;
  const std::string error = WithHeadlessSheet(session, [&](SheetDriver& driver, auto&) {
    TrendSampler sampler(driver, session.Site(), fields);
    ASSERT_TRUE(sampler.Ok()) << sampler.Error();
    for (int i = 0; i < count; ++i) {
      if (i > 0) {
        between(session, i);
        MessageLoop::Instance().RunFor(stepMs);
      }
      rows.push_back(sampler.Sample(static_cast<double>(i * stepMs) / 1000));
    }
  });
  EXPECT_EQ(error, "");
  return rows;
}

TEST(Trend, RoomTemperatureFollowsASetpointRaisedHalfWay) {
  // One simulated hour; at half past, both heating setpoints go to 24.00 degrees.
  const auto rows = Samples({kRoom, kHeating}, 361, [](HostSession& session, int i) {
    if (i != 180) return;
    for (int offset : {setpoint_byte::kHeatingOccupied, setpoint_byte::kHeatingUnoccupied})
      session.Node().SetBytes(node_value::kTemperatureSetpoints, offset,
                              std::vector<std::uint8_t>{0x09, 0x60});
  });
  ASSERT_EQ(rows.size(), 361u);
  const auto value = [&](int row, int column) {
    const std::optional<double> v = rows[static_cast<std::size_t>(row)].values[column];
    EXPECT_TRUE(v.has_value()) << "row " << row << " column " << column;
    return v.value_or(0);
  };
  EXPECT_LT(value(179, 1), 23.0);
  EXPECT_DOUBLE_EQ(value(360, 1), 24.0);
  // Before the change the room drifts; after it, it climbs toward 24.
  EXPECT_NEAR(value(179, 0), value(0, 0), 1.0);
  EXPECT_GT(value(360, 0), value(180, 0) + 1.0);
  EXPECT_LE(value(360, 0), 24.5);
}

TEST(Trend, ANodeThatStopsAnsweringLeavesGaps) {
  // Every read fails while samples 3 to 5 are due; the pages keep their last texts meanwhile,
  // which must not come out as numbers.
  const auto rows = Samples({kRoom, "Sensor conf.: Humidity sensor: Humidity"}, 9,
                            [](HostSession& session, int i) {
                              if (i == 3) session.Site().AddFailure({});
                              if (i == 6) session.Site().Heal();
                            });
  ASSERT_EQ(rows.size(), 9u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool gap = i >= 3 && i <= 5;
    for (const std::optional<double>& v : rows[i].values)
      EXPECT_EQ(v.has_value(), !gap) << "sample " << i;
  }
  kz3qt::TrendTable table{{{kRoom, "°C"}, {"X", ""}}, {rows[2], rows[3]}, ""};
  const std::vector<std::string> csv = Lines(TrendCsv(table));
  EXPECT_EQ(csv[0], "time,seconds," + std::string(kRoom) + " (°C),X");
  EXPECT_EQ(csv[2].substr(csv[2].find(',')), ",30,,");
}

TEST(Trend, SampledFasterThanThePagesRefreshItRepeatsNoStaleValue) {
  // A sample every 500 ms, the page reads every 2 s; every read fails from sample 4 to 12.
  constexpr int kFail = 4, kHeal = 12, kCount = 24;
  // The samples by which the first read failed, and the first read succeeded again.
  int next = 0, firstFailed = -1, firstFresh = -1;
  const auto rows = Samples(
      {kRoom}, kCount,
      [&](HostSession& session, int i) {
        next = i;
        if (i == kFail) session.Site().AddFailure({});
        if (i == kHeal) session.Site().Heal();
      },
      500,
      [&](const SiteCall& call) {
        if (call.status != 0 && firstFailed < 0) firstFailed = next;
        if (next >= kHeal && call.status == 0 && firstFresh < 0) firstFresh = next;
      });
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kCount));
  ASSERT_GE(firstFailed, kFail);
  ASSERT_GE(firstFresh, kHeal);
  for (int i = 0; i < kCount; ++i) {
    const bool value = rows[static_cast<std::size_t>(i)].values[0].has_value();
    if (i < firstFailed || i >= kCount - 4) {
      EXPECT_TRUE(value) << "sample " << i;
    }
    if (i >= firstFailed && i < firstFresh) {
      EXPECT_FALSE(value) << "sample " << i;
    }
  }
}

TEST(Trend, ASampleHeldUpIsTakenLateWithItsOwnTimeAndNeverTwice) {
  // One read of the node takes 5 s (a silent gateway) while a sample a second is due.
  Clock::Instance().UseVirtual(true);
  NodeOptions node;
  node.modulePath = KZ3_MODULE_PATH;
  HostSession session("", "", node);
  ASSERT_TRUE(session.Ok()) << session.Error();
  std::int64_t start = -1;
  bool held = false;
  session.Site().SetObserver([&](const SiteCall&) {
    Clock& clock = Clock::Instance();
    if (start >= 0 && !held && clock.NowMs() - start >= 3000) {
      held = true;
      clock.Advance(5000);
    }
  });
  TrendOptions options;
  options.fields = {kRoom};
  options.everyMs = 1000;
  options.forMs = 12000;
  const auto table = SampleTrend(options, session, [&](const kz3qt::TrendTable& t) {
    if (t.rows.empty()) start = Clock::Instance().NowMs();
  });
  ASSERT_TRUE(table) << table.Failure().message;
  ASSERT_TRUE(held);
  const std::vector<kz3qt::TrendRow>& rows = table->rows;
  ASSERT_GE(rows.size(), 5u);
  EXPECT_LT(rows.size(), 13u) << "the seconds the read held are skipped";
  bool late = false;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_GE(rows[i].seconds - rows[i - 1].seconds, 1.0) << "row " << i;
    late = late || rows[i].seconds - rows[i - 1].seconds > 1.0;
  }
  EXPECT_TRUE(late);
  EXPECT_LE(rows.back().seconds, 12.0);
}

TEST(Trend, WritesAnHourAsCsvAndAChart) {
  TempFolder folder;
  const std::string csv = folder.File("t.csv"), png = folder.File("t.png");
  std::vector<std::string> args{"--virtual", "--for", "1h", "--every", "10s", "--csv", csv};
#if defined(KZ3_HOST_QT)
  args.insert(args.end(), {"--png", png});
#endif
  const HostRun run = Host(args);
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream csvFile(csv);
  const std::vector<std::string> lines =
      Lines(std::string(std::istreambuf_iterator<char>(csvFile), {}));
  ASSERT_EQ(lines.size(), 362u);
  for (const char* column : {"HVAC actual: Temperatures: Room temperature (°C)",
                             "HVAC actual: CO2 level (ppm)", "Light 1 and 2: Room lux level (lux)"})
    EXPECT_NE(lines[0].find(column), std::string::npos) << column;
  EXPECT_EQ(lines.back().substr(19, 6), ",3600,");
  // A virtual hour is stamped from a fixed start, or from --start.
  EXPECT_EQ(lines[1].substr(0, 20), "2024-03-04T09:00:00,");
  EXPECT_EQ(lines.back().substr(0, 20), "2024-03-04T10:00:00,");
  const HostRun started = Host({"--virtual", "--for", "10s", "--every", "10s", "--start",
                                "2025-01-02 03:04:05", "--field", kRoom});
  ASSERT_EQ(started.status, 0) << started.err;
  EXPECT_EQ(Lines(started.out).at(2).substr(0, 20), "2025-01-02T03:04:15,");
  // Fields named as get names them, and the earlier "PAGE/LABEL" taken with a note.
  const HostRun named = Host({"--virtual", "--for", "10s", "--every", "10s", "--field",
                              "HVAC actual/CO2 level", "--field", "room lux"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.err.find("note: --field \"HVAC actual/CO2 level\" is the earlier form of "
                           "\"HVAC actual: CO2 level\""),
            std::string::npos)
      << named.err;
  EXPECT_NE(Lines(named.out).at(0).find("HVAC actual: CO2 level (ppm),Light 1 and 2: Room lux"),
            std::string::npos)
      << named.out;
#if defined(KZ3_HOST_QT)
  std::ifstream pngFile(png, std::ios::binary);
  std::string signature(8, '\0');
  pngFile.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1A\n");
#else
  const HostRun refused = Host({"--virtual", "--for", "1m", "--png", png});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--png needs the desktop front end"), std::string::npos);
#endif
}

TEST(Trend, CtrlCEndsItEarlyAndWell) {
  // Real time on the simulated node, rows on standard output (no file is given); Ctrl-C once
  // two rows are out.
  TempFolder folder;
  const std::string out = folder.File("out");
  kz3::SpawnOptions options;
  options.argv = {KZ3_HOST_PATH, "trend", "--module", KZ3_MODULE_PATH,
                  "--every",     "100",   "--field",  kRoom};
  options.out = kz3::ChildStream::File(out);
  kz3::Result<kz3::Process> host = kz3::Process::Spawn(std::move(options));
  ASSERT_TRUE(host) << host.Failure().message;
  for (int i = 0; i < 200 && Lines(ReadFile(out)).size() < 3; ++i) ::usleep(50000);
  bool inTime = false;
  const kz3::Ended ended = host->Stop(std::chrono::seconds(10), SIGINT, &inTime);
  ASSERT_TRUE(inTime) << "still running after Ctrl-C";
  EXPECT_TRUE(ended.Exited(0)) << ended.Status();
  const std::vector<std::string> lines = Lines(ReadFile(out));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(19, 3), ",0,");
}

struct BadTrend {
  std::vector<std::string> args;
  std::string error;
};

void PrintTo(const BadTrend& bad, std::ostream* out) {
  for (const std::string& arg : bad.args) *out << arg << ' ';
}

class TrendErrors : public ::testing::TestWithParam<BadTrend> {};

TEST_P(TrendErrors, AreOneLineAndExit2) {
  const HostRun run = Host(GetParam().args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find(GetParam().error), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Trend, TrendErrors,
    ::testing::Values(
        BadTrend{{"--virtual", "--for", "1m", "--field", "HVAC actual: Nothing"},
                 "no field \"HVAC actual: Nothing\" (--list-fields lists them)"},
        BadTrend{{"--every", "50"}, "--every needs milliseconds from 100"},
        BadTrend{{"--for", "1d"}, "--for needs a duration"},
        BadTrend{{"--virtual"}, "--virtual needs --for"},
        BadTrend{{"--start", "2025-01-02 03:04:05"}, "--start needs --virtual"},
        BadTrend{{"--virtual", "--for", "1m", "--start", "2025-01-02"}, "--start needs \""},
        BadTrend{{"--virtual", "--for", "1m", "--node", "modbus://127.0.0.1:1/1"},
                 "--virtual runs on the simulated node only"}));

TEST(Trend, DurationsTakeAUnitOrThePlainOne) {
  struct Case {
    const char* text;
    std::int64_t plainMs;
    std::optional<std::int64_t> ms;
  };
  for (const Case& c : {Case{"90s", 1000, 90000}, Case{"10m", 1000, 600000},
                        Case{"1h", 1000, 3600000}, Case{"45", 1000, 45000}, Case{"250", 1, 250},
                        Case{"250ms", 1000, 250}, Case{"0", 1000, std::nullopt},
                        Case{"1.5h", 1000, std::nullopt}, Case{"h", 1000, std::nullopt},
                        Case{"-5s", 1000, std::nullopt}, Case{"2h", 1000, std::nullopt}})
    EXPECT_EQ(ParseDurationMs(c.text, c.plainMs, 3600000), c.ms) << c.text;
}

// The history's fast stamps read as LocalIsoText does, across a summer-time change (a zone given
// as a rule, so no zone database is needed) and on both sides of 1970.
TEST(TimeText, ManyStampsReadAsOne) {
  const char* was = std::getenv("TZ");
  const std::string saved = was ? was : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  LocalIsoStamper stamps;
  const std::int64_t change = 1711846800000;  // 2024-03-31 01:00 UTC: 02:00 becomes 03:00
  for (const std::int64_t start : {change - 3600000, std::int64_t{-7200000}})
    for (std::int64_t ms = start; ms < start + 2 * 3600000; ms += 7001)
      ASSERT_EQ(stamps.Text(ms), LocalIsoText(ms)) << ms;
  EXPECT_EQ(stamps.Text(change), "2024-03-31T03:00:00");
  if (was)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// A moment a user types is a real one or refused: no 30th of February, no 61st second.
TEST(TimeText, OnlyRealLocalTimesAreTaken) {
  const std::pair<const char*, bool> cases[] = {
      {"2024-03-04", true},          {"2024-03-04 09:05", true},   {"2024-03-04T09:05:59", true},
      {"2024-02-29 10:00", true},    {"2023-02-29 10:00", false},  {"2024-02-30 10:00", false},
      {"2024-04-31", false},         {"2024-03-04 10:61", false},  {"2024-03-04 09:05:61", false},
      {"2024-03-04 24:00", false},   {"2024-13-01", false},        {"2024-00-10", false},
      {"2024-3-4", false},           {"2024-03-04 9:05", false},   {"2024-03-04 09:05:00Z", false},
      {"yesterday", false},          {"", false},
  };
  for (const auto& [text, real] : cases)
    EXPECT_EQ(ParseLocalMs(text).has_value(), real) << text;
  // Local time reads back as written, across a month's end.
  EXPECT_EQ(LocalIsoText(*ParseLocalMs("2024-02-29 23:59:59") + 1000), "2024-03-01T00:00:00");
  EXPECT_EQ(ParseDurationMs("7d", 1000, 30LL * 86400000, true), 7 * 86400000LL);
  EXPECT_EQ(ParseDurationMs("7d", 1000, 30LL * 86400000), std::nullopt);
}

}  // namespace
}  // namespace kz3

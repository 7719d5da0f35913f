// The history file: what goes in comes out (gaps too), files not ours are left alone, one writer
// at a time, a writer killed at any moment loses at most its round, and old samples are thinned.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

#include "HistoryFixture.h"
#include "control/TempFolder.h"
#include "host/monitor/History.h"

namespace kz3 {
namespace {

const auto& kNodes = test::kHistoryNodes;
const auto& kFields = test::kHistoryFields;
constexpr std::int64_t kT0 = test::kHistoryT0;

std::unique_ptr<History> Writer(const std::string& path) {
  return test::HistoryWriter(path);
}

std::int64_t Count(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  const std::int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

// One node's field as read back: time and value, nullopt for an empty sample.
std::vector<std::pair<std::int64_t, std::optional<double>>> Series(
    const std::string& path, const std::string& node, const std::string& field,
    std::optional<std::int64_t> from = {}, std::optional<std::int64_t> to = {}) {
  std::vector<std::pair<std::int64_t, std::optional<double>>> series;
  auto reader = History::OpenForReading(path);
  EXPECT_TRUE(reader.Ok()) << (reader ? "" : reader.Failure().message);
  if (!reader) return series;
  auto read = (*reader)->Samples({node, {field}, from, to});
  EXPECT_TRUE(read.Ok()) << (read ? "" : read.Failure().message);
  if (!read) return series;
  const NodeHistory& samples = read->front();
  for (std::size_t r = 0; r < samples.timesMs.size(); ++r)
    series.emplace_back(samples.timesMs[r], samples.Value(r, 0));
  return series;
}

TEST(History, RoundsComeBackWithTheirGapsAndEvents) {
  TempFolder folder;
  const std::string path = folder.File("h.sqlite");
  {
    auto h = Writer(path);
    ASSERT_TRUE(h);
    // Room 2 fails the second round: an empty sample, not its first value again.
    EXPECT_EQ(h->WriteRound({kT0, {{21.5, 620}, {20.25, 900}}, {}}).outcome,
              WriteOutcome::kWritten);
    EXPECT_EQ(h->WriteRound({kT0 + 10000,
                             {{21.5, 630}, {std::nullopt, std::nullopt}},
                             {{kT0 + 10000, 1, "unreachable", true, 3.0}}})
                  .outcome,
              WriteOutcome::kWritten);
  }
  Result<std::unique_ptr<History>> h = History::OpenForReading(path);
  ASSERT_TRUE(h.Ok()) << h.Failure().message;
  auto all = (*h)->Samples({});
  ASSERT_TRUE(all.Ok());
  ASSERT_EQ(all->size(), 2u);
  const kz3qt::TrendTable room2 = (*all)[1].Table();
  EXPECT_EQ((*all)[1].label, "Room 2");
  ASSERT_EQ(room2.rows.size(), 2u);
  EXPECT_EQ(room2.rows[0].values, (std::vector<std::optional<double>>{20.25, 900}));
  EXPECT_EQ(room2.rows[1].values, (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(room2.columns[1].unit, "ppm");
  // By label, one field, from the second round.
  auto one = (*h)->Samples({"Room 1", {"A: CO2"}, kT0 + 1, std::nullopt});
  ASSERT_TRUE(one.Ok());
  ASSERT_EQ(one->size(), 1u);
  ASSERT_EQ((*one)[0].timesMs.size(), 1u);
  EXPECT_EQ((*one)[0].Value(0, 0), 630);
  EXPECT_FALSE((*h)->Samples({"Room 9", {}, {}, {}}).Ok());
  EXPECT_FALSE((*h)->Samples({"", {"A: Nothing"}, {}, {}}).Ok());
  auto events = (*h)->Events(std::nullopt, true);
  ASSERT_TRUE(events.Ok());
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].url, kNodes[1].url);
  EXPECT_EQ((*events)[0].rule, "unreachable");
  EXPECT_EQ((*events)[0].value, 3.0);
}

// Rounds still staged and rounds already moved into the samples read back alike, while the
// writer runs and after it closed; a round written again replaces the first.
TEST(History, StagedAndMovedRoundsReadBackAlike) {
  TempFolder folder;
  const std::string path = folder.File("h.sqlite");
  auto h = Writer(path);
  ASSERT_TRUE(h);
  constexpr int kRounds = 150;  // more than one move of the staged rounds
  const auto value = [](int r) { return r % 7 == 0 ? std::nullopt : std::optional<double>(r); };
  for (int r = 0; r < kRounds; ++r)
    ASSERT_EQ(h->WriteRound({kT0 + r * 10000, {{value(r), 1}, {2, 2}}, {}}).outcome,
              WriteOutcome::kWritten);
  ASSERT_EQ(h->WriteRound({kT0 + 10000, {{-1.0, 1}, {2, 2}}, {}}).outcome, WriteOutcome::kWritten);
  for (const bool open : {true, false}) {
    if (!open) h.reset();
    auto reader = History::OpenForReading(path);
    ASSERT_TRUE(reader.Ok());
    EXPECT_EQ(*(*reader)->LastRoundMs("Room 1"), kT0 + (kRounds - 1) * 10000) << open;
    auto room = (*reader)->Samples({"Room 1", {"A: Room"}, {}, {}});
    ASSERT_TRUE(room.Ok());
    const kz3qt::TrendTable table = (*room)[0].Table();
    const auto& rows = table.rows;
    ASSERT_EQ(rows.size(), std::size_t{kRounds}) << open;
    for (int r = 0; r < kRounds; ++r) {
      EXPECT_EQ(rows[r].seconds, r * 10.0);
      EXPECT_EQ(rows[r].values[0], r == 1 ? std::optional<double>(-1) : value(r)) << r;
    }
    // Both fields, from the round written again on: merged by time, the later write standing.
    auto both = (*reader)->Samples({"Room 1", {}, kT0 + 10000, kT0 + 20000});
    ASSERT_TRUE(both.Ok());
    const kz3qt::TrendTable both2 = (*both)[0].Table();
    const auto& two = both2.rows;
    ASSERT_EQ(two.size(), 2u) << open;
    EXPECT_EQ(two[0].values, (std::vector<std::optional<double>>{-1.0, 1}));
    EXPECT_EQ(two[1].values, (std::vector<std::optional<double>>{2, 1}));
    EXPECT_EQ(two[1].seconds, 10.0);
  }
}

// A history of schema 2 (a row a sample, nothing staged) opens, keeps its samples, empty ones
// and those of two quarter hours included, and takes new ones.
TEST(History, AnOlderHistoryIsBroughtUp) {
  TempFolder folder;
  const std::string path = folder.File("old.sqlite");
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE nodes(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE, "
                         "label TEXT NOT NULL);"
                         "CREATE TABLE fields(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
                         "unit TEXT NOT NULL);"
                         "CREATE TABLE samples(node INTEGER NOT NULL, field INTEGER NOT NULL, "
                         "time INTEGER NOT NULL, value REAL, PRIMARY KEY(node, field, time)) "
                         "WITHOUT ROWID;"
                         "CREATE TABLE events(id INTEGER PRIMARY KEY, time INTEGER NOT NULL, node "
                         "INTEGER NOT NULL, rule TEXT NOT NULL, raised INTEGER NOT NULL, value "
                         "REAL, pending INTEGER NOT NULL DEFAULT 0);"
                         "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL) "
                         "WITHOUT ROWID;"
                         "INSERT INTO nodes VALUES(1, 'modbus://127.0.0.1:1502/1', 'Room 1');"
                         "INSERT INTO fields VALUES(1, 'A: Room', '°C');"
                         "INSERT INTO samples VALUES(1, 1, 1709539200000, 21.5);"
                         "INSERT INTO samples VALUES(1, 1, 1709539210000, NULL);"
                         "INSERT INTO samples VALUES(1, 1, 1709540100000, 23.25);"
                         "INSERT INTO events VALUES(1, 1709539210000, 1, 'unreachable', 1, 3, 0);"
                         "PRAGMA application_id=1264202568; PRAGMA user_version=2;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_FALSE(History::OpenForReading(path).Ok());  // readers leave it to the monitor
  {
    auto h = Writer(path);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->WriteRound({kT0 + 910000, {{22.0, 1}, {2, 2}}, {}}).outcome,
              WriteOutcome::kWritten);
  }
  EXPECT_EQ(Count(path, "PRAGMA user_version"), kHistorySchema);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM sqlite_master WHERE name = 'samples'"), 0);
  using Row = std::pair<std::int64_t, std::optional<double>>;
  EXPECT_EQ(Series(path, "Room 1", "A: Room"),
            (std::vector<Row>{
                {kT0, 21.5}, {kT0 + 10000, std::nullopt}, {kT0 + 900000, 23.25}, {kT0 + 910000, 22}}));
  auto reader = History::OpenForReading(path);
  ASSERT_TRUE(reader.Ok());
  EXPECT_EQ((*reader)->Events(std::nullopt, false)->size(), 1u);
}

TEST(History, FilesNotOursOrNewerAreRefusedUntouched) {
  TempFolder folder;
  struct Case {
    const char* name;
    const char* sql;  // run on a fresh SQLite file; null: the text is the file
    const char* text;
    std::string says;
  };
  const std::string newer = std::to_string(kHistorySchema + 1);
  const Case cases[] = {
      {"notes.txt", nullptr, "room 3 is cold\n", "not a kz3 monitor history"},
      {"other.sqlite", "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr,
       "not a kz3 monitor history"},
      {"newer.sqlite", nullptr, nullptr, "newer kz3-host (history schema " + newer},
  };
  for (const Case& c : cases) {
    const std::string path = folder.File(c.name);
    if (c.text) {
      WriteFile(path, c.text);
    } else if (c.sql) {
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr);
      sqlite3_close(db);
    } else {
      Writer(path).reset();
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      sqlite3_exec(db, ("PRAGMA user_version=" + newer).c_str(), nullptr, nullptr, nullptr);
      sqlite3_close(db);
    }
    const std::string before = ReadFile(path);
    for (bool write : {true, false}) {
      auto h = write ? History::OpenForWriting(path) : History::OpenForReading(path);
      ASSERT_FALSE(h.Ok()) << c.name;
      EXPECT_NE(h.Failure().message.find(c.says), std::string::npos) << h.Failure().message;
      EXPECT_EQ(h.Failure().exitStatus, kExitUsage);
    }
    EXPECT_EQ(ReadFile(path), before) << c.name;
  }
}

TEST(History, ASecondWriterIsRefusedWhileTheFirstHoldsIt) {
  TempFolder folder;
  const std::string path = folder.File("h.sqlite");
  auto first = Writer(path);
  auto second = History::OpenForWriting(path);
  ASSERT_FALSE(second.Ok());
  EXPECT_NE(second.Failure().message.find("in use by another process"), std::string::npos);
  EXPECT_TRUE(History::OpenForReading(path).Ok());  // readers are welcome
  first.reset();
  EXPECT_TRUE(History::OpenForWriting(path).Ok());
}

// A writer killed at random moments: the file opens, every round in it is whole, and each
// round's event is there exactly when its round is.
TEST(History, AWriterKilledAtAnyMomentLosesAtMostItsRound) {
  TempFolder folder;
  const std::string path = folder.File("h.sqlite");
  std::mt19937 random(34);
  std::int64_t next = kT0;
  std::size_t rounds = 0;
  for (int attempt = 0; attempt < 15; ++attempt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto h = History::OpenForWriting(path);
      if (!h || !(*h)->Register(kNodes, kFields)) ::_exit(3);
      for (std::int64_t t = next;; t += 1000) {
        HistoryRound round{t, {{double(t % 1000000), 1.0}, {2.0, std::nullopt}}, {}};
        if (t / 1000 % 3 == 0)
          round.events.push_back({t, std::size_t(t / 1000 % 2), "co2", true, double(t)});
        (*h)->WriteRound(round);
      }
    }
    // Late enough that a slow build (sanitizers) has written some rounds.
    ::usleep(std::uniform_int_distribution<useconds_t>(5000, 80000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
    // The lock of the killed writer is free again (registering: a writer killed before it did
    // leaves no fields to read).
    ASSERT_TRUE(Writer(path));
    EXPECT_EQ(Count(path, "SELECT count(*) FROM pragma_quick_check WHERE quick_check <> 'ok'"), 0);
    // Each round whole: both rooms have it, Room 1 with both values, Room 2 with its one.
    const auto room1 = Series(path, "Room 1", "A: Room"), co2 = Series(path, "Room 1", "A: CO2");
    const auto room2 = Series(path, "Room 2", "A: Room");
    ASSERT_EQ(room1.size(), room2.size());
    ASSERT_EQ(room1.size(), co2.size());
    std::set<std::int64_t> times;
    for (std::size_t i = 0; i < room1.size(); ++i) {
      const std::int64_t t = room1[i].first;
      EXPECT_EQ(room1[i].second, double(t % 1000000)) << t;
      EXPECT_EQ(co2[i], std::make_pair(t, std::optional<double>(1.0)));
      EXPECT_EQ(room2[i], std::make_pair(t, std::optional<double>(2.0)));
      times.insert(t);
    }
    // An event exactly for each round of a third second that is there.
    auto reader = History::OpenForReading(path);
    ASSERT_TRUE(reader.Ok());
    const auto events = (*reader)->Events(std::nullopt, false);
    ASSERT_TRUE(events.Ok());
    std::set<std::int64_t> evented;
    for (const StoredEvent& e : *events) {
      EXPECT_TRUE(times.count(e.timeMs)) << e.timeMs;
      EXPECT_TRUE(evented.insert(e.timeMs).second) << "written twice: " << e.timeMs;
    }
    std::size_t thirds = 0;
    for (std::int64_t t : times) thirds += t / 1000 % 3 == 0;
    EXPECT_EQ(evented.size(), thirds);
    next = room1.empty() ? kT0 : room1.back().first + 1000;
    rounds = room1.size();
  }
  EXPECT_GT(rounds, 15u);
}

TEST(History, OldSamplesAreThinnedToOneEveryQuarterHour) {
  TempFolder folder;
  const std::string path = folder.File("h.sqlite");
  auto h = Writer(path);
  ASSERT_TRUE(h);
  // Two hours at 10 s; the first sample of each quarter hour of Room 1 failed.
  constexpr std::int64_t kQuarter = 15 * 60 * 1000;
  for (std::int64_t t = kT0; t < kT0 + 8 * kQuarter; t += 10000) {
    const bool failed = (t - kT0) % kQuarter == 0;
    std::optional<double> room = failed ? std::nullopt : std::optional<double>(double(t));
    ASSERT_EQ(h->WriteRound({t, {{room, 1}, {2, 2}}, {}}).outcome, WriteOutcome::kWritten);
  }
  // Keep one hour whole: the first four quarters go down to one sample a node and field.
  const std::int64_t now = kT0 + 8 * kQuarter;
  auto removed = h->Thin(now, 4 * kQuarter);
  ASSERT_TRUE(removed.Ok());
  EXPECT_EQ(*removed, 4 * 4 * (90 - 1));
  // Each node's field keeps one sample a quarter of the first hour, the first with a value: the
  // failed first read of Room 1 does not stand for its quarter. The second hour is whole.
  for (const auto& node : kNodes) {
    for (const auto& field : kFields) {
      const auto old = Series(path, node.label, field.name, {}, kT0 + 4 * kQuarter - 1);
      ASSERT_EQ(old.size(), 4u) << node.label << field.name;
      for (int q = 0; q < 4; ++q) {
        const bool failed = node.label == "Room 1" && field.name == "A: Room";
        EXPECT_EQ(old[q].first, kT0 + q * kQuarter + (failed ? 10000 : 0));
        EXPECT_TRUE(old[q].second);
      }
      EXPECT_EQ(Series(path, node.label, field.name, kT0 + 4 * kQuarter).size(), 360u);
    }
  }
  EXPECT_EQ(*h->Thin(now, 4 * kQuarter), 0);
}

// A block damaged on disk: a query says so rather than showing part of it, the other rooms read
// as before, and the monitor goes on writing, keeping what could be read of it.
TEST(History, ADamagedBlockIsSaidNotGuessed) {
  TempFolder folder;
  const std::string path = folder.File("h.sqlite");
  {
    auto h = Writer(path);
    ASSERT_TRUE(h);
    for (int r = 0; r < 3; ++r)
      ASSERT_EQ(h->WriteRound({kT0 + r * 10000, {{20.0 + r, 1}, {2, 2}}, {}}).outcome,
                WriteOutcome::kWritten);
  }
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The first room's room temperature loses its last byte.
  ASSERT_EQ(sqlite3_exec(db,
                         "UPDATE blocks SET data = substr(data, 1, length(data) - 1) WHERE node = 1 "
                         "AND field = 1",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  {
    auto reader = History::OpenForReading(path);
    ASSERT_TRUE(reader.Ok());
    auto room = (*reader)->Samples({"Room 1", {"A: Room"}, {}, {}});
    ASSERT_FALSE(room.Ok());
    EXPECT_NE(room.Failure().message.find("are damaged"), std::string::npos)
        << room.Failure().message;
  }
  using Row = std::pair<std::int64_t, std::optional<double>>;
  EXPECT_EQ(Series(path, "Room 2", "A: Room"),
            (std::vector<Row>{{kT0, 2}, {kT0 + 10000, 2}, {kT0 + 20000, 2}}));
  {
    auto h = Writer(path);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->WriteRound({kT0 + 30000, {{30.0, 1}, {2, 2}}, {}}).outcome,
              WriteOutcome::kWritten);
  }
  EXPECT_EQ(Series(path, "Room 1", "A: Room"),
            (std::vector<Row>{{kT0, 20}, {kT0 + 10000, 21}, {kT0 + 30000, 30}}));
}

}  // namespace
}  // namespace kz3

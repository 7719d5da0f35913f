// The history file: what goes in comes out (gaps too), files not ours are left alone, one writer
// at a time, a writer killed at any moment loses at most its round, and old samples are thinned.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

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

// A history of schema 2 (before rounds were staged) opens, keeps its rows and takes new ones.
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
                         "PRAGMA application_id=1264202568; PRAGMA user_version=2;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_FALSE(History::OpenForReading(path).Ok());  // readers leave it to the monitor
  {
    auto h = Writer(path);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->WriteRound({kT0 + 10000, {{22.0, 1}, {2, 2}}, {}}).outcome,
              WriteOutcome::kWritten);
  }
  EXPECT_EQ(Count(path, "PRAGMA user_version"), kHistorySchema);
  auto reader = History::OpenForReading(path);
  ASSERT_TRUE(reader.Ok());
  auto room = (*reader)->Samples({"Room 1", {"A: Room"}, {}, {}});
  ASSERT_TRUE(room.Ok());
  ASSERT_EQ((*room)[0].timesMs.size(), 2u);
  EXPECT_EQ((*room)[0].Value(0, 0), 21.5);
  EXPECT_EQ((*room)[0].Value(1, 0), 22.0);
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
    auto h = History::OpenForWriting(path);  // the lock of the killed writer is free again
    ASSERT_TRUE(h.Ok()) << h.Failure().message;
    h->reset();
    EXPECT_EQ(Count(path, "SELECT count(*) FROM pragma_quick_check WHERE quick_check <> 'ok'"), 0);
    EXPECT_EQ(Count(path,
                    "SELECT count(*) FROM (SELECT time FROM samples GROUP BY time HAVING "
                    "count(*) <> 4)"),
              0);
    EXPECT_EQ(Count(path,
                    "SELECT count(*) FROM events WHERE time NOT IN (SELECT time FROM "
                    "samples)"),
              0);
    EXPECT_EQ(Count(path, "SELECT count(DISTINCT time) FROM samples WHERE time / 1000 % 3 = 0"),
              Count(path, "SELECT count(*) FROM events"));
    next = Count(path, "SELECT coalesce(max(time), 0) FROM samples") + 1000;
    if (next == 1000) next = kT0;
  }
  EXPECT_GT(Count(path, "SELECT count(DISTINCT time) FROM samples"), 15);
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
  EXPECT_EQ(Count(path, "SELECT count(*) FROM samples WHERE time < 1709542800000"), 16);
  // The one kept is the first with a value: the failed first read did not stand for it.
  EXPECT_EQ(Count(path,
                  "SELECT count(*) FROM samples WHERE time < 1709542800000 AND value IS "
                  "NULL"),
            0);
  EXPECT_EQ(Count(path, "SELECT min(time) FROM samples WHERE node = 1 AND field = 1"), kT0 + 10000);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM samples WHERE time >= 1709542800000"), 4 * 360);
  EXPECT_EQ(*h->Thin(now, 4 * kQuarter), 0);
}

}  // namespace
}  // namespace kz3

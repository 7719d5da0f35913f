#include "host/monitor/History.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/monitor/SampleBlock.h"

namespace kz3 {
namespace {

constexpr std::int64_t kApplicationId = 0x4B5A3348;  // "KZ3H"
// A round is staged in time order, a few pages, and the staged rounds are moved into the blocks
// (a node's field a quarter hour a row, read in one sweep) every so many rounds, when each block
// gains a run. Written straight into the blocks, each round would rewrite a page of every node
// and field (about 30 MB a round for 1000 nodes).
constexpr int kFoldRounds = 60;
// Samples in node, field, time order (the rows of select) into their blocks, each merged with what
// its block holds already; of two samples of one time the one moved now stands (a round written
// again). SQLITE_OK or the failing code.
int MoveIntoBlocks(SqliteDb& db, const char* select) {
  SqliteStatement rows(db, select);
  SqliteStatement read(db, "SELECT data FROM blocks WHERE node = ?1 AND field = ?2 AND start = ?3");
  SqliteStatement write(db, "INSERT OR REPLACE INTO blocks VALUES(?1, ?2, ?3, ?4)");
  if (!rows.Ok() || !read.Ok() || !write.Ok()) return sqlite3_errcode(db.Handle());
  std::int64_t node = 0, field = 0, start = 0;
  std::vector<Sample> moving, block;
  const auto flush = [&]() {
    if (moving.empty()) return SQLITE_OK;
    block.clear();
    int code = read.Bind(1, node).Bind(2, field).Bind(3, start).Step();
    // A damaged block keeps what could be read of it: the rest was lost before this.
    if (code == SQLITE_ROW) DecodeBlock(start, read.Blob(0), block);
    read.Reset();
    if (code != SQLITE_ROW && code != SQLITE_DONE) return code;
    block.insert(block.end(), moving.begin(), moving.end());
    KeepLatest(block);
    moving.clear();
    code = write.Bind(1, node).Bind(2, field).Bind(3, start).BindBlob(4, EncodeBlock(start, block))
               .Step();
    write.Reset();
    return code == SQLITE_DONE ? SQLITE_OK : code;
  };
  int code;
  while ((code = rows.Step()) == SQLITE_ROW) {
    const std::int64_t n = rows.Int(0), f = rows.Int(1), t = rows.Int(2);
    if (n != node || f != field || BlockStart(t) != start) {
      if (const int flushed = flush(); flushed != SQLITE_OK) return flushed;
      node = n, field = f, start = BlockStart(t);
    }
    moving.push_back({t, rows.Real(3).value_or(kEmptySample)});
  }
  return code == SQLITE_DONE ? flush() : code;
}

// Each step takes the schema from the version before it to its own (its SQL, then its code when
// it has some); a file is brought up step by step in one transaction.
struct Migration {
  const char* sql;
  int (*then)(SqliteDb& db);
};
constexpr Migration kMigrations[] = {
    // 1
    {"CREATE TABLE nodes(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE, label TEXT NOT NULL);"
     "CREATE TABLE fields(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, unit TEXT NOT NULL);"
     "CREATE TABLE samples(node INTEGER NOT NULL, field INTEGER NOT NULL, time INTEGER NOT NULL,"
     " value REAL, PRIMARY KEY(node, field, time)) WITHOUT ROWID;"
     "CREATE TABLE events(id INTEGER PRIMARY KEY, time INTEGER NOT NULL, node INTEGER NOT NULL,"
     " rule TEXT NOT NULL, raised INTEGER NOT NULL, value REAL);"
     "CREATE INDEX events_by_time ON events(time);"
     "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;",
     nullptr},
    // 2: events still owed to the message broker
    {"ALTER TABLE events ADD COLUMN pending INTEGER NOT NULL DEFAULT 0;"
     "CREATE INDEX events_pending ON events(id) WHERE pending = 1;",
     nullptr},
    // 3: rounds staged in time order until they are moved into the samples
    {"CREATE TABLE staged(time INTEGER NOT NULL, node INTEGER NOT NULL, field INTEGER NOT NULL,"
     " value REAL, PRIMARY KEY(time, node, field)) WITHOUT ROWID;",
     nullptr},
    // 4: commands taken from the message broker and what became of them
    {"CREATE TABLE commands(id INTEGER PRIMARY KEY, time INTEGER NOT NULL, node TEXT NOT NULL,"
     " field TEXT NOT NULL, value TEXT NOT NULL, result TEXT NOT NULL, why TEXT NOT NULL,"
     " read_back TEXT NOT NULL);",
     nullptr},
    // 5: samples kept a node's field a quarter hour a row (a row a sample made a month's query
    // step a quarter of a million rows)
    {"CREATE TABLE blocks(node INTEGER NOT NULL, field INTEGER NOT NULL, start INTEGER NOT NULL,"
     " data BLOB NOT NULL, PRIMARY KEY(node, field, start)) WITHOUT ROWID;",
     [](SqliteDb& db) {
       const int code = MoveIntoBlocks(
           db, "SELECT node, field, time, value FROM samples ORDER BY node, field, time");
       return code == SQLITE_OK ? db.Exec("DROP TABLE samples") : code;
     }},
};
static_assert(std::size(kMigrations) == kHistorySchema);

std::int64_t PragmaInt(const SqliteDb& db, const char* sql) {
  SqliteStatement s(db, sql);
  return s.Step() == SQLITE_ROW ? s.Int(0) : -1;
}

// A file already there must be a SQLite database before SQLite may touch it: SQLite would take a
// file of another kind, or any empty file, as its own.
std::string CheckHeader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return errno == ENOENT ? "" : path + ": cannot be read (" + std::strerror(errno) + ")";
  char header[16] = {};
  const ssize_t got = ::read(fd, header, sizeof header);
  ::close(fd);
  if (got == 0) return {};
  if (got != sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0)
    return path + ": not a kz3 monitor history (left as it is)";
  return {};
}

// "" when the file is ours (or a new one) and of a schema this program knows.
std::string CheckOwner(const SqliteDb& db, const std::string& path, std::int64_t& version) {
  const std::int64_t id = PragmaInt(db, "PRAGMA application_id");
  version = PragmaInt(db, "PRAGMA user_version");
  const std::int64_t tables = PragmaInt(db, "SELECT count(*) FROM sqlite_master");
  if (id < 0 || version < 0 || tables < 0)
    return path + ": cannot be read as a history (" + db.Message() + ")";
  if (id == 0 && version == 0 && tables == 0) return {};
  if (id != kApplicationId) return path + ": not a kz3 monitor history (left as it is)";
  if (version > kHistorySchema)
    return path + ": written by a newer kz3-host (history schema " + std::to_string(version) +
           ", this one knows " + std::to_string(kHistorySchema) + "); left as it is";
  return {};
}

std::string Migrate(SqliteDb& db, std::int64_t from) {
  if (from == kHistorySchema) return {};
  if (db.Exec("BEGIN IMMEDIATE") != SQLITE_OK) return db.Message();
  for (std::int64_t v = from; v < kHistorySchema; ++v) {
    const Migration& step = kMigrations[v];
    if (db.Exec(step.sql) != SQLITE_OK || (step.then && step.then(db) != SQLITE_OK)) {
      std::string why = db.Message();
      db.Exec("ROLLBACK");
      return why;
    }
  }
  const std::string stamp = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                            ";PRAGMA user_version=" + std::to_string(kHistorySchema);
  if (db.Exec(stamp.c_str()) != SQLITE_OK || db.Exec("COMMIT") != SQLITE_OK) {
    std::string why = db.Message();
    db.Exec("ROLLBACK");
    return why;
  }
  return {};
}

}  // namespace

std::string DefaultHistoryPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::string base = data && *data ? data : std::string(home ? home : ".") + "/.local/share";
  return base + "/kz3/history.sqlite";
}

Error History::Fault(const std::string& what) const {
  return Error{path_ + ": " + what + " (" + db_.Message() + ")"};
}

Result<Done> History::Commit(bool ok, const std::string& what) {
  if (ok && db_.Exec("COMMIT") == SQLITE_OK) return Done{};
  Error error = Fault(what);
  db_.Exec("ROLLBACK");
  return error;
}

Result<std::unique_ptr<History>> History::OpenForWriting(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  std::string why;
  std::optional<FileLock> lock = FileLock::Take(path, FileLock::Wait::kNo, why);
  if (!lock) return Error{why};
  if (why = CheckHeader(path); !why.empty()) return Error{why};
  SqliteDb db;
  if (why = db.Open(path, false); !why.empty()) return Error{path + ": " + why};
  std::int64_t version = 0;
  if (why = CheckOwner(db, path, version); !why.empty()) return Error{why};
  // WAL: readers go on while a round is written; a killed writer loses at most its open round.
  bool wal = false;
  {
    SqliteStatement mode(db, "PRAGMA journal_mode=WAL");
    wal = mode.Step() == SQLITE_ROW && mode.Text(0) == "wal";
  }
  if (!wal || db.Exec("PRAGMA synchronous=NORMAL") != SQLITE_OK)
    return Error{path + ": cannot keep a write-ahead log (" + db.Message() + ")"};
  if (why = Migrate(db, version); !why.empty())
    return Error{path + ": cannot be set up (" + why + ")"};
  std::unique_ptr<History> history(new History(path, std::move(db), std::move(lock)));
  // What a killed writer left staged goes over first: the staging stays short.
  if (history->db_.Exec("BEGIN IMMEDIATE") != SQLITE_OK || history->Fold() != SQLITE_OK ||
      history->db_.Exec("COMMIT") != SQLITE_OK) {
    Error error = history->Fault("cannot be set up");
    history->db_.Exec("ROLLBACK");
    return error;
  }
  return history;
}

History::~History() {
  if (!lock_ || staged_ == 0) return;
  if (db_.Exec("BEGIN IMMEDIATE") != SQLITE_OK) return;
  // Left staged when it fails (a full disk): the next writer moves it.
  db_.Exec(Fold() == SQLITE_OK ? "COMMIT" : "ROLLBACK");
}

int History::Fold() {
  staged_ = 0;
  const int code =
      MoveIntoBlocks(db_, "SELECT node, field, time, value FROM staged ORDER BY node, field, time");
  return code == SQLITE_OK ? db_.Exec("DELETE FROM staged") : code;
}

Result<std::unique_ptr<History>> History::OpenForReading(const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0) return Error{path + ": no such history"};
  std::string why = CheckHeader(path);
  if (!why.empty()) return Error{why};
  SqliteDb db;
  if (why = db.Open(path, true); !why.empty()) return Error{path + ": " + why};
  std::int64_t version = 0;
  if (why = CheckOwner(db, path, version); !why.empty()) return Error{why};
  if (version == 0) return Error{path + ": holds no history yet"};
  if (version < kHistorySchema)
    return Error{path + ": an older history; the monitor brings it up to date when it next runs"};
  return std::unique_ptr<History>(new History(path, std::move(db), std::nullopt));
}

Result<Done> History::Register(const std::vector<ListedNode>& nodes,
                               const std::vector<MonitorColumn>& fields) {
  nodeIds_.clear();
  fieldIds_.clear();
  if (db_.Exec("BEGIN IMMEDIATE") != SQLITE_OK) return Fault("cannot be written");
  SqliteStatement node(db_,
                       "INSERT INTO nodes(url, label) VALUES(?1, ?2) ON CONFLICT(url) DO UPDATE "
                       "SET label = excluded.label RETURNING id");
  SqliteStatement field(
      db_,
      "INSERT INTO fields(name, unit) VALUES(?1, ?2) ON CONFLICT(name) DO "
      "UPDATE SET unit = CASE excluded.unit WHEN '' THEN unit ELSE excluded.unit END "
      "RETURNING id");
  bool ok = node.Ok() && field.Ok();
  for (std::size_t i = 0; ok && i < nodes.size(); ++i) {
    ok = node.Bind(1, nodes[i].url).Bind(2, nodes[i].label).Step() == SQLITE_ROW;
    if (ok) nodeIds_.push_back(node.Int(0));
    node.Reset();
  }
  for (std::size_t i = 0; ok && i < fields.size(); ++i) {
    ok = field.Bind(1, fields[i].name).Bind(2, fields[i].unit).Step() == SQLITE_ROW;
    if (ok) fieldIds_.push_back(field.Int(0));
    field.Reset();
  }
  return Commit(ok, "cannot be written");
}

WriteResult History::WriteRound(const HistoryRound& round) {
  const auto failed = [this](int code) {
    WriteResult result{code == SQLITE_FULL ? WriteOutcome::kDiskFull : WriteOutcome::kFailed,
                       db_.Message()};
    db_.Exec("ROLLBACK");
    return result;
  };
  if (!stage_) {
    stage_ = std::make_unique<SqliteStatement>(
        db_, "INSERT OR REPLACE INTO staged VALUES(?1, ?2, ?3, ?4)");
    event_ = std::make_unique<SqliteStatement>(db_,
                                               "INSERT INTO events(time, node, rule, raised, "
                                               "value, pending) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  }
  if (!stage_->Ok() || !event_->Ok()) {
    const int code = sqlite3_errcode(db_.Handle());
    stage_.reset();
    event_.reset();
    return failed(code);
  }
  if (const int code = db_.Exec("BEGIN IMMEDIATE"); code != SQLITE_OK) return failed(code);
  SqliteStatement& sample = *stage_;
  SqliteStatement& event = *event_;
  for (std::size_t n = 0; n < round.values.size() && n < nodeIds_.size(); ++n) {
    for (std::size_t f = 0; f < round.values[n].size() && f < fieldIds_.size(); ++f) {
      sample.Bind(1, round.timeMs).Bind(2, nodeIds_[n]).Bind(3, fieldIds_[f]);
      const int code = sample.Bind(4, round.values[n][f]).Step();
      sample.Reset();
      if (code != SQLITE_DONE) return failed(code);
    }
  }
  for (const AlarmEvent& e : round.events) {
    if (e.node >= nodeIds_.size()) continue;
    event.Bind(1, e.timeMs).Bind(2, nodeIds_[e.node]).Bind(3, e.rule);
    event.Bind(4, std::int64_t{e.raised}).Bind(5, e.value).Bind(6, std::int64_t{publishing_});
    const int code = event.Step();
    event.Reset();
    if (code != SQLITE_DONE) return failed(code);
  }
  // The staged count is only a pace: a round rolled back leaves at most one fold early.
  if (++staged_ >= kFoldRounds)
    if (const int code = Fold(); code != SQLITE_OK) return failed(code);
  if (const int code = db_.Exec("COMMIT"); code != SQLITE_OK) return failed(code);
  return {};
}

Result<std::int64_t> History::Thin(std::int64_t nowMs, std::int64_t keepMs) {
  const std::int64_t cut = BlockStart(nowMs - keepMs);
  if (db_.Exec("BEGIN IMMEDIATE") != SQLITE_OK) return Fault("cannot be thinned");
  if (Fold() != SQLITE_OK) {
    Error error = Fault("cannot be thinned");
    db_.Exec("ROLLBACK");
    return error;
  }
  // Only what became old since the last thinning is looked at, a node's field at a time through
  // the blocks' key. A block keeps its first sample with a value, or its first when none has one.
  SqliteStatement done(db_, "SELECT value FROM settings WHERE key = 'thinned-to'");
  const std::int64_t from = done.Step() == SQLITE_ROW ? done.Int(0) : 0;
  std::int64_t removed = 0;
  if (cut > from) {
    SqliteStatement pairs(db_, "SELECT n.id, f.id FROM nodes AS n, fields AS f");
    SqliteStatement old(db_,
                        "SELECT start, data FROM blocks WHERE node = ?1 AND field = ?2 AND start "
                        ">= ?3 AND start < ?4");
    SqliteStatement put(db_,
                        "UPDATE blocks SET data = ?4 WHERE node = ?1 AND field = ?2 AND start = ?3");
    SqliteStatement mark(db_, "INSERT OR REPLACE INTO settings VALUES('thinned-to', ?1)");
    bool ok = pairs.Ok() && old.Ok() && put.Ok() && mark.Ok();
    std::vector<std::pair<std::int64_t, std::string>> thinned;
    std::vector<Sample> samples;
    int code = SQLITE_DONE;
    while (ok && (code = pairs.Step()) == SQLITE_ROW) {
      const std::int64_t node = pairs.Int(0), field = pairs.Int(1);
      thinned.clear();
      old.Bind(1, node).Bind(2, field).Bind(3, BlockStart(from)).Bind(4, cut);
      while ((code = old.Step()) == SQLITE_ROW) {
        samples.clear();
        // A damaged block is left as it is: thinning what cannot be read would guess.
        if (!DecodeBlock(old.Int(0), old.Blob(1), samples) || samples.size() < 2) continue;
        auto kept = std::find_if(samples.begin(), samples.end(),
                                 [](const Sample& x) { return !std::isnan(x.value); });
        if (kept == samples.end()) kept = samples.begin();
        removed += std::int64_t(samples.size()) - 1;
        thinned.emplace_back(old.Int(0), EncodeBlock(old.Int(0), {*kept}));
      }
      old.Reset();
      ok = code == SQLITE_DONE;
      for (const auto& [start, data] : thinned) {
        ok = ok && put.Bind(1, node).Bind(2, field).Bind(3, start).BindBlob(4, data).Step() ==
                       SQLITE_DONE;
        put.Reset();
      }
    }
    ok = ok && code == SQLITE_DONE && mark.Bind(1, cut).Step() == SQLITE_DONE;
    if (!ok) {
      Error error = Fault("cannot be thinned");
      db_.Exec("ROLLBACK");
      return error;
    }
  }
  if (Result<Done> committed = Commit(true, "cannot be thinned"); !committed)
    return committed.Failure();
  return removed;
}

void History::LimitPages(int pages) {
  const std::string sql = "PRAGMA max_page_count=" + std::to_string(pages);
  SqliteStatement(db_, sql.c_str()).Step();
}

}  // namespace kz3

#include "host/monitor/History.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kz3 {
namespace {

constexpr std::int64_t kApplicationId = 0x4B5A3348;  // "KZ3H"
constexpr std::int64_t kThinBucketMs = 15 * 60 * 1000;
// Samples are kept by node, field and time so that a field's history is read in one sweep; a
// round written straight into that order touches a page of every node and field (about 30 MB a
// round for 1000 nodes). A round is staged in time order instead, a few pages, and the staged
// rounds are moved over together every so many rounds, when each node and field gains a run.
constexpr int kFoldRounds = 60;

// Each step takes the schema from the version before it to its own; a file is brought up step by
// step in one transaction.
constexpr const char* kMigrations[] = {
    // 1
    "CREATE TABLE nodes(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE, label TEXT NOT NULL);"
    "CREATE TABLE fields(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, unit TEXT NOT NULL);"
    "CREATE TABLE samples(node INTEGER NOT NULL, field INTEGER NOT NULL, time INTEGER NOT NULL,"
    " value REAL, PRIMARY KEY(node, field, time)) WITHOUT ROWID;"
    "CREATE TABLE events(id INTEGER PRIMARY KEY, time INTEGER NOT NULL, node INTEGER NOT NULL,"
    " rule TEXT NOT NULL, raised INTEGER NOT NULL, value REAL);"
    "CREATE INDEX events_by_time ON events(time);"
    "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;",
    // 2: events still owed to the message broker
    "ALTER TABLE events ADD COLUMN pending INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX events_pending ON events(id) WHERE pending = 1;",
    // 3: rounds staged in time order until they are moved into the samples
    "CREATE TABLE staged(time INTEGER NOT NULL, node INTEGER NOT NULL, field INTEGER NOT NULL,"
    " value REAL, PRIMARY KEY(time, node, field)) WITHOUT ROWID;",
    // 4: commands taken from the message broker and what became of them
    "CREATE TABLE commands(id INTEGER PRIMARY KEY, time INTEGER NOT NULL, node TEXT NOT NULL,"
    " field TEXT NOT NULL, value TEXT NOT NULL, result TEXT NOT NULL, why TEXT NOT NULL,"
    " read_back TEXT NOT NULL);",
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
    if (db.Exec(kMigrations[v]) != SQLITE_OK) {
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
  const int code = db_.Exec(
      "INSERT OR REPLACE INTO samples SELECT node, field, time, value FROM staged "
      "ORDER BY node, field, time");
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
                               const std::vector<kz3qt::TrendColumn>& fields) {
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
  const std::int64_t cut = (nowMs - keepMs) / kThinBucketMs * kThinBucketMs;
  if (db_.Exec("BEGIN IMMEDIATE") != SQLITE_OK) return Fault("cannot be thinned");
  if (Fold() != SQLITE_OK) {
    Error error = Fault("cannot be thinned");
    db_.Exec("ROLLBACK");
    return error;
  }
  // Only what became old since the last thinning is looked at.
  SqliteStatement done(db_, "SELECT value FROM settings WHERE key = 'thinned-to'");
  const std::int64_t from = done.Step() == SQLITE_ROW ? done.Int(0) : 0;
  std::int64_t removed = 0;
  if (cut > from) {
    // A sample stays when it is its bucket's first with a value, or its first when none has one.
    SqliteStatement thin(
        db_,
        "DELETE FROM samples AS s WHERE time >= ?1 AND time < ?2 AND EXISTS (SELECT 1 FROM "
        "samples AS o WHERE o.node = s.node AND o.field = s.field AND o.time >= s.time / ?3 * ?3 "
        "AND o.time < s.time / ?3 * ?3 + ?3 AND o.time <> s.time AND ((o.value IS NOT NULL AND "
        "(o.time < s.time OR s.value IS NULL)) OR (s.value IS NULL AND o.value IS NULL AND "
        "o.time < s.time)))");
    SqliteStatement mark(db_, "INSERT OR REPLACE INTO settings VALUES('thinned-to', ?1)");
    const std::int64_t start = from / kThinBucketMs * kThinBucketMs;
    const bool thinned =
        thin.Bind(1, start).Bind(2, cut).Bind(3, kThinBucketMs).Step() == SQLITE_DONE;
    if (thinned) removed = sqlite3_changes(db_.Handle());
    if (!thinned || mark.Bind(1, cut).Step() != SQLITE_DONE) {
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

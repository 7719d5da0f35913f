/*
 * Wraps a SQLite connection and its prepared statements in owning objects. SqliteDb closes its
 * handle when destroyed or assigned to, and a move leaves the source empty. A statement is
 * prepared in its constructor, then bound, stepped and read by column; Reset readies it for
 * another run. Failures surface as SQLite codes or text, not as exceptions thrown here.
 */
#include "host/monitor/Sqlite.h"

#include <utility>

namespace kz3 {

SqliteDb::~SqliteDb() {
  // The v2 close tolerates statements not yet finalized: SQLite puts off the real close until the
  // last of them is gone.
  if (db_) sqlite3_close_v2(db_);
}

SqliteDb::SqliteDb(SqliteDb&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

SqliteDb& SqliteDb::operator=(SqliteDb&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

std::string SqliteDb::Open(const std::string& path, bool readOnly) {
  // NOFOLLOW refuses a path that is a symbolic link. NOMUTEX drops the connection's own locking,
  // so two threads must not use it at the same time.
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // Even a failed open usually leaves a handle, which holds the reason and must be closed, so
    // the text is copied first.
    std::string why = Message();
    sqlite3_close_v2(std::exchange(db_, nullptr));
    return why;
  }
  sqlite3_extended_result_codes(db_, 0);
  // A locked database is retried for up to 5 s before SQLITE_BUSY is returned.
  sqlite3_busy_timeout(db_, 5000);
  return {};
}

int SqliteDb::Exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

SqliteStatement::SqliteStatement(const SqliteDb& db, const char* sql) {
  if (sqlite3_prepare_v2(db.Handle(), sql, -1, &statement_, nullptr) != SQLITE_OK)
    statement_ = nullptr;
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::Bind(int at, std::int64_t value) {
  sqlite3_bind_int64(statement_, at, value);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int at, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may be a temporary.
  sqlite3_bind_text(statement_, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int at, std::optional<double> value) {
  if (value)
    sqlite3_bind_double(statement_, at, *value);
  else
    sqlite3_bind_null(statement_, at);
  return *this;
}

SqliteStatement& SqliteStatement::BindBlob(int at, std::string_view bytes) {
  // Never a null pointer: an empty blob is a blob, not NULL.
  sqlite3_bind_blob(statement_, at, bytes.empty() ? "" : bytes.data(),
                    static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  return *this;
}

int SqliteStatement::Step() {
  // Makes a failed prepare show up as an error code for callers that did not ask Ok.
  return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE;
}

void SqliteStatement::Reset() {
  sqlite3_reset(statement_);
  // sqlite3_reset alone keeps the old values; after this they are NULL, so each parameter must be
  // bound anew.
  sqlite3_clear_bindings(statement_);
}

std::int64_t SqliteStatement::Int(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string SqliteStatement::Text(int column) const {
  // Fetched before sqlite3_column_bytes, since the conversion to text can change the length.
  const auto* text = sqlite3_column_text(statement_, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
              : std::string();
}

std::optional<double> SqliteStatement::Real(int column) const {
  // Asked first because SQLite would read NULL as 0.0.
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(statement_, column);
}

std::string_view SqliteStatement::Blob(int column) const {
  const void* bytes = sqlite3_column_blob(statement_, column);
  return bytes ? std::string_view(static_cast<const char*>(bytes),
                                  static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
               : std::string_view();
}

}  // namespace kz3

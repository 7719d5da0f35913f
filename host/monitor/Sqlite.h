// A thin layer over SQLite: an open database and prepared statements with their values bound,
// never spliced into the SQL (labels and field names come from outside).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kz3 {

class SqliteDb {
 public:
  SqliteDb() = default;
  ~SqliteDb();
  SqliteDb(SqliteDb&& other) noexcept;
  SqliteDb& operator=(SqliteDb&& other) noexcept;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // "" or SQLite's reason.
  std::string Open(const std::string& path, bool readOnly);
  sqlite3* Handle() const { return db_; }
  // Runs SQL without values (schema, pragmas, transactions): SQLITE_OK or the failing code.
  int Exec(const char* sql);
  std::string Message() const { return db_ ? sqlite3_errmsg(db_) : "not open"; }

 private:
  sqlite3* db_ = nullptr;
};

class SqliteStatement {
 public:
  SqliteStatement(const SqliteDb& db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool Ok() const { return statement_ != nullptr; }
  // Values by position, from 1.
  SqliteStatement& Bind(int at, std::int64_t value);
  SqliteStatement& Bind(int at, const std::string& value);
  SqliteStatement& Bind(int at, std::optional<double> value);
  SqliteStatement& BindBlob(int at, std::string_view bytes);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Done with the rows; the statement may be bound and stepped again.
  void Reset();

  std::int64_t Int(int column) const;
  std::string Text(int column) const;
  std::optional<double> Real(int column) const;
  // Valid until the next step or reset.
  std::string_view Blob(int column) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace kz3

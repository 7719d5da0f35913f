// The commands a monitor took from the message broker, each kept with its result.
#include "host/monitor/History.h"

namespace kz3 {

// No BEGIN is needed: SQLite commits a lone INSERT by itself, so a failed one leaves nothing to
// roll back. The id is left out for SQLite to assign, one above the largest in the table.
Result<Done> History::WriteCommand(const StoredCommand& c) {
  SqliteStatement insert(db_,
                         "INSERT INTO commands(time, node, field, value, result, why, read_back) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!insert.Ok()) return Fault("cannot be written");
  insert.Bind(1, c.timeMs).Bind(2, c.node).Bind(3, c.field).Bind(4, c.value);
  insert.Bind(5, c.result).Bind(6, c.why).Bind(7, c.readBack);
  if (insert.Step() != SQLITE_DONE) return Fault("cannot be written");
  return Done{};
}

// Ordered by id, so commands come back as they were stored, even when their times run backwards.
Result<std::vector<StoredCommand>> History::Commands() {
  SqliteStatement query(
      db_, "SELECT time, node, field, value, result, why, read_back FROM commands ORDER BY id");
  if (!query.Ok()) return Fault("cannot be read");
  std::vector<StoredCommand> commands;
  int code;
  while ((code = query.Step()) == SQLITE_ROW)
    commands.push_back({query.Int(0), query.Text(1), query.Text(2), query.Text(3), query.Text(4),
                        query.Text(5), query.Text(6)});
  // The loop also ends on an error; without this check, a list cut short would pass as whole.
  if (code != SQLITE_DONE) return Fault("cannot be read");
  return commands;
}

}  // namespace kz3

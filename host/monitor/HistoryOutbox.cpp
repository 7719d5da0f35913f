// The history as the broker's outbox: alarm events written while publishing are owed until the
// broker has acknowledged them, so a broker that is away, or a monitor killed, loses none.
#include "host/monitor/History.h"

namespace kz3 {

Result<std::vector<std::pair<std::int64_t, StoredEvent>>> History::OwedEvents(std::int64_t afterId,
                                                                              std::size_t limit) {
  SqliteStatement query(
      db_,
      "SELECT e.id, e.time, n.url, n.label, e.rule, e.raised, e.value FROM events AS e JOIN "
      "nodes AS n ON n.id = e.node WHERE e.pending = 1 AND e.id > ?1 ORDER BY e.id LIMIT ?2");
  if (!query.Ok()) return Fault("cannot be read");
  query.Bind(1, afterId).Bind(2, static_cast<std::int64_t>(limit));
  std::vector<std::pair<std::int64_t, StoredEvent>> events;
  int code;
  while ((code = query.Step()) == SQLITE_ROW)
    events.emplace_back(query.Int(0), StoredEvent{query.Int(1), query.Text(2), query.Text(3),
                                                  query.Text(4), query.Int(5) != 0, query.Real(6)});
  if (code != SQLITE_DONE) return Fault("cannot be read");
  return events;
}

Result<Done> History::MarkPublished(const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return Done{};
  if (db_.Exec("BEGIN IMMEDIATE") != SQLITE_OK) return Fault("cannot be written");
  SqliteStatement mark(db_, "UPDATE events SET pending = 0 WHERE id = ?1");
  bool ok = mark.Ok();
  for (std::size_t i = 0; ok && i < ids.size(); ++i) {
    ok = mark.Bind(1, ids[i]).Step() == SQLITE_DONE;
    mark.Reset();
  }
  return Commit(ok, "cannot be written");
}

}  // namespace kz3

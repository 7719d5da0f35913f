// The monitor's history: one SQLite file of nodes, fields, samples (an empty value where a read
// failed) and alarm events. One writer at a time, held by a lock file beside it; readers open
// it read-only. A file that is not a history, or of a newer schema, is refused untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "common/SafeFile.h"
#include "host/fleet/NodeList.h"
#include "host/monitor/Sqlite.h"
#include "host/monitor/MonitorColumn.h"
#include "host/trend/TrendModel.h"

namespace kz3 {

inline constexpr int kHistorySchema = 5;

// An alarm raised or cleared on the node at index node of the monitored list.
struct AlarmEvent {
  std::int64_t timeMs = 0;  // Unix time
  std::size_t node = 0;
  std::string rule;
  bool raised = false;
  std::optional<double> value;
};

// An event as stored, with its node.
struct StoredEvent {
  std::int64_t timeMs = 0;
  std::string url, label, rule;
  bool raised = false;
  std::optional<double> value;
};

// A command taken from the message broker: the node's URL (or the topic's level for a node not
// listed), the field's name, the value as given, and what became of it.
struct StoredCommand {
  std::int64_t timeMs = 0;
  std::string node, field, value;
  std::string result;  // "written", "refused", "not known"
  std::string why, readBack;
};

// One round: a row of values per node (in the order the nodes were registered; each row in the
// order of the fields), and the alarm changes it brought.
struct HistoryRound {
  std::int64_t timeMs = 0;
  std::vector<std::vector<std::optional<double>>> values;
  std::vector<AlarmEvent> events;
};

enum class WriteOutcome { kWritten, kDiskFull, kFailed };
struct WriteResult {
  WriteOutcome outcome = WriteOutcome::kWritten;
  std::string why;  // for kFailed and kDiskFull
};

// Which samples a query wants; empty means all.
struct HistoryQuery {
  std::string node;  // a URL or a label
  std::vector<std::string> fields;
  std::optional<std::int64_t> fromMs, toMs;
};

// One node's samples: a column a field, a row a round. Held compact (a month of 10 s rounds is a
// quarter of a million rows): times in ms, the values row by row, NaN where a field has none.
struct NodeHistory {
  std::string url, label;
  std::vector<MonitorColumn> columns;
  std::vector<std::int64_t> timesMs;
  std::vector<double> values;  // values[row * columns.size() + column]

  std::optional<double> Value(std::size_t row, std::size_t column) const;
  // As the trend chart and CSV take it: local ISO 8601 times, seconds from the first row.
  kz3qt::TrendTable Table() const;
};

class History {
 public:
  // For the monitor: the lock taken (a second writer is refused, exit 2), the file created or
  // migrated to this schema, WAL mode.
  static Result<std::unique_ptr<History>> OpenForWriting(const std::string& path);
  // For queries: read-only, never created or migrated.
  static Result<std::unique_ptr<History>> OpenForReading(const std::string& path);
  // A writer moves the rounds still staged into the samples.
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // The nodes and fields the rounds will carry, in their order.
  Result<Done> Register(const std::vector<ListedNode>& nodes,
                        const std::vector<MonitorColumn>& fields);
  // The round and its events in one transaction: all of it or none.
  WriteResult WriteRound(const HistoryRound& round);
  // Samples older than keepMs before nowMs thinned to the first of each 15 minutes (the first
  // with a value when one has one); returns how many went.
  Result<std::int64_t> Thin(std::int64_t nowMs, std::int64_t keepMs);

  // Events from sinceMs on, oldest first; with activeOnly, the raises not cleared since.
  Result<std::vector<StoredEvent>> Events(std::optional<std::int64_t> sinceMs, bool activeOnly);
  Result<std::vector<NodeHistory>> Samples(const HistoryQuery& query);
  // The URL of the node given by its URL or label as kept, its label in any case, or a part of
  // one label only; an error names the nodes it fits when it fits several.
  Result<std::string> NodeOf(const std::string& given);
  // The time of the node's (a URL or a label) last round; nullopt when it has none.
  Result<std::optional<std::int64_t>> LastRoundMs(const std::string& node);

  // Events written from now on are owed to a message broker until marked published.
  void OweEvents(bool owed) { publishing_ = owed; }
  // The owed events after afterId, oldest first, at most limit; id is the event's own.
  Result<std::vector<std::pair<std::int64_t, StoredEvent>>> OwedEvents(std::int64_t afterId,
                                                                       std::size_t limit);
  Result<Done> MarkPublished(const std::vector<std::int64_t>& ids);

  // A command, in a transaction of its own.
  Result<Done> WriteCommand(const StoredCommand& command);
  Result<std::vector<StoredCommand>> Commands();

  // Caps the file's size in pages (tests: a full disk).
  void LimitPages(int pages);

 private:
  History(std::string path, SqliteDb db, std::optional<FileLock> lock)
      : path_(std::move(path)), db_(std::move(db)), lock_(std::move(lock)) {}
  Error Fault(const std::string& what) const;
  // Ends the transaction: committed when ok and the commit goes through, else rolled back and
  // the fault (what could not be done, and SQLite's reason) returned.
  Result<Done> Commit(bool ok, const std::string& what);
  // Moves the staged rounds into the samples, inside the caller's transaction.
  int Fold();

  std::string path_;
  SqliteDb db_;
  std::optional<FileLock> lock_;
  std::vector<std::int64_t> nodeIds_, fieldIds_;
  bool publishing_ = false;
  // Prepared once: a round binds thousands of values.
  std::unique_ptr<SqliteStatement> stage_, event_;
  int staged_ = 0;  // rounds staged since the last fold
};

// The default history: $XDG_DATA_HOME/kz3/history.sqlite, else ~/.local/share/kz3/.
std::string DefaultHistoryPath();

}  // namespace kz3

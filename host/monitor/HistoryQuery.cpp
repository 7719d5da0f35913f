// Reading the history back: events, and samples as tables a node.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "host/monitor/History.h"

namespace kz3 {
namespace {

// Local ISO 8601 times for many stamps: time zones and their changes fall on quarter hours, so
// one conversion a quarter hour serves every stamp in it.
class LocalStamper {
 public:
  std::string Text(std::int64_t ms) {
    const std::int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const std::int64_t quarter = seconds >= 0 ? seconds / 900 : (seconds - 899) / 900;
    if (quarter != quarter_) {
      quarter_ = quarter;
      const auto start = static_cast<std::time_t>(quarter * 900);
      ::localtime_r(&start, &base_);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:", &base_);
      prefix_ = text;
    }
    const int into = static_cast<int>(seconds - quarter * 900);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", base_.tm_min + into / 60, into % 60);
    return prefix_ + text;
  }

 private:
  std::int64_t quarter_ = INT64_MIN;
  std::tm base_{};
  std::string prefix_;
};

}  // namespace

Result<std::vector<StoredEvent>> History::Events(std::optional<std::int64_t> sinceMs,
                                                 bool activeOnly) {
  // A raise is active while no clear of the same node and rule came after it.
  SqliteStatement query(
      db_,
      "SELECT e.time, n.url, n.label, e.rule, e.raised, e.value FROM events AS e JOIN nodes AS n "
      "ON n.id = e.node WHERE e.time >= ?1 AND (?2 = 0 OR (e.raised = 1 AND NOT EXISTS (SELECT 1 "
      "FROM events AS l WHERE l.node = e.node AND l.rule = e.rule AND l.id > e.id))) "
      "ORDER BY e.time, e.id");
  if (!query.Ok()) return Fault("cannot be read");
  query.Bind(1, sinceMs.value_or(INT64_MIN)).Bind(2, std::int64_t{activeOnly});
  std::vector<StoredEvent> events;
  int code;
  while ((code = query.Step()) == SQLITE_ROW)
    events.push_back({query.Int(0), query.Text(1), query.Text(2), query.Text(3), query.Int(4) != 0,
                      query.Real(5)});
  if (code != SQLITE_DONE) return Fault("cannot be read");
  return events;
}

Result<std::vector<NodeHistory>> History::Samples(const HistoryQuery& q) {
  SqliteStatement nodes(db_,
                        "SELECT id, url, label FROM nodes WHERE ?1 = '' OR url = ?1 OR label = ?1 "
                        "ORDER BY id");
  SqliteStatement fields(db_, "SELECT id, name, unit FROM fields ORDER BY id");
  // The newest rounds may still be staged: both are read, the staged after the moved.
  SqliteStatement samples(db_,
                          "SELECT time, value FROM samples WHERE node = ?1 AND field = ?2 AND "
                          "time >= ?3 AND time <= ?4 UNION ALL SELECT time, value FROM staged "
                          "WHERE node = ?1 AND field = ?2 AND time >= ?3 AND time <= ?4");
  if (!nodes.Ok() || !fields.Ok() || !samples.Ok()) return Fault("cannot be read");
  std::vector<std::pair<std::int64_t, kz3qt::TrendColumn>> columns;
  while (fields.Step() == SQLITE_ROW) {
    kz3qt::TrendColumn column{fields.Text(1), fields.Text(2)};
    bool wanted = q.fields.empty();
    for (const std::string& f : q.fields) wanted = wanted || f == column.name;
    if (wanted) columns.emplace_back(fields.Int(0), column);
  }
  for (const std::string& f : q.fields) {
    bool known = false;
    for (const auto& c : columns) known = known || c.second.name == f;
    if (!known) return Error{path_ + " holds no field \"" + f + "\""};
  }
  std::vector<NodeHistory> result;
  LocalStamper stamps;
  nodes.Bind(1, q.node);
  while (nodes.Step() == SQLITE_ROW) {
    NodeHistory node{nodes.Text(1), nodes.Text(2), {}};
    node.table.node = node.label.empty() ? node.url : node.label;
    // Rows by time: every field of a round carries the round's time. Each field comes in time
    // order, so one field (the usual query) needs no sorting; a stable sort keeps a staged
    // sample after a moved one of the same time, and the later stands.
    struct Sample {
      std::int64_t time;
      std::size_t column;
      std::optional<double> value;
    };
    std::vector<Sample> read;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      node.table.columns.push_back(columns[c].second);
      samples.Bind(1, nodes.Int(0)).Bind(2, columns[c].first);
      samples.Bind(3, q.fromMs.value_or(INT64_MIN)).Bind(4, q.toMs.value_or(INT64_MAX));
      while (samples.Step() == SQLITE_ROW) read.push_back({samples.Int(0), c, samples.Real(1)});
      samples.Reset();
    }
    const auto byTime = [](const Sample& a, const Sample& b) { return a.time < b.time; };
    if (!std::is_sorted(read.begin(), read.end(), byTime))
      std::stable_sort(read.begin(), read.end(), byTime);
    const std::int64_t first = read.empty() ? 0 : read.front().time;
    for (std::size_t i = 0; i < read.size();) {
      kz3qt::TrendRow row{stamps.Text(read[i].time), double(read[i].time - first) / 1000.0,
                          std::vector<std::optional<double>>(columns.size())};
      for (const std::int64_t time = read[i].time; i < read.size() && read[i].time == time; ++i)
        row.values[read[i].column] = read[i].value;
      node.table.rows.push_back(std::move(row));
    }
    result.push_back(std::move(node));
  }
  if (result.empty() && !q.node.empty())
    return Error{path_ + " holds no node \"" + q.node + "\" (a URL or a label)"};
  return result;
}

Result<std::optional<std::int64_t>> History::LastRoundMs(const std::string& node) {
  // One look into the samples' key a field, and the few staged rounds.
  SqliteStatement last(db_,
                       "SELECT MAX(t) FROM (SELECT (SELECT MAX(time) FROM samples WHERE node = "
                       "n.id AND field = f.id) AS t FROM nodes AS n, fields AS f WHERE n.url = ?1 "
                       "OR n.label = ?1 UNION ALL SELECT MAX(s.time) FROM staged AS s JOIN nodes "
                       "AS n ON n.id = s.node WHERE n.url = ?1 OR n.label = ?1)");
  if (!last.Ok()) return Fault("cannot be read");
  if (last.Bind(1, node).Step() != SQLITE_ROW) return Fault("cannot be read");
  if (!last.Real(0)) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(last.Int(0));
}

}  // namespace kz3

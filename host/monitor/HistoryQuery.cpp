// Reading the history back: events, and samples as tables a node.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "host/monitor/History.h"

namespace kz3 {
namespace {

// Local ISO 8601 times for many stamps: time zones and their changes fall on quarter hours, so
// one conversion a quarter hour serves every stamp in it. Digits are written by hand: a month of
// 10 s rounds is a quarter of a million stamps.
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
    const int minute = base_.tm_min + into / 60, second = into % 60;
    std::string text(prefix_.size() + 5, ':');
    std::memcpy(text.data(), prefix_.data(), prefix_.size());
    char* tail = text.data() + prefix_.size();
    tail[0] = char('0' + minute / 10), tail[1] = char('0' + minute % 10);
    tail[3] = char('0' + second / 10), tail[4] = char('0' + second % 10);
    return text;
  }

 private:
  std::int64_t quarter_ = INT64_MIN;
  std::tm base_{};
  std::string prefix_;
};

// A field's samples in time order, one a time. SQLite never returns NaN, so NaN stands for an
// empty sample and a sample takes 16 bytes while a month of them is gathered.
struct Sample {
  std::int64_t time;
  double value;
};
constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();

// The moved samples come first, then the staged: a staged sample of a time already moved (a round
// written again) comes after it, and the later stands.
void Order(std::vector<Sample>& samples) {
  const auto byTime = [](const Sample& a, const Sample& b) { return a.time < b.time; };
  if (!std::is_sorted(samples.begin(), samples.end(), byTime))
    std::stable_sort(samples.begin(), samples.end(), byTime);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (kept > 0 && samples[kept - 1].time == samples[i].time)
      samples[kept - 1] = samples[i];
    else
      samples[kept++] = samples[i];
  }
  samples.resize(kept);
}

// The fields' samples merged into node's rows by time: a row a time any field has.
void Merge(const std::vector<std::vector<Sample>>& fields, NodeHistory& node) {
  std::vector<std::size_t> at(fields.size(), 0);
  const auto next = [&]() {
    std::int64_t time = INT64_MAX;
    bool any = false;
    for (std::size_t c = 0; c < fields.size(); ++c)
      if (at[c] < fields[c].size()) {
        time = std::min(time, fields[c][at[c]].time);
        any = true;
      }
    return any ? std::optional<std::int64_t>(time) : std::nullopt;
  };
  std::size_t most = 0;
  for (const std::vector<Sample>& f : fields) most = std::max(most, f.size());
  node.timesMs.reserve(most);
  node.values.reserve(most * fields.size());
  for (std::optional<std::int64_t> time; (time = next());) {
    node.timesMs.push_back(*time);
    for (std::size_t c = 0; c < fields.size(); ++c) {
      const bool has = at[c] < fields[c].size() && fields[c][at[c]].time == *time;
      node.values.push_back(has ? fields[c][at[c]++].value : kEmpty);
    }
  }
}

}  // namespace

std::optional<double> NodeHistory::Value(std::size_t row, std::size_t column) const {
  const double value = values[row * columns.size() + column];
  return std::isnan(value) ? std::nullopt : std::optional<double>(value);
}

kz3qt::TrendTable NodeHistory::Table() const {
  kz3qt::TrendTable table{columns, {}, label.empty() ? url : label};
  table.rows.resize(timesMs.size());
  LocalStamper stamps;
  for (std::size_t r = 0; r < timesMs.size(); ++r) {
    kz3qt::TrendRow& row = table.rows[r];
    row.time = stamps.Text(timesMs[r]);
    row.seconds = double(timesMs[r] - timesMs.front()) / 1000.0;
    row.values.resize(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) row.values[c] = Value(r, c);
  }
  return table;
}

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
  // The moved samples by their key; the newest rounds may still be staged, kept by time: each
  // staged round is looked up by its time, never the whole staging scanned for the node and
  // field. Two statements, not a UNION: a month of rows then comes straight from the key.
  SqliteStatement moved(db_,
                        "SELECT time, value FROM samples WHERE node = ?1 AND field = ?2 AND time "
                        ">= ?3 AND time <= ?4");
  SqliteStatement staged(
      db_,
      "WITH RECURSIVE r(t) AS (SELECT (SELECT MIN(time) FROM staged WHERE time >= ?3) UNION ALL "
      "SELECT (SELECT MIN(time) FROM staged WHERE time > r.t) FROM r WHERE r.t <= ?4) SELECT "
      "s.time, s.value FROM r JOIN staged AS s ON s.time = r.t AND s.node = ?1 AND s.field = ?2 "
      "WHERE r.t <= ?4");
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
  nodes.Bind(1, q.node);
  while (nodes.Step() == SQLITE_ROW) {
    NodeHistory node{nodes.Text(1), nodes.Text(2), {}, {}, {}};
    std::vector<std::vector<Sample>> read(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      node.columns.push_back(columns[c].second);
      for (SqliteStatement* samples : {&moved, &staged}) {
        samples->Bind(1, nodes.Int(0)).Bind(2, columns[c].first);
        samples->Bind(3, q.fromMs.value_or(INT64_MIN)).Bind(4, q.toMs.value_or(INT64_MAX));
        int code;
        while ((code = samples->Step()) == SQLITE_ROW)
          read[c].push_back({samples->Int(0), samples->Real(1).value_or(kEmpty)});
        samples->Reset();
        if (code != SQLITE_DONE) return Fault("cannot be read");
      }
      Order(read[c]);
    }
    Merge(read, node);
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

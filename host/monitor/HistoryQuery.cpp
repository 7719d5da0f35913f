// Reading the history back: events, and samples as tables a node.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "common/TimeText.h"
#include "host/monitor/History.h"
#include "host/monitor/SampleBlock.h"
#include "host/sheet/FieldAccess.h"

namespace kz3 {
namespace {

// The fields' samples merged into node's rows by time: a row a time any field has.
void Merge(const std::vector<std::vector<Sample>>& fields, NodeHistory& node) {
  if (fields.size() == 1) {  // the common query: one field, its rows as they are
    node.timesMs.reserve(fields[0].size());
    node.values.reserve(fields[0].size());
    for (const Sample& s : fields[0]) {
      node.timesMs.push_back(s.timeMs);
      node.values.push_back(s.value);
    }
    return;
  }
  // at[c] is the next sample of field c not yet placed in a row. Each list must ascend in time
  // with no time twice; a repeated time would make a second row of it. Field A at 10 and 20 with
  // field B at 20 and 30 gives the times 10, 20, 30 and the values A, empty, A, B, empty, B.
  std::vector<std::size_t> at(fields.size(), 0);
  const auto next = [&]() {
    std::int64_t time = INT64_MAX;
    bool any = false;
    for (std::size_t c = 0; c < fields.size(); ++c)
      if (at[c] < fields[c].size()) {
        time = std::min(time, fields[c][at[c]].timeMs);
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
      // Only a field whose next sample has this very time moves on. The others get kEmptySample,
      // so a row keeps one value a field, as the indexing in Value needs.
      const bool has = at[c] < fields[c].size() && fields[c][at[c]].timeMs == *time;
      node.values.push_back(has ? fields[c][at[c]++].value : kEmptySample);
    }
  }
}

}  // namespace

// values holds row after row: with 3 columns, row 2 and column 1 are at 2 * 3 + 1 = 7. The caller
// keeps both indexes in range, and a NaN comes back as nullopt.
std::optional<double> NodeHistory::Value(std::size_t row, std::size_t column) const {
  const double value = values[row * columns.size() + column];
  return std::isnan(value) ? std::nullopt : std::optional<double>(value);
}

kz3qt::TrendTable NodeHistory::Table() const {
  kz3qt::TrendTable table{{}, {}, label.empty() ? url : label};
  for (const MonitorColumn& c : columns) table.columns.push_back({c.name, c.unit});
  table.rows.resize(timesMs.size());
  LocalIsoStamper stamps;
  for (std::size_t r = 0; r < timesMs.size(); ++r) {
    kz3qt::TrendRow& row = table.rows[r];
    row.time = stamps.Text(timesMs[r]);
    // Seconds count from the first row, so it stands at 0 and a row 2500 ms later at 2.5. front()
    // is reached only inside the loop, so a history without rows needs no special case.
    row.seconds = double(timesMs[r] - timesMs.front()) / 1000.0;
    row.values.resize(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) row.values[c] = Value(r, c);
  }
  return table;
}

// With activeOnly a raise is dropped by a later event of its node and rule, a second raise
// included, so such a pair gives one row at most. Later goes by id rather than time, and the
// search for it is not bound by sinceMs.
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
  // Step leaves the loop on a failure as well as at the end; a list cut short must not pass for a
  // whole one.
  if (code != SQLITE_DONE) return Fault("cannot be read");
  return events;
}

namespace {

std::string Lowered(std::string text) {
  // tolower is undefined for a negative char, which a byte above 127 can be, hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Finds the one node meant and returns its URL. With labels "Room 1" and "Room 12", "room 1" finds
// the first by its whole label though it is also part of the second, "12" finds the second, and
// "room" is an error that names both.
Result<std::string> History::NodeOf(const std::string& given) {
  SqliteStatement all(db_, "SELECT url, label FROM nodes ORDER BY id");
  std::vector<std::pair<std::string, std::string>> nodes;
  int code;
  while ((code = all.Step()) == SQLITE_ROW) nodes.emplace_back(all.Text(0), all.Text(1));
  if (code != SQLITE_DONE) return Fault("cannot be read");
  // Its URL or label as kept, else its label in any case, else a part of one label only.
  const std::string wanted = Lowered(given);
  std::vector<std::size_t> same, parts;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].first == given || nodes[i].second == given) return nodes[i].first;
    const std::string label = Lowered(nodes[i].second);
    if (label == wanted) same.push_back(i);
    // An empty text would be found in each label, so it counts as part of none.
    if (!wanted.empty() && label.find(wanted) != std::string::npos) parts.push_back(i);
  }
  const std::vector<std::size_t>& fits = same.empty() ? parts : same;
  if (fits.size() == 1) return nodes[fits[0]].first;
  if (fits.empty()) return Error{path_ + " holds no node \"" + given + "\" (a URL or a label)"};
  std::string names;
  for (std::size_t i = 0; i < fits.size() && i < 5; ++i)
    names += (i ? ", \"" : "\"") + nodes[fits[i]].second + "\"";
  if (fits.size() > 5) names += " and " + std::to_string(fits.size() - 5) + " more";
  return Error{"\"" + given + "\" fits more than one node of " + path_ + ": " + names};
}

// Node and field names are settled first, so a wrong one fails before a sample is read. Then, node
// by node, each column's blocks and staged rounds go into one list, and Merge makes rows of the
// lists.
Result<std::vector<NodeHistory>> History::Samples(const HistoryQuery& q) {
  std::string url;
  if (!q.node.empty()) {
    Result<std::string> found = NodeOf(q.node);
    if (!found) return found.Failure();
    url = std::move(*found);
  }
  SqliteStatement nodes(db_,
                        "SELECT id, url, label FROM nodes WHERE ?1 = '' OR url = ?1 ORDER BY id");
  SqliteStatement fields(db_, "SELECT id, name, unit FROM fields ORDER BY id");
  // The moved samples a block (a quarter hour) a row; the newest rounds may still be staged, kept
  // by time: each staged round is looked up by its time, never the whole staging scanned for the
  // node and field.
  SqliteStatement moved(db_,
                        "SELECT start, data FROM blocks WHERE node = ?1 AND field = ?2 AND start "
                        ">= ?3 AND start <= ?4");
  // The moved samples' bytes, to hold a month's samples without growing into them: a sample
  // takes at least 9 bytes in a block.
  SqliteStatement size(db_,
                       "SELECT total(length(data)) FROM blocks WHERE node = ?1 AND field = ?2 AND "
                       "start >= ?3 AND start <= ?4");
  // r steps through the distinct staged times by one MIN lookup each. With times 10, 20, 30 and
  // the range 15 to 25 it yields 20 and then 30, which ends the recursion and is dropped by the
  // last WHERE. Past the newest time MIN gives null, which fails the comparison and ends it too.
  SqliteStatement staged(
      db_,
      "WITH RECURSIVE r(t) AS (SELECT (SELECT MIN(time) FROM staged WHERE time >= ?3) UNION ALL "
      "SELECT (SELECT MIN(time) FROM staged WHERE time > r.t) FROM r WHERE r.t <= ?4) SELECT "
      "s.time, s.value FROM r JOIN staged AS s ON s.time = r.t AND s.node = ?1 AND s.field = ?2 "
      "WHERE r.t <= ?4");
  const std::int64_t from = q.fromMs.value_or(INT64_MIN), to = q.toMs.value_or(INT64_MAX);
  // A block that starts before from can still hold samples after it, so reading begins at the
  // block from lies in. Within a block's length of INT64_MIN that start might not fit the type.
  const std::int64_t firstBlock = from < INT64_MIN + kBlockMs ? INT64_MIN : BlockStart(from);
  std::vector<std::pair<std::int64_t, MonitorColumn>> held, columns;
  std::vector<FieldInfo> names;  // the file's fields, named as get and set take them
  while (fields.Step() == SQLITE_ROW) {
    // held and names grow together, so the index FindField returns for names is good for held and
    // wanted too.
    held.emplace_back(fields.Int(0), MonitorColumn{fields.Text(1), fields.Text(2)});
    names.emplace_back().name = held.back().second.name;
  }
  // Each field asked for by its full name or a short form ("Room temperature"), as get takes it.
  std::vector<bool> wanted(held.size(), q.fields.empty());
  for (const std::string& f : q.fields) {
    const Result<std::size_t> found = FindField(names, f);
    if (!found) return Error{path_ + ": " + found.Failure().message};
    wanted[*found] = true;
  }
  // Columns keep the file's order whatever the order asked for, and a field asked for twice is one
  // column.
  for (std::size_t i = 0; i < held.size(); ++i)
    if (wanted[i]) columns.push_back(held[i]);
  std::vector<NodeHistory> result;
  nodes.Bind(1, url);
  while (nodes.Step() == SQLITE_ROW) {
    NodeHistory node{nodes.Text(1), nodes.Text(2), {}, {}, {}};
    std::vector<std::vector<Sample>> read(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      node.columns.push_back(columns[c].second);
      std::vector<Sample>& samples = read[c];
      size.Bind(1, nodes.Int(0)).Bind(2, columns[c].first).Bind(3, firstBlock).Bind(4, to);
      if (size.Step() != SQLITE_ROW) return Fault("cannot be read");
      // total is 0 when there are no blocks. 90000 bytes reserve 10000 + 64 places, the 64 leaving
      // some room for staged rounds.
      samples.reserve(std::size_t(size.Real(0).value_or(0)) / 9 + 64);
      size.Reset();
      moved.Bind(1, nodes.Int(0)).Bind(2, columns[c].first).Bind(3, firstBlock).Bind(4, to);
      int code;
      while ((code = moved.Step()) == SQLITE_ROW) {
        const std::size_t before = samples.size();
        if (!DecodeBlock(moved.Int(0), moved.Blob(1), samples))
          return Error{path_ + ": the samples of " + node.url + " \"" + columns[c].second.name +
                       "\" from " + std::to_string(moved.Int(0)) + " (ms) are damaged"};
        if (q.fromMs || q.toMs)
          samples.erase(std::remove_if(samples.begin() + std::ptrdiff_t(before), samples.end(),
                                       [&](const Sample& s) {
                                         // The query selects whole blocks, so the first and last
                                         // may reach beyond the range.
                                         return s.timeMs < from || s.timeMs > to;
                                       }),
                        samples.end());
      }
      // SQLite refuses new bindings on a statement that was stepped and not reset, so this comes
      // before the next column; code keeps the outcome of the last step.
      moved.Reset();
      if (code != SQLITE_DONE) return Fault("cannot be read");
      staged.Bind(1, nodes.Int(0)).Bind(2, columns[c].first).Bind(3, from).Bind(4, to);
      while ((code = staged.Step()) == SQLITE_ROW)
        samples.push_back({staged.Int(0), staged.Real(1).value_or(kEmptySample)});
      staged.Reset();
      if (code != SQLITE_DONE) return Fault("cannot be read");
      // The staged come after the moved: a round written again stands.
      KeepLatest(samples);
    }
    Merge(read, node);
    result.push_back(std::move(node));
  }
  if (result.empty() && !q.node.empty())
    return Error{path_ + " holds no node \"" + q.node + "\" (a URL or a label)"};
  return result;
}

// The newest sample time of a node, or nullopt when it has none. Unlike Samples it takes the URL
// or label only as kept. Field blocks ending at 1000 and 1500 with a staged round at 1200 give
// 1500.
Result<std::optional<std::int64_t>> History::LastRoundMs(const std::string& node) {
  // The last block of each of the node's fields, and the few staged rounds.
  SqliteStatement blocks(
      db_,
      "SELECT b.start, b.data FROM nodes AS n JOIN fields AS f JOIN blocks AS b ON b.node = n.id "
      "AND b.field = f.id AND b.start = (SELECT MAX(start) FROM blocks AS m WHERE m.node = n.id "
      "AND m.field = f.id) WHERE n.url = ?1 OR n.label = ?1");
  SqliteStatement staged(db_,
                         "SELECT MAX(s.time) FROM staged AS s JOIN nodes AS n ON n.id = s.node "
                         "WHERE n.url = ?1 OR n.label = ?1");
  if (!blocks.Ok() || !staged.Ok()) return Fault("cannot be read");
  std::optional<std::int64_t> last;
  std::vector<Sample> samples;
  int code;
  blocks.Bind(1, node);
  while ((code = blocks.Step()) == SQLITE_ROW) {
    // DecodeBlock adds to what is there, so another field's samples must go first.
    samples.clear();
    DecodeBlock(blocks.Int(0), blocks.Blob(1), samples);
    if (!samples.empty()) last = std::max(last.value_or(INT64_MIN), samples.back().timeMs);
  }
  if (code != SQLITE_DONE || staged.Bind(1, node).Step() != SQLITE_ROW)
    return Fault("cannot be read");
  // MAX over no rows still gives one row, holding null; Real tells that null from a time before
  // Int reads it.
  if (staged.Real(0)) last = std::max(last.value_or(INT64_MIN), staged.Int(0));
  return last;
}

}  // namespace kz3

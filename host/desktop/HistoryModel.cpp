/*
 * Answers the desktop's questions about the monitor's history through functions that
 * MakeHistoryModel puts into one model. Both reading functions open the history anew on each call
 * and bring node URLs to one spelling before matching them. Failures come back as text, through
 * error for the alarms and as the return value for the samples.
 */
#include "host/desktop/HistoryModel.h"

#include <cstdio>
#include <ctime>
#include <map>

#include "common/SafeFile.h"
#include "common/TimeText.h"
#include "host/monitor/History.h"
#include "host/trend/Trend.h"
#include "link/NodeUrl.h"

namespace kz3 {
namespace {

// Node URLs as the one grammar writes them, so a list's "modbus://h/3" finds the history's
// "modbus://h:1502/3"; anything else as it is.
std::string Canonical(const std::string& url) {
  std::string why;
  const auto address = link::ParseNodeUrl(url, why);
  return address ? link::NodeUrl(*address) : url;
}

std::vector<kz3qt::AlarmCell> ActiveAlarms(const std::string& path,
                                           const std::vector<std::string>& urls,
                                           std::string& error) {
  // Sized up front, so every return, a failed one included, gives one cell per url in the order of
  // urls.
  std::vector<kz3qt::AlarmCell> cells(urls.size());
  Result<std::unique_ptr<History>> history = History::OpenForReading(path);
  if (!history) {
    error = history.Failure().message;
    return cells;
  }
  Result<std::vector<StoredEvent>> events = (*history)->Events(std::nullopt, true);
  if (!events) {
    error = events.Failure().message;
    return cells;
  }
  std::map<std::string, std::vector<const StoredEvent*>> byNode;
  // The map holds pointers into events, which must stay unchanged until the cells are filled.
  for (const StoredEvent& e : *events) byNode[Canonical(e.url)].push_back(&e);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const auto found = byNode.find(Canonical(urls[i]));
    if (found == byNode.end()) continue;
    kz3qt::AlarmCell& cell = cells[i];
    for (const StoredEvent* e : found->second) {
      // The count before the increment tells whether a rule is already there: rules a and b give
      // "a, b" and a count of 2.
      if (cell.count++ > 0) {
        cell.text += ", ";
        cell.tooltip += "\n";
      }
      cell.text += e->rule;
      cell.tooltip += e->rule + " since " + LocalScreenText(e->timeMs);
      if (e->value) {
        char value[32];
        std::snprintf(value, sizeof value, " (%g)", *e->value);
        cell.tooltip += value;
      }
    }
  }
  return cells;
}

std::string Samples(const std::string& path, const std::string& given, double spanSeconds,
                    kz3qt::TrendTable& table) {
  const std::string node = Canonical(given);
  Result<std::unique_ptr<History>> history = History::OpenForReading(path);
  if (!history) return history.Failure().message;
  Result<std::optional<std::int64_t>> last = (*history)->LastRoundMs(node);
  if (!last) return last.Failure().message;
  HistoryQuery query{node, {}, {}, {}};
  // Counts back from the node's last round, not from now: a last round at 1000000 ms and a span of
  // 600 s give 400000. Without a round, or with a span of 0, the query gets no lower bound.
  if (*last && spanSeconds > 0)
    query.fromMs = **last - static_cast<std::int64_t>(spanSeconds * 1000);
  Result<std::vector<NodeHistory>> found = (*history)->Samples(query);
  if (!found) return found.Failure().message;
  // The table is assigned only past this check, so a failure leaves the caller's table as it was.
  if (found->empty()) return path + " holds no node \"" + node + "\"";
  table = found->front().Table();
  return {};
}

}  // namespace

kz3qt::HistoryModel MakeHistoryModel() {
  kz3qt::HistoryModel model;
  model.activeAlarms = ActiveAlarms;
  model.samples = Samples;
  model.writeCsv = WriteTrendCsv;
  model.writeFile = [](const std::string& path, const std::string& bytes) {
    return ReplaceFile(path, bytes);
  };
  return model;
}

}  // namespace kz3

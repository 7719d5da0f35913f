#pragma once
// The monitor's history as the desktop reads it: the active alarms of the node list's nodes, and
// a node's stored samples for the trend window. Data and functions, nothing of Qt. The desktop
// only reads: each function opens the file read-only and closes it before it returns, so the
// monitor writing it is never held up.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/trend/TrendModel.h"

namespace kz3qt {

// The alarms active on a node as the node list shows them: "" when none, else the rules
// ("room-temperature, co2"), and a tooltip line each with since when and the value that raised
// it ("co2 since 2024-03-05 08:16:00 (1450)").
struct AlarmCell {
  std::string text, tooltip;
  int count = 0;
};

struct HistoryModel {
  // The active alarms of each node of urls in the history at path, in that order; error says why
  // none could be read.
  std::function<std::vector<AlarmCell>(const std::string& path,
                                       const std::vector<std::string>& urls, std::string& error)>
      activeAlarms;
  // Every field of the node (its URL or label) over the spanSeconds up to its last round (all of
  // them when 0), a row a round, gaps where the node gave nothing: "" or one line saying why not.
  std::function<std::string(const std::string& path, const std::string& node, double spanSeconds,
                            TrendTable& table)>
      samples;
  // A table as CSV, a picture as a file; each written whole or not at all: "" or one line.
  std::function<std::string(const TrendTable& table, const std::string& path)> writeCsv;
  std::function<std::string(const std::string& path, const std::string& bytes)> writeFile;
};

}  // namespace kz3qt

namespace kz3 {

kz3qt::HistoryModel MakeHistoryModel();

}  // namespace kz3

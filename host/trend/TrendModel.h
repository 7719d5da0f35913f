#pragma once
// Trends of a node's live values, in host terms and free of Qt: the host samples them from the
// sheet's pages, the desktop draws them (chart window, PNG) and kz3-host writes them as CSV.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kz3qt {

// A sampled field: "PAGE: LABEL" and its unit as the page shows it ("°C"; may be empty).
struct TrendColumn {
  std::string name;
  std::string unit;
};

// One sample: when (local time as ISO 8601, seconds since the start) and a value per column;
// nullopt where the node did not answer or the page showed no number.
struct TrendRow {
  std::string time;
  double seconds = 0;
  std::vector<std::optional<double>> values;
};

struct TrendTable {
  std::vector<TrendColumn> columns;
  std::vector<TrendRow> rows;
  std::string node;  // the node's label or URL, for a picture's title
};

// What the trend window samples from: its columns and the latest sample (taken after the pages'
// own refresh), and how a table is written as CSV and a picture as a file ("" or one line saying
// why not).
struct TrendFeed {
  std::vector<TrendColumn> columns;
  std::string node;  // the node's label or URL
  std::function<TrendRow()> sample;
  std::function<std::string(const TrendTable& table, const std::string& path)> writeCsv;
  // Writes bytes (a picture) as the file path, whole or not at all; "" or one line.
  std::function<std::string(const std::string& path, const std::string& bytes)> writeFile;
};

// The host window's "Trend...": run opens the pages of the trend's fields and calls show with a
// feed until show returns (the window closed); "" or one line when it cannot.
struct TrendModel {
  std::function<std::string(const std::function<void(TrendFeed&)>& show)> run;
};
}  // namespace kz3qt

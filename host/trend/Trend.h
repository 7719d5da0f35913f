// "kz3-host trend": live values over time as the sheet shows them. The pages holding the chosen
// fields are opened once, headless, and left open as a user would leave their tabs; their own
// timers refresh them, and after each refresh the controls' texts are taken as numbers.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/Result.h"
#include "common/TimeText.h"
#include "headless/SheetDriver.h"
#include "host/session/HostSession.h"
#include "host/trend/TrendModel.h"

namespace kz3 {

struct TrendOptions {
  std::vector<std::string> fields;    // --field "PAGE: LABEL"; none: the default fields
  std::int64_t everyMs = 2000;        // --every
  std::optional<std::int64_t> forMs;  // --for; none: until Ctrl-C
  std::string csv, png;               // --csv FILE, --png FILE
  bool virtualClock = false;          // --virtual
  bool listFields = false;            // --list-fields
  std::string node;                   // the node's label or URL, for the chart's title
  std::optional<std::tm> start;       // --start: where a --virtual run's local time begins
};


// Lets the clock reach ms (host milliseconds), delivering the pages' timers on the way; on the
// real clock in small steps, returning early on a stop signal; whileWaiting runs at each step.
void WaitUntil(std::int64_t ms, const std::function<void()>& whileWaiting = nullptr);

// The fields sampled when none is named: every live numeric field of "HVAC actual" and
// "Sensor conf.", and the room's lux level.
std::vector<std::string> DefaultTrendFields(SheetDriver& driver);
// Every live field of the sheet that shows a number now, as "PAGE: LABEL".
std::vector<std::string> LiveTrendFields(SheetDriver& driver);

// Samples fields of an open sheet. A page keeps its last text when its read fails, so a sample
// after any failed host call since the one before, or while a value whose read failed has not
// been read again, is a gap in every column, not a number.
class TrendSampler {
 public:
  // Brings each page holding a field to the front once. Not Ok(), with one line in Error(), for
  // a name no page has (or one that names no edit field).
  TrendSampler(SheetDriver& driver, NodeSite& site, const std::vector<std::string>& names);
  ~TrendSampler();
  TrendSampler(const TrendSampler&) = delete;
  TrendSampler& operator=(const TrendSampler&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  const std::vector<kz3qt::TrendColumn>& Columns() const { return columns_; }
  // The fields' texts now, as numbers (by value, given each field's index and text, when set),
  // stamped with the clock's local time and seconds.
  using TextValue = std::function<std::optional<double>(std::size_t, const std::string&)>;
  kz3qt::TrendRow Sample(double seconds, const TextValue& value = nullptr);

 private:
  struct Source {
    int page;
    std::size_t position;  // in the page's fields, in order
  };
  SheetDriver& driver_;
  NodeSite& site_;
  std::function<void(const SiteCall&)> previousObserver_;
  bool failed_ = false;
  std::set<int> unread_;  // values whose latest read failed
  std::vector<kz3qt::TrendColumn> columns_;
  std::vector<Source> sources_;
  std::string error_;
};

// The CSV text of a table: "time,seconds" and a column per field, "PAGE: LABEL (UNIT)"; empty
// cells for gaps. Its header line and a row's line, each with its '\n'.
std::string TrendCsv(const kz3qt::TrendTable& table);
std::string TrendCsvHeader(const kz3qt::TrendTable& table);
std::string TrendCsvLine(const kz3qt::TrendRow& row);
// Written whole or not at all: "" or one line naming the path.
std::string WriteTrendCsv(const kz3qt::TrendTable& table, const std::string& path);

// Draws a table as a chart, PNG bytes into png: "" or one line saying why not.
using DrawChart = std::function<std::string(const kz3qt::TrendTable& table, std::string& png)>;

// Called once the columns are known (no rows yet), then after every sample.
using TrendRowCall = std::function<void(const kz3qt::TrendTable& table)>;

// Samples the fields (the default ones when none is named) on session's node every
// options.everyMs, until options.forMs or a stop signal (SIGINT, SIGTERM, SIGHUP). An error
// (exit 2) for a field no page has or a sheet that cannot be opened.
Result<kz3qt::TrendTable> SampleTrend(const TrendOptions& options, HostSession& session,
                                      const TrendRowCall& onRow = nullptr);
// Every live field of the sheet on session's node, as "PAGE: LABEL".
Result<std::vector<std::string>> ListTrendFields(HostSession& session);

// The host window's trend model on session (desktop builds only).
kz3qt::TrendModel MakeTrendModel(HostSession& session);

}  // namespace kz3

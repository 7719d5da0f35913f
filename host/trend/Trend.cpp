/*
 * Samples numeric fields of the sheet at a fixed interval and writes them as CSV. SampleTrend
 * opens a headless sheet, TrendSampler turns the field names into page and position once, and the
 * loop then alternates between WaitUntil and Sample, handing the growing table to the caller after
 * each row. The sampler also observes the site's calls, because a page's text alone does not show
 * that a read has failed. Columns, sources and row values keep one common order throughout.
 */
#include "host/trend/Trend.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>

#include "clock/Clock.h"
#include "common/CsvText.h"
#include "common/SafeFile.h"
#include "common/TimeText.h"
#include "host/sheet/Dump.h"
#include "host/sheet/FieldAccess.h"
#include "host/script/RealTime.h"
#include "host/sheet/SheetFields.h"
#include "host/sheet/SheetWatch.h"
#include "host/session/StopSignals.h"
#include "ui/MessageLoop.h"

namespace kz3 {
namespace {

// Compared with whole tab captions, so these must match them to the letter.
constexpr const char* kDefaultPages[] = {"HVAC actual", "Sensor conf."};
// A full field name, caption and label, added to the defaults without a check. On a sheet that
// lacks it, the sampler reports an unknown field.
constexpr const char* kRoomLux = "Light 1 and 2: Room lux level";

// Judged by the text shown at this moment: a read-only field that holds no number right now is not
// listed.
bool LiveNumber(const SheetField& f) {
  return !f.radio && f.readOnly && f.visible && FieldNumber(f.text).has_value();
}

// The live numeric fields of the pages whose captions are given (every page when none is).
std::vector<std::string> LiveFieldsOf(SheetDriver& driver, const std::vector<std::string>& pages) {
  std::vector<std::string> names;
  // Remembered because collecting brings tabs to the front; the one the user had in front is shown
  // again at the end.
  const int front = driver.FrontTab();
  const std::vector<std::string> captions = driver.TabCaptions();
  for (std::size_t i = 0; i < captions.size(); ++i) {
    if (!pages.empty() && std::find(pages.begin(), pages.end(), captions[i]) == pages.end())
      continue;
    // A page that was never created has no fields, so the tab is shown before they are asked for.
    driver.ShowTab(static_cast<int>(i));
    for (const SheetField& f : TabFields(driver, static_cast<int>(i)))
      if (LiveNumber(f)) names.push_back(FieldName(f));
  }
  driver.ShowTab(front);
  return names;
}

// Numbers as short as they are exact enough: 21.5, 620, 0.25.
std::string NumberText(double value, const char* format) {
  // Ample for %.10g, whose longest results, such as -1.234567891e-308, have 17 characters.
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string TrendCsvHeader(const kz3qt::TrendTable& table) {
  std::string line = "time,seconds";
  for (const kz3qt::TrendColumn& c : table.columns)
    line += "," + CsvQuoted(c.unit.empty() ? c.name : c.name + " (" + c.unit + ")");
  return line + "\n";
}

std::string TrendCsvLine(const kz3qt::TrendRow& row) {
  std::string line = row.time + "," + NumberText(row.seconds, "%.10g");
  // A missing value still gets its comma, so later columns stay in place: 10 seconds with 21.5,
  // nothing and 620 ends in ",10,21.5,,620".
  for (const std::optional<double>& v : row.values)
    line += "," + (v ? NumberText(*v, "%.10g") : std::string());
  return line + "\n";
}

// ms is a point on the clock, not a duration. On real time a stop signal ends the wait early, so
// the caller has to check for one afterwards.
void WaitUntil(std::int64_t ms, const std::function<void()>& whileWaiting) {
  Clock& clock = Clock::Instance();
  if (clock.IsVirtual()) {
    // Virtual time covers the whole distance in one run, with whileWaiting called once at the end.
    MessageLoop::Instance().RunFor(ms - clock.NowMs());
    if (whileWaiting) whileWaiting();
    return;
  }
  // Small steps, so that Ctrl-C is seen soon.
  while (StopSignals::Requested() == 0 && clock.NowMs() < ms) {
    if (whileWaiting) whileWaiting();
    // Counts down in steps of at most 200 ms: 450 ms left are pumped as 200, 200 and 50, if
    // nothing else takes time.
    PumpFor(std::min<std::int64_t>(ms - clock.NowMs(), 200));
  }
}

std::vector<std::string> DefaultTrendFields(SheetDriver& driver) {
  std::vector<std::string> names = LiveFieldsOf(
      driver, std::vector<std::string>(std::begin(kDefaultPages), std::end(kDefaultPages)));
  names.push_back(kRoomLux);
  return names;
}

std::vector<std::string> LiveTrendFields(SheetDriver& driver) {
  return LiveFieldsOf(driver, {});
}

// The names are resolved once and fields are later found by position, so a page must keep its
// field order while the sampler lives. It stops at the first unknown name with the columns only
// partly filled, so Ok must be checked before they are used.
TrendSampler::TrendSampler(SheetDriver& driver, NodeSite& site,
                           const std::vector<std::string>& names)
    : driver_(driver), site_(site), previousObserver_(site.Observer()) {
  // Installed before any tab is shown, so that reads made while the pages are first opened count
  // too. The earlier observer still gets every call, and the destructor puts it back.
  site_.SetObserver([this](const SiteCall& call) {
    if (call.kind == SiteCall::Kind::kReadValue) {
      // Holds the values whose latest read failed; a later good read of the same index takes it
      // out again.
      if (call.status != 0)
        unread_.insert(call.index);
      else
        unread_.erase(call.index);
    }
    if (call.status != 0) failed_ = true;
    if (previousObserver_) previousObserver_(call);
  });
  const std::vector<std::string> captions = driver.TabCaptions();
  for (const std::string& name : names) {
    std::optional<Source> found;
    for (std::size_t page = 0; page < captions.size() && !found; ++page) {
      const std::string& caption = captions[page];
      // Skips pages whose caption does not begin the name, so those tabs are not brought up for
      // it.
      if (name.rfind(caption + ": ", 0) != 0) continue;
      driver.ShowTab(static_cast<int>(page));
      const std::vector<SheetField> fields = TabFields(driver, static_cast<int>(page));
      for (std::size_t i = 0; i < fields.size() && !found; ++i) {
        if (fields[i].radio || FieldName(fields[i]) != name) continue;
        found = Source{static_cast<int>(page), i};
        columns_.push_back({name, fields[i].unit});
      }
    }
    if (!found) {
      error_ = "unknown field \"" + name + "\" (kz3-host trend --list-fields lists them)";
      return;
    }
    sources_.push_back(*found);
  }
}

TrendSampler::~TrendSampler() {
  site_.SetObserver(previousObserver_);
}

// Gives a row with one entry for each source, empty where no value can be vouched for. The failed_
// flag is cleared by each sample, so a failed call other than a read blanks one row, while a
// failed read blanks rows until that value has been read again.
kz3qt::TrendRow TrendSampler::Sample(double seconds, const TextValue& toValue) {
  kz3qt::TrendRow row{IsoText(Clock::Instance().LocalTime()), seconds, {}};
  // A page keeps its last text when a read fails: until every value whose read failed has been
  // read again, what the pages show is not the node's.
  const bool failed = std::exchange(failed_, false) || !unread_.empty();
  // Each page is collected once per sample, so fields of the same page come from the same moment
  // and cost one pass.
  std::map<int, std::vector<SheetField>> pages;
  for (const Source& source : sources_) {
    auto [at, added] = pages.try_emplace(source.page);
    if (added) at->second = TabFields(driver_, source.page);
    const std::vector<SheetField>& fields = at->second;
    std::optional<double> value;
    if (!failed && source.position < fields.size()) {
      const std::string& text = fields[source.position].text;
      // One entry is added per source, so the current size of the row is the index of this column.
      value = toValue ? toValue(row.values.size(), text) : FieldNumber(text);
    }
    row.values.push_back(value);
  }
  return row;
}

std::string TrendCsv(const kz3qt::TrendTable& table) {
  std::string text = TrendCsvHeader(table);
  for (const kz3qt::TrendRow& row : table.rows) text += TrendCsvLine(row);
  return text;
}

std::string WriteTrendCsv(const kz3qt::TrendTable& table, const std::string& path) {
  return ReplaceFile(path, TrendCsv(table));
}

Result<kz3qt::TrendTable> SampleTrend(const TrendOptions& options, HostSession& session,
                                      const TrendRowCall& onRow) {
  session.Node().SetLive(true);
  kz3qt::TrendTable table;
  table.node = options.node;
  // A chosen start time applies to virtual time only; on the real clock it is ignored.
  if (options.start && Clock::Instance().IsVirtual())
    Clock::Instance().SetLocalTime(*options.start);
  std::string error;
  const std::string sheetError =
      WithHeadlessSheet(session, [&](SheetDriver& driver, std::vector<ShownMessage>&) {
        TrendSampler sampler(driver, session.Site(),
                             options.fields.empty() ? DefaultTrendFields(driver) : options.fields);
        if (!sampler.Ok()) {
          error = sampler.Error();
          return;
        }
        table.columns = sampler.Columns();
        // The first call carries the columns and no rows yet, so a caller can write the header
        // before any sample.
        if (onRow) onRow(table);
        const StopSignals stop;  // Ctrl-C ends the trend early; the caller still has the rows
        const std::int64_t start = Clock::Instance().NowMs();
        // The first sample is taken at once and the end is included: everyMs 1000 with forMs 3000
        // gives four rows, at 0, 1, 2 and 3 seconds. Without forMs only a stop signal ends the
        // loop.
        for (std::int64_t due = start;;) {
          if (options.forMs && due - start > *options.forMs) break;
          if (due > start) WaitUntil(due);
          if (StopSignals::Requested() != 0) break;
          // The row gets the time really reached, not the one planned. With everyMs 1000, a sample
          // taken 2300 ms after the start is stamped 2.3, and the next is due at (2 + 1) * 1000 =
          // 3000. everyMs must not be 0, as it divides here.
          const std::int64_t now = Clock::Instance().NowMs();
          table.rows.push_back(sampler.Sample((now - start) / 1000.0));
          if (onRow) onRow(table);
          // A call that held the loop past a sample's time makes that sample late, stamped when
          // taken; the times missed meanwhile are skipped, never taken at once.
          due = start + ((now - start) / options.everyMs + 1) * options.everyMs;
        }
      });
  // The sampler's own error goes before the sheet's, which is used only when the sampler had none.
  if (error.empty()) error = sheetError;
  if (!error.empty()) return Error{error};
  return table;
}

Result<std::vector<std::string>> ListTrendFields(HostSession& session) {
  // Done before the sheet opens, as in SampleTrend, since LiveNumber goes by what the fields show
  // when they are listed.
  session.Node().SetLive(true);
  std::vector<std::string> names;
  const std::string error = WithHeadlessSheet(
      session,
      [&](SheetDriver& driver, std::vector<ShownMessage>&) { names = LiveTrendFields(driver); });
  if (!error.empty()) return Error{error};
  return names;
}

}  // namespace kz3

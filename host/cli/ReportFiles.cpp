/*
 * Turns a batch's node results into a report, as CSV with a header line or as JSON Lines, and
 * saves it. WriteReport picks the format from the path and hands ReportText's result to SaveFile.
 * ReportText makes one row a node, takes the written cell from WrittenText and puts the caller's
 * columns last.
 */
#include <algorithm>
#include <sstream>

#include "common/CsvText.h"
#include "common/JsonText.h"
#include "common/SafeFile.h"
#include "host/cli/Printer.h"
#include "host/session/Trace.h"

namespace kz3 {
namespace {

// Names, labels and messages come from the nodes and the lists: a field a spreadsheet would take
// for a formula (=, +, -, @ first) is kept as text by a leading apostrophe.
std::string CsvField(std::string text) {
  // A leading tab or carriage return counts too. The apostrophe goes in before the quoting, so it
  // is part of the field's text: =A1 becomes '=A1.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
    text.insert(0, 1, '\'');
  return CsvQuoted(text);
}

}  // namespace

std::string WrittenText(const NodeResult& result) {
  if (!result.writes) return "not known";
  // A write whose answer was lost with the link may well have been done at the node.
  const std::vector<int> lost = LostWrites(*result.writes, result.failedCalls);
  const auto list = [](const std::vector<int>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
      text += (i ? ", " : "") + std::to_string(values[i]);
    return text;
  };
  std::string text;
  // With nothing acknowledged but 54 lost, the text stays empty here, so the result is "not known:
  // 54" with no "; " before it.
  if (result.writes->written.empty())
    text = lost.empty() ? "nothing written" : "";
  else if (result.writes->notWritten.empty())
    text = "written";
  else
    text = "partly written: " + list(result.writes->written);
  if (!lost.empty()) text += (text.empty() ? "" : "; ") + ("not known: " + list(lost));
  return text;
}

std::string ReportText(const std::vector<NodeResult>& results, bool csv,
                       const std::vector<ReportColumn>& columns) {
  std::ostringstream text;
  if (csv) {
    // These names must keep the order in which each row's cells are written below.
    text << "url,label,name,result,written,line,message,ms";
    for (const ReportColumn& c : columns) text << "," << CsvField(c.name);
    text << "\r\n";
  }
  for (const NodeResult& r : results) {
    const std::string line = r.line ? std::to_string(r.line) : "";
    if (csv) {
      text << CsvField(r.node.url) << "," << CsvField(r.node.label) << "," << CsvField(r.name)
           << "," << VerdictName(r.verdict) << "," << CsvField(WrittenText(r)) << "," << line << ","
           << CsvField(r.message) << "," << r.ms;
      for (const ReportColumn& c : columns) {
        const std::optional<std::string> value = c.value(r);
        // A number skips CsvField, so -5 stays a number instead of gaining an apostrophe.
        text << "," << (!value ? "" : c.number ? *value : CsvField(*value));
      }
      text << "\r\n";
    } else {
      OrderedJson json = {{"url", Utf8Text(r.node.url)},
                          {"label", Utf8Text(r.node.label)},
                          {"name", Utf8Text(r.name)},
                          {"result", VerdictName(r.verdict)},
                          {"written", WrittenText(r)},
                          {"line", r.line ? OrderedJson(r.line) : OrderedJson(nullptr)},
                          {"message", Utf8Text(r.message)},
                          {"ms", r.ms}};
      for (const ReportColumn& c : columns) {
        const std::optional<std::string> value = c.value(r);
        // Indexing creates the key with null, which is what a missing value leaves. A column named
        // like one of batch's own would replace that value.
        OrderedJson& cell = json[Utf8Text(c.name)];
        if (value && c.number)
          cell = OrderedJson::parse(*value, nullptr, false);  // a number's text: as it is
        // Text that does not parse as JSON is kept as a string: "12.5" becomes a number, "n/a"
        // stays text.
        if (value && (!c.number || cell.is_discarded())) cell = Utf8Text(*value);
      }
      text << JsonText(json) << "\n";
    }
  }
  return text.str();
}

std::string WriteReport(const std::string& path, const std::vector<NodeResult>& results,
                        const std::vector<ReportColumn>& columns, Existing existing) {
  // The ending is compared exactly: a.csv gives CSV, while a.CSV or any other name gives JSON
  // Lines.
  return SaveFile(path, ReportText(results, path.ends_with(".csv"), columns), existing);
}

}  // namespace kz3

/*
 * Turns batch results into rows and writes them as an aligned table, CSV or JSON Lines, and prints
 * the blocks of the commands that report node by node. RowsOf comes first: it lines up each node's
 * reported texts with the requested names and settles one reason a row. The three table writers
 * then take these rows with the columns in the same order, and each cleans the text for its own
 * output. The functions keep no state between calls.
 */
#include "host/cli/FieldPrinter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/CsvText.h"
#include "common/QuotedText.h"
#include "common/JsonText.h"

namespace kz3 {
namespace {

// A cell that a spreadsheet would take for a formula is kept as text.
std::string CsvCell(std::string text) {
  // The comma sets end before it is read. A text is a number only if strtod consumes all of it:
  // "-12.5" stays as it is, while "-AB" becomes "'-AB".
  char* end = nullptr;
  const bool number = !text.empty() && (std::strtod(text.c_str(), &end), *end == '\0');
  if (!number && !text.empty() &&
      std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
    text.insert(0, 1, '\'');
  return CsvQuoted(text);
}

std::string NodeName(const FieldRow& row) {
  return row.label.empty() ? row.url : row.label;
}

}  // namespace

// Each result gives a row, also a failed one, with as many texts as there are names. A name the
// node did not report keeps an empty text.
std::vector<FieldRow> RowsOf(const std::vector<NodeResult>& results,
                             const std::vector<std::string>& names) {
  std::vector<FieldRow> rows;
  for (const NodeResult& r : results) {
    FieldRow row{r.node.url, r.node.label, r.name, std::vector<std::string>(names.size()), ""};
    std::string firstError;
    if (r.report)
      for (const ReportedField& f : r.report->fields)
        for (std::size_t i = 0; i < names.size(); ++i)
          if (names[i] == f.name) {
            // A field with an error leaves its cell empty. Only the first such error is kept, and
            // it becomes the reason only if the node itself passed; otherwise the verdict is the
            // reason.
            row.texts[i] = f.error.empty() ? f.text : "";
            if (!f.error.empty() && firstError.empty()) firstError = f.name + ": " + f.error;
          }
    if (!r.Passed())
      row.reason = VerdictName(r.verdict) + (r.message.empty() ? "" : ": " + r.message);
    else
      row.reason = firstError;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string ColumnName(const FieldInfo& field) {
  return field.unit.empty() ? field.name : field.name + " (" + field.unit + ")";
}

// Texts are made fit for the terminal before they are measured, so the widths match what is
// printed. A row must not have more texts than there are columns, as width has one entry a
// heading.
void PrintFieldTable(const std::vector<FieldInfo>& columns, const std::vector<FieldRow>& rows,
                     std::ostream& out) {
  std::vector<std::vector<std::string>> cells{{"node"}};
  for (const FieldInfo& c : columns) cells[0].push_back(ColumnName(c));
  cells[0].push_back("reason");
  for (const FieldRow& row : rows) {
    cells.push_back({TerminalText(NodeName(row))});
    for (const std::string& text : row.texts) cells.back().push_back(TerminalText(text));
    cells.back().push_back(TerminalText(row.reason));
  }
  std::vector<std::size_t> width(cells[0].size());
  for (const auto& line : cells)
    for (std::size_t i = 0; i < line.size(); ++i) width[i] = std::max(width[i], line[i].size());
  for (const auto& line : cells) {
    std::string text;
    // Cells are padded to the column's width plus 2: "sim" in a column 6 wide gets 5 spaces. The
    // last cell gets none, and the loop after this one strips what an empty reason leaves at the
    // end.
    for (std::size_t i = 0; i < line.size(); ++i) {
      text += line[i];
      if (i + 1 < line.size()) text += std::string(width[i] - line[i].size() + 2, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << "\n";
  }
}

std::string FieldTableCsv(const std::vector<FieldInfo>& columns,
                          const std::vector<FieldRow>& rows) {
  std::string text = "url,label,name";
  for (const FieldInfo& c : columns) text += "," + CsvQuoted(ColumnName(c));
  text += ",reason\r\n";
  for (const FieldRow& row : rows) {
    text += CsvCell(row.url) + "," + CsvCell(row.label) + "," + CsvCell(row.name);
    for (const std::string& t : row.texts) text += "," + CsvCell(t);
    text += "," + CsvCell(row.reason) + "\r\n";
  }
  return text;
}

std::string FieldTableJsonl(const std::vector<FieldInfo>& columns,
                            const std::vector<FieldRow>& rows) {
  std::string text;
  for (const FieldRow& row : rows) {
    OrderedJson fields = OrderedJson::object();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // Tells an empty value from one not read. An empty text is "" in a row without a reason, but
      // null in a row with one; a row shorter than the columns gives null as well.
      const bool read = i < row.texts.size() && (row.reason.empty() || !row.texts[i].empty());
      fields[Utf8Text(columns[i].name)] = read ? OrderedJson(Utf8Text(row.texts[i])) : nullptr;
    }
    const OrderedJson line = {
        {"url", Utf8Text(row.url)},
        {"label", Utf8Text(row.label)},
        {"name", Utf8Text(row.name)},
        {"fields", std::move(fields)},
        {"reason", row.reason.empty() ? OrderedJson(nullptr) : OrderedJson(Utf8Text(row.reason))}};
    text += JsonText(line) + "\n";
  }
  return text;
}

void PrintNodeBlock(const NodeResult& result, std::string_view verdict,
                    const std::vector<std::string>& lines, std::ostream& out) {
  out << result.node.url;
  if (!result.node.label.empty()) out << " (" << TerminalText(result.node.label) << ")";
  out << ": " << verdict;
  if (!result.Passed() && !result.message.empty())
    out << ": " << TerminalText(result.message);
  out << "\n";
  for (const std::string& line : lines) out << "  " << TerminalText(line) << "\n";
}

}  // namespace kz3

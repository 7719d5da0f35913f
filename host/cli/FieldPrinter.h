// The field commands' results in words: get's table (terminal, CSV, JSON Lines), set's and
// compare's blocks a node, set-clock's drifts.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/fleet/Batch.h"
#include "host/sheet/FieldAccess.h"

namespace kz3 {

// One node's row of get: a text a field (empty when not read) and why some were not.
struct FieldRow {
  std::string url, label, name;
  std::vector<std::string> texts;
  std::string reason;  // empty when every field was read
};

// get's rows from a batch's results: the fields each child reported, in the order of names.
std::vector<FieldRow> RowsOf(const std::vector<NodeResult>& results,
                             const std::vector<std::string>& names);

// A column's heading: "NAME (UNIT)", or the name alone.
std::string ColumnName(const FieldInfo& field);

// The table on a terminal, in columns; as CSV (a header first); as JSON Lines.
void PrintFieldTable(const std::vector<FieldInfo>& columns, const std::vector<FieldRow>& rows,
                     std::ostream& out);
std::string FieldTableCsv(const std::vector<FieldInfo>& columns, const std::vector<FieldRow>& rows);
std::string FieldTableJsonl(const std::vector<FieldInfo>& columns,
                            const std::vector<FieldRow>& rows);

// set: "PAGE: LABEL (UNIT): "OLD" -> "NEW"" a field that changes (on a dry run: would), or
// "PAGE: LABEL (UNIT): "OLD", no change"; after a write, with ", reads back "TEXT"" or
// ", not read back" when the node does not show the new value.
std::vector<std::string> ChangeLines(const SetOutcome& outcome, bool dryRun);
// A node's block of lines: "URL (label): VERDICT" (with its message when it did not pass) then
// its lines, indented. verdict: its verdict's words, or what a command says instead ("same").
void PrintNodeBlock(const NodeResult& result, std::string_view verdict,
                    const std::vector<std::string>& lines, std::ostream& out);

// "+2 d 03:04:05 (183845 s)", "-00:03:19 (-199 s)", "-12 s", "0 s".
std::string DriftText(std::int64_t seconds);

}  // namespace kz3

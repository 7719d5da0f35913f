// The field commands' results in words: get's table (terminal, CSV, JSON Lines), and set's,
// compare's and set-clock's blocks a node.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/fleet/Batch.h"
#include "host/jobs/NodeWork.h"
#include "host/sheet/FieldAccess.h"

namespace kz3 {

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

// A node's block of lines: "URL (label): VERDICT" (with its message when it did not pass) then
// its lines, indented. verdict: its verdict's words, or what a command says instead ("same").
void PrintNodeBlock(const NodeResult& result, std::string_view verdict,
                    const std::vector<std::string>& lines, std::ostream& out);

}  // namespace kz3

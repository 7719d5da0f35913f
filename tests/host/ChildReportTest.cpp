// The line a batch child writes on its report pipe, read back by the batch.
#include <gtest/gtest.h>

#include "host/script/ChildReport.h"

namespace kz3 {
namespace {

using Outcome = ChildReport::Outcome;

TEST(ChildReport, EveryReportReadsBackAsWritten) {
  const ChildReport reports[] = {
      {Outcome::kPassed, "KZ3_1E Room 1.01", "93 4B 5A 33 5F 31 45 2E", 0, "", {}, {}},
      // The node's 8-bit name, quotes and a backslash in the message, every failed call.
      {Outcome::kFailed,
       "Caf\xE9 \"2\"",
       "93 4B 5A 33 5F 31 45 2E",
       7,
       "expected node 54[10] 0A F0, found 00 00 \\ \x01",
       {{"ReadValue", 54, -1}, {"ReadNodeName", -1, 0x20}, {"WriteValue", 55, 0x14}},
       {{20, 48}, {55}}},
      {Outcome::kUnreachable, "", "", 0, "cannot reach the node at modbus://127.0.0.1:1/3", {}, {}},
      // get's fields (one not read) and set-clock's drift, days behind.
      {Outcome::kFailed,
       "",
       "",
       0,
       "",
       {},
       {},
       {"HVAC setpt: Heating: Occupied (\xB0"
        "C): \"21.0\" -> \"22.0\""},
       {{"HVAC setpt: Heating: Occupied", "22.0", ""},
        {"Pir: Hold time", "", "ReadValue of value 10: timeout"}},
       -259200},
  };
  for (const ChildReport& report : reports) {
    const std::string line = ChildReportLine(report);
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(ParseChildReport(line), report) << line;
  }
  // After other lines, and without its line break.
  const std::string line = ChildReportLine(reports[1]);
  EXPECT_EQ(ParseChildReport("noise\n{}\n" + line.substr(0, line.size() - 1)), reports[1]);
}

// Each value counts by its last write: acknowledged once and refused later is not written.
TEST(ChildReport, WritesCountByTheirLastCall) {
  WriteLedger writes;
  for (const auto& [index, acknowledged] :
       {std::pair{48, true}, {20, false}, {55, true}, {20, true}, {55, false}, {48, true}})
    writes.Note(index, acknowledged);
  EXPECT_EQ(writes.written, (std::vector<int>{20, 48}));
  EXPECT_EQ(writes.notWritten, (std::vector<int>{55}));
}

TEST(ChildReport, WhatIsNoReportIsNotTakenForOne) {
  const char* const lines[] = {
      "",
      "cannot reach the node at modbus://127.0.0.1:1502/3",
      "{}",
      R"({"outcome":"fine"})",
      R"({"outcome":"passed","line":"7"})",
      R"({"outcome":"passed","line":99999999999})",
      R"({"outcome":"passed","comment":"x"})",
      R"({"outcome":"passed","name":"\u0100"})",
      R"({"outcome":"passed","failedCalls":[{"call":"ReadValue","status":}]})",
      R"({"outcome":"passed"} and more)",
      R"({"outcome":"passed","written":[20,"48"]})",
      R"({"outcome":"passed","name":"unterminated)",
  };
  for (const char* line : lines) EXPECT_EQ(ParseChildReport(line), std::nullopt) << line;
  EXPECT_EQ(ParseChildReport(R"( { "outcome" : "unreachable" } )")->outcome, Outcome::kUnreachable);
}

}  // namespace
}  // namespace kz3

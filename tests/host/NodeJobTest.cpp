// A node job and its end as they travel between the pool and a worker, one JSON line each.
#include <gtest/gtest.h>

#include "host/fleet/NodeJob.h"

namespace kz3 {
namespace {

using Outcome = JobReport::Outcome;

TEST(NodeJobCodec, EveryJobAndEndReadsBackAsWritten) {
  NodeJob script;
  script.url = "modbus://127.0.0.1:1502/3";
  // The newline in the file name has to be escaped on the way out, or this one job would be cut
  // into two lines.
  script.file = "set\npoint.kz3";
  script.trace = "traces/127.0.0.1_1502_3.jsonl";
  script.registry = "/tmp/r.reg";
  NodeJob write;
  write.kind = NodeJob::Kind::kWriteFields;
  write.url = "sim";
  // \xE9 on its own isn't valid UTF-8, yet the same byte must come back. The second value adds
  // quotes, a backslash and a control character, which JSON has to escape.
  write.assignments = {{"Heating: Occupied", "22"}, {"Caf\xE9", "\"x\" \\ \x01"}};
  write.dryRun = write.asShown = true;
  write.modulePath = "/usr/lib/kz3/KZ3.OCX";
  write.statePath = "/tmp/room.state";
  write.timeoutMs = 250;
  NodeJob read;
  read.kind = NodeJob::Kind::kReadFields;
  read.fields = {"HVAC actual: Temperatures: Room temperature", "CO2 Setpoint"};
  read.replace = true;
  for (const NodeJob& job : {script, write, read}) {
    const std::string line = JobLine(job);
    // The first newline found is also the last character, so the job takes exactly one line, which
    // is how a reader knows where it ends.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    // The whole job is compared, so a member that is lost or changed on the way fails here. A line
    // that doesn't parse gives nullopt, which equals no job.
    EXPECT_EQ(ParseJobLine(line), job) << line;
  }

  // One report passes with its lists empty, one is unreachable, and two fail with different
  // members filled, so empty and full members both make the trip. The drift of -259200 is three
  // days of 86400 seconds, with its sign kept.
  const JobReport reports[] = {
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
      // Fields read (one not), with numbers and units; a drift days behind; differences.
      {Outcome::kFailed,
       "",
       "",
       0,
       "",
       {},
       {},
       {"HVAC setpt: Heating: Occupied (\xB0"
        "C): \"21.0\" -> \"22.0\""},
       {{"HVAC setpt: Heating: Occupied", "22.0", "", "\xB0"
                                                      "C",
         22.0},
        {"Pir: Hold time", "", "ReadValue of value 10: timeout"}},
       -259200,
       {{"Light 1: Level", "Light 1: Level: \"50\" -> \"55\""}},
       true},
  };
  for (const JobReport& report : reports) {
    EXPECT_EQ(ParseJobReport(JobReportLine(report)), report);
    // The same report travels a second time nested in a job's end, beside an exit status that
    // isn't zero.
    const JobEnd end{2, report};
    EXPECT_EQ(ParseJobEndLine(JobEndLine(end)), end);
  }
}

// Each value counts by its last write: acknowledged once and refused later is not written.
TEST(NodeJobCodec, WritesCountByTheirLastCall) {
  // 20 is refused and later acknowledged, so it ends as written; 55 goes the other way. 48 is
  // noted twice but listed once, and the lists come out in ascending order although 48 was noted
  // before 20.
  WriteLedger writes;
  for (const auto& [index, acknowledged] :
       {std::pair{48, true}, {20, false}, {55, true}, {20, true}, {55, false}, {48, true}})
    writes.Note(index, acknowledged);
  EXPECT_EQ(writes.written, (std::vector<int>{20, 48}));
  EXPECT_EQ(writes.notWritten, (std::vector<int>{55}));
}

TEST(NodeJobCodec, WhatIsNoneIsNotTakenForOne) {
  const char* const lines[] = {
      "",
      "cannot reach the node at modbus://127.0.0.1:1502/3",
      "{}",
      R"({"outcome":"fine"})",
      R"({"outcome":"passed","line":"7"})",
      R"({"outcome":"passed","comment":"x"})",
      R"({"outcome":"passed","name":"\u0100"})",
      R"({"outcome":"passed","failedCalls":[{"call":"ReadValue","status":}]})",
      R"({"outcome":"passed"} and more)",
      R"({"outcome":"passed","written":[20,"48"]})",
      R"({"outcome":"passed","name":"unterminated)",
      R"([{"outcome":"passed"}])",
  };
  for (const char* line : lines) {
    EXPECT_EQ(ParseJobReport(line), std::nullopt) << line;
    // Wrapped in an otherwise well-formed end, the bad report must make the whole line fail.
    EXPECT_EQ(ParseJobEndLine(std::string(R"({"status":0,"report":)") + line + "}"), std::nullopt)
        << line;
  }
  // Spaces between the tokens are accepted, and the outcome alone is enough for a report.
  EXPECT_EQ(ParseJobReport(R"( { "outcome" : "unreachable" } )")->outcome, Outcome::kUnreachable);
  // An unknown kind is refused instead of being run as one of the known ones.
  EXPECT_EQ(ParseJobLine(R"({"kind":"format-disk","url":"sim","file":"","fields":[],)"
                         R"("assignments":[],"dryRun":false,"asShown":false,"replace":false,"trace":"",)"
                         R"("timeoutMs":1000})"),
            std::nullopt);
}

}  // namespace
}  // namespace kz3

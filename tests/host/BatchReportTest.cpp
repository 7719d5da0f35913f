// The batch report's CSV: quoting, and text from nodes and lists that a spreadsheet would run.
#include <gtest/gtest.h>

#include "common/JsonText.h"
#include "host/cli/FieldPrinter.h"
#include "host/cli/Printer.h"
#include "link/LinkStatus.h"

namespace kz3 {
namespace {

TEST(BatchReport, CsvQuotesAndKeepsFormulasAsText) {
  NodeResult r;
  r.node = {"modbus://127.0.0.1:1502/3", "Room \"A\", north"};
  r.name = "=HYPERLINK(\"http://x\")";
  r.verdict = Verdict::kFailed;
  r.line = 7;
  r.message = "@SUM(1)";
  r.ms = 12;
  r.writes = WriteLedger{{20, 48}, {54}};
  EXPECT_EQ(ReportText({r}, true),
            "url,label,name,result,written,line,message,ms\r\n"
            "modbus://127.0.0.1:1502/3,\"Room \"\"A\"\", north\",\"'=HYPERLINK(\"\"http://x\"\")\","
            "failed,\"partly written: 20, 48\",7,'@SUM(1),12\r\n");
}

// A command's own columns come after batch's, which stay where readers expect them: a negative
// number bare (not kept as text), an unknown value empty in CSV and null in JSON.
TEST(BatchReport, ACommandsColumnsFollowBatchsOwn) {
  NodeResult known, unknown;
  known.node = {"modbus://127.0.0.1:1502/1", "Lobby"};
  known.verdict = Verdict::kPassed;
  known.report = JobReport{};
  known.report->driftS = -199;
  unknown.node = {"modbus://127.0.0.1:1502/2", ""};
  unknown.verdict = Verdict::kUnreachable;
  const std::vector<ReportColumn> columns{
      {"drift_s",
       [](const NodeResult& r) -> std::optional<std::string> {
         if (!r.report || !r.report->driftS) return std::nullopt;
         return std::to_string(*r.report->driftS);
       },
       true},
      {"note", [](const NodeResult& r) { return std::optional<std::string>("-" + std::string(VerdictName(r.verdict))); }}};
  EXPECT_EQ(ReportText({known, unknown}, true, columns),
            "url,label,name,result,written,line,message,ms,drift_s,note\r\n"
            "modbus://127.0.0.1:1502/1,Lobby,,passed,not known,,,0,-199,'-passed\r\n"
            "modbus://127.0.0.1:1502/2,,,unreachable,not known,,,0,,'-unreachable\r\n");
  EXPECT_EQ(ReportText({known, unknown}, false, columns),
            "{\"url\":\"modbus://127.0.0.1:1502/1\",\"label\":\"Lobby\",\"name\":\"\","
            "\"result\":\"passed\",\"written\":\"not known\",\"line\":null,\"message\":\"\","
            "\"ms\":0,\"drift_s\":-199,\"note\":\"-passed\"}\n"
            "{\"url\":\"modbus://127.0.0.1:1502/2\",\"label\":\"\",\"name\":\"\","
            "\"result\":\"unreachable\",\"written\":\"not known\",\"line\":null,\"message\":\"\","
            "\"ms\":0,\"drift_s\":null,\"note\":\"-unreachable\"}\n");
  // Without columns the report is batch's alone.
  EXPECT_EQ(ReportText({unknown}, true).substr(0, 47),
            "url,label,name,result,written,line,message,ms\r\n");
}

// A list's labels are UTF-8 and a node's names 8-bit: each reads back as its characters from
// the JSON Lines of the report and of get's table (a label's UTF-8 bytes are not read as Latin-1).
TEST(BatchReport, JsonLinesCarryLabelsAndNodeNamesAsTheirCharacters) {
  NodeResult r;
  r.node = {"modbus://127.0.0.1:1502/3", "B\xC3\xBCro \xE2\x80\x94 Nord"};
  r.name = "Caf\xE9";
  r.verdict = Verdict::kPassed;
  const FieldRow row{r.node.url, r.node.label, r.name, {"21.5"}, ""};
  FieldInfo column;
  column.name = "HVAC actual: Temperatures: Room temperature";
  column.unit = "\xC2\xB0""C";
  const std::string lines[] = {ReportText({r}, false), FieldTableJsonl({column}, {row})};
  for (const std::string& line : lines) {
    const Json json = Json::parse(line);
    EXPECT_EQ(json["label"], "B\u00FCro \u2014 Nord") << line;
    EXPECT_EQ(json["name"], "Caf\u00E9") << line;
  }
  EXPECT_EQ(Json::parse(lines[1])["fields"]["HVAC actual: Temperatures: Room temperature"], "21.5");
}

// Which writes the node acknowledged, in the report's words.
TEST(BatchReport, WrittenSaysWhichWritesWereAcknowledged) {
  const std::pair<std::optional<WriteLedger>, const char*> cases[] = {
      {WriteLedger{{20, 48}, {}}, "written"},
      {WriteLedger{{20, 48}, {54}}, "partly written: 20, 48"},
      {WriteLedger{{}, {54}}, "nothing written"},
      {WriteLedger{}, "nothing written"},
      {std::nullopt, "not known"},
  };
  for (const auto& [writes, text] : cases) {
    NodeResult r;
    r.writes = writes;
    EXPECT_EQ(WrittenText(r), text);
  }
  // A write refused was not done; one whose answer was lost with the link may have been.
  const std::int32_t refused = 0x11, timedOut = link::kTimeout;
  const std::tuple<WriteLedger, std::vector<FailedCall>, const char*> lost[] = {
      {{{}, {54}}, {{"WriteValue", 54, refused}}, "nothing written"},
      {{{}, {54}}, {{"WriteValue", 54, timedOut}}, "not known: 54"},
      {{{20}, {54}}, {{"WriteValue", 54, timedOut}}, "partly written: 20; not known: 54"},
      {{{20}, {48, 54}},
       {{"WriteValue", 48, refused}, {"WriteValue", 54, timedOut}, {"WriteValue", 54, timedOut}},
       "partly written: 20; not known: 54"},
  };
  for (const auto& [writes, calls, text] : lost) {
    NodeResult r;
    r.writes = writes;
    r.failedCalls = calls;
    EXPECT_EQ(WrittenText(r), text);
  }
}

}  // namespace
}  // namespace kz3

// The batch report's CSV: quoting, and text from nodes and lists that a spreadsheet would run.
#include <gtest/gtest.h>

#include "host/cli/Printer.h"

namespace kz3 {
namespace {

TEST(BatchReport, CsvQuotesAndKeepsFormulasAsText) {
  NodeResult r;
  r.node = {"modbus://127.0.0.1:1502/3", "Room \"A\", north"};
  r.name = "=HYPERLINK(\"http://x\")";
  r.result = "failed";
  r.line = 7;
  r.message = "@SUM(1)";
  r.ms = 12;
  r.writes = WriteLedger{{20, 48}, {54}};
  EXPECT_EQ(ReportText({r}, true),
            "url,label,name,result,written,line,message,ms\r\n"
            "modbus://127.0.0.1:1502/3,\"Room \"\"A\"\", north\",\"'=HYPERLINK(\"\"http://x\"\")\","
            "failed,\"partly written: 20, 48\",7,'@SUM(1),12\r\n");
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
}

}  // namespace
}  // namespace kz3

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
  EXPECT_EQ(ReportText({r}, true),
            "url,label,name,result,line,message,ms\r\n"
            "modbus://127.0.0.1:1502/3,\"Room \"\"A\"\", north\",\"'=HYPERLINK(\"\"http://x\"\")\","
            "failed,7,'@SUM(1),12\r\n");
}

}  // namespace
}  // namespace kz3

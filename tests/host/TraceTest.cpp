/*
 * Drives a Trace through its kinds of line and compares the whole output, one JSON object a line,
 * with the expected text. The virtual clock moves only when the test advances it, so the times are
 * exact. Times count from the first StartClock, and lines before it carry 0.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "clock/Clock.h"
#include "host/session/Trace.h"

namespace kz3 {
namespace {

TEST(Trace, EveryKindOfLineInTheTraceFormat) {
  Clock::Instance().UseVirtual(true);
  std::ostringstream out;
  Trace trace(out);
  trace.Click(1);  // before the sheet opened: t is 0
  Clock::Instance().Advance(500);
  trace.StartClock();
  trace.Open();
  trace.Call({SiteCall::Kind::kReadNodeName, -1, 50, 0, {0x52, 0x6F, 0x00}});
  Clock::Instance().Advance(2000);
  // Had this restarted the count, the lines below would say 0 instead of 2000.
  trace.StartClock();  // only the first counts
  trace.Call({SiteCall::Kind::kReadValue, 20, 32, 0, {0x00, 0x11}});
  trace.Call({SiteCall::Kind::kReadValue, 21, 32, -1, {}});
  // The length is logged as given, 31, and is not worked out from the single byte passed.
  trace.Call({SiteCall::Kind::kWriteValue, 20, 31, 0, {0xAB}});
  trace.Message("StartStop error(s), no changes to network", "Plugin");
  trace.Tab("Light 1 and 2");
  trace.Type(214, "5\"0\\0\n\xE9");
  trace.Wait(2000);
  trace.Close();
  EXPECT_EQ(
      out.str(),
      "{\"t\":0,\"action\":\"click\",\"id\":1}\n"
      "{\"t\":0,\"action\":\"open\"}\n"
      "{\"t\":0,\"call\":\"ReadNodeName\",\"capacity\":50,\"status\":0,\"bytes\":\"52 6F 00\"}\n"
      "{\"t\":2000,\"call\":\"ReadValue\",\"index\":20,\"capacity\":32,\"status\":0,"
      "\"bytes\":\"00 11\"}\n"
      "{\"t\":2000,\"call\":\"ReadValue\",\"index\":21,\"capacity\":32,\"status\":-1,"
      "\"bytes\":\"\"}\n"
      "{\"t\":2000,\"call\":\"WriteValue\",\"index\":20,\"length\":31,\"status\":0,"
      "\"bytes\":\"AB\"}\n"
      "{\"t\":2000,\"message\":\"StartStop error(s), no changes to network\","
      "\"title\":\"Plugin\"}\n"
      "{\"t\":2000,\"action\":\"tab\",\"caption\":\"Light 1 and 2\"}\n"
      "{\"t\":2000,\"action\":\"type\",\"id\":214,\"text\":\"5\\\"0\\\\0\\n\\u00e9\"}\n"
      "{\"t\":2000,\"action\":\"wait\",\"ms\":2000}\n"
      "{\"t\":2000,\"action\":\"close\"}\n");
}

}  // namespace
}  // namespace kz3

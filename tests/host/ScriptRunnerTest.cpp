// The runner on the real sheet, opened as the Properties verb opens it, over the simulated node.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "access/Sheet.h"
#include "clock/Clock.h"
#include "host/script/ScriptRunner.h"
#include "link/LinkStatus.h"
#include "node/SimulatedNode.h"
#include "res/Resources.h"
#include "ui/MessageLoop.h"

namespace kz3 {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What the control's Properties verb does: the sheet, built on the control's client site.
class SheetVerb : public PropertiesVerb {
 public:
  // The control keeps a reference to the site for the life of this object, which is why the tests
  // expect a count of 1, not 0, after the sheet has closed.
  explicit SheetVerb(NodeSite& site) { control_.SetClientSite(&site); }
  ~SheetVerb() override {
    // Run leaves the global pointing at control_, so it is cleared here before that member is
    // destroyed. Setting a null site then gives up the control's reference while the site still
    // exists.
    g_pPropertiesControl = nullptr;
    control_.SetClientSite(nullptr);
  }
  HRESULT Run() override {
    ++runs;
    // Declared before the sheet so that the plugin's resources stay current while the sheet is
    // built, shown and destroyed.
    AfxModuleStateScope resources(&KZ3Resources());
    // The sheet's constructor is not given the control, so the global has to be set before the
    // sheet is made.
    g_pPropertiesControl = &control_;
    CSheet sheet("KZ3", nullptr, 0);
    // DoModal returns when the sheet closes, so Run lasts as long as the sheet is open.
    sheet.DoModal();
    return S_OK;
  }
  // Counts the openings, so a test can tell a reopened sheet from one that stayed open.
  int runs = 0;

 private:
  COleControl control_;
};

// The simulated node's link, whose writes can be refused as a read-only server refuses them.
class RefusingLink : public SimulatedNodeLink {
 public:
  using SimulatedNodeLink::SimulatedNodeLink;
  // The flag is looked at on each write. Reads and the node name are not overridden, so the sheet
  // still fills with values while its writes are refused.
  std::int32_t WriteValue(int index, std::span<const std::uint8_t> bytes) override {
    return refuseWrites ? link::kIllegalFunction : SimulatedNodeLink::WriteValue(index, bytes);
  }
  bool refuseWrites = false;
};

// Joins the runner to a simulated node, a real sheet and in-memory streams. A test calls Run with
// a script, then looks at its exit code, at err, out and the trace, and at the site's reference
// count.
class ScriptRunnerTest : public ::testing::Test {
 protected:
  // With the virtual clock, trace times are exact numbers a test can compare, such as t 1500 after
  // "wait 1500". The clock is one instance for the whole process, so each test switches it on for
  // itself.
  ScriptRunnerTest() { Clock::Instance().UseVirtual(true); }

  // Parses and runs a script, returning the runner's exit code: 0 for a pass, 1 for a failed line,
  // 2 when the script names something that does not exist. The name t.kz3 is what the expected
  // messages begin with. The streams belong to the fixture, so a second Run in one test would add
  // to the output of the first.
  int Run(const std::string& script) {
    ParsedScript parsed = ParseScript(script, "t.kz3");
    EXPECT_EQ(parsed.error, "");
    ParsedScriptSource source("t.kz3", std::move(parsed.commands));
    ScriptRunner runner(node, site, verb, &trace, out, err);
    return runner.Run(source);
  }
  // The trace holds one entry per line. getline gives no extra empty string after the final
  // newline, so lines.back() is the last real entry.
  std::vector<std::string> TraceLines() const {
    std::vector<std::string> lines;
    std::istringstream in(traced.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The order of these members matters: link refers to node, site to link, verb to site and trace
  // to traced. Destruction goes in reverse, so the verb can still detach its control from a living
  // site.
  SimulatedNode node;
  RefusingLink link{node};
  NodeSite site{link};
  SheetVerb verb{site};
  std::ostringstream traced, out, err;
  Trace trace{traced};
};

TEST_F(ScriptRunnerTest, OpensOnNodeInformationWithTheNodesName) {
  // \x22 is a double quote, so the name is Room " 7. The expectation spells the same byte as \",
  // which shows that both escapes end up as one text.
  EXPECT_EQ(Run("node name \"Room \\x22 7\"\n"
                "open\n"
                "expect text 343 \"Room \\\" 7\"\n"
                "expect no-message\n"
                "expect text 1 \"Exit\"\n"
                "expect visible 2 0\n"
                "close\n"),
            0)
      << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(verb.runs, 1);
  EXPECT_EQ(site.References(), 1) << "only the control's own reference is left";
}

TEST_F(ScriptRunnerTest, TraceStartsWithOpenThenReadNodeNameOfCapacity50) {
  ASSERT_EQ(Run("open\nwait 1500\ntab 2\ntab \"Node information\"\nclose\n"), 0) << err.str();
  const auto lines = TraceLines();
  // Guards the fixed indices below; a shorter trace ends the test here instead of reading past the
  // vector.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "{\"t\":0,\"action\":\"open\"}");
  EXPECT_THAT(lines[1],
              StartsWith("{\"t\":0,\"call\":\"ReadNodeName\",\"capacity\":50,\"status\":0,"
                         "\"bytes\":\"4B 5A 33"));
  // An action is stamped with the time at which it starts: the wait carries t 0 and the tab after
  // it t 1500. "tab 2" is traced by its caption, the same form that a tab chosen by caption takes.
  EXPECT_EQ(lines[2], "{\"t\":0,\"action\":\"wait\",\"ms\":1500}");
  EXPECT_EQ(lines[3], "{\"t\":1500,\"action\":\"tab\",\"caption\":\"Lighting\"}");
  EXPECT_EQ(lines.back(), "{\"t\":1500,\"action\":\"close\"}");
  // The tab action sits directly before the close, so neither going back to the first page nor
  // closing may call the host.
  EXPECT_EQ(lines[lines.size() - 2],
            "{\"t\":1500,\"action\":\"tab\",\"caption\":\"Node information\"}");
}

TEST_F(ScriptRunnerTest, WithoutInterfacesTheSheetSaysNodeNotAvailable) {
  // "expect message" uses up the message it matches; that is why "expect no-message" can pass
  // straight after it.
  EXPECT_EQ(Run("site none\nopen\nexpect message \"Node not available!\"\nexpect no-message\n"
                "expect text 343 \"\"\nclose\n"),
            0)
      << err.str();
  EXPECT_THAT(traced.str(), HasSubstr("\"message\":\"Node not available!\",\"title\":\"Plugin\""));
  // Without interfaces nothing may reach the node, so the trace must hold no call entry, not even
  // a failed one.
  EXPECT_THAT(traced.str(), Not(HasSubstr("\"call\"")));
}

TEST_F(ScriptRunnerTest, AFailingExpectationNamesFileLineExpectedAndFound) {
  // Control 999 is there to prove the stop: had "click 999" run, it would have left a click in the
  // trace that the check below looks for.
  EXPECT_EQ(Run("node name \"Hall\"\nopen\nexpect text 343 \"Room\"\nclick 999\nclose\n"), 1);
  EXPECT_EQ(err.str(), "t.kz3:3: expected 343 to show \"Room\", found \"Hall\"\n");
  EXPECT_THAT(traced.str(), Not(HasSubstr("click"))) << "nothing runs after a failure";
  EXPECT_EQ(site.References(), 1) << "the sheet was closed and let go of the site";
}

struct FailureCase {
  const char* script;
  const char* error;
  int exit = 1;  // 2: the script names what does not exist
};
class RunnerFailures : public ScriptRunnerTest,
                       public ::testing::WithParamInterface<FailureCase> {};

// Compares the whole of err, so a second message or a missing newline fails as well.
TEST_P(RunnerFailures, StopWithOneLine) {
  EXPECT_EQ(Run(GetParam().script), GetParam().exit);
  EXPECT_EQ(err.str(), std::string(GetParam().error) + "\n");
}

// Exit 2 is for a control ID or value index that is not found; a control that exists but is
// hidden, read-only or of the wrong type gives 1, and so does an unknown tab. Offsets count bytes
// from 0: after "node set 10 12 34", 10[1] is 34, and two bytes at 10[1] would need three bytes
// where value 10 has two.
INSTANTIATE_TEST_SUITE_P(
    Commands, RunnerFailures,
    ::testing::Values(
        FailureCase{"tab 2", "t.kz3:1: expected an open sheet, found none (\"open\" opens it)"},
        FailureCase{"open\nopen", "t.kz3:2: expected a closed sheet, found it open already"},
        FailureCase{"open\ntab 20", "t.kz3:2: expected a tab from 1 to 19, found tab 20"},
        FailureCase{"open\ntab \"Nope\"",
                    "t.kz3:2: expected a tab \"Nope\", found only \"Node information\", "
                    "\"Lighting\", \"Light 1 and 2\", \"Light 3\", \"Pir\", \"Running hours\", "
                    "\"Night light / Near zone\", \"Curtain / Outlet\", \"Light override\", "
                    "\"Scenarios\", \"Room conf.\", \"Sensor conf.\", \"HVAC actual\", "
                    "\"HVAC conf.\", \"HVAC setpt\", \"HVAC override\", \"Warm up / Cool down\", "
                    "\"Calender\", \"Set time / date\""},
        FailureCase{"open\ntype 343 \"x\"",
                    "t.kz3:2: expected an edit to type into at 343, found the edit is read-only"},
        FailureCase{"open\ntype 2 \"x\"",
                    "t.kz3:2: expected an edit to type into at 2, found the control is hidden"},
        FailureCase{"open\nclick 343",
                    "t.kz3:2: expected a button to click at 343, found the control is not a "
                    "button"},
        FailureCase{"open\nclick 4242",
                    "t.kz3:2: expected a button to click at 4242, found no control with that ID",
                    2},
        FailureCase{"open\nexpect checked 343 1",
                    "t.kz3:2: expected 343 checked, found it not checked"},
        FailureCase{"open\nexpect enabled 77 1",
                    "t.kz3:2: expected 77 enabled, found no control 77 on tab \"Node information\"",
                    2},
        FailureCase{"open\nexpect visible 12321 1",
                    "t.kz3:2: expected 12321 visible, found it hidden"},
        FailureCase{"expect message \"Hi\"", "t.kz3:1: expected message \"Hi\", found none"},
        FailureCase{"site none\nopen\nexpect message \"Hi\"",
                    "t.kz3:3: expected message \"Hi\", found message \"Node not available!\""},
        FailureCase{"site none\nopen\nexpect no-message",
                    "t.kz3:3: expected no message, found message \"Node not available!\""},
        FailureCase{"node set 10[1] 01 02",
                    "t.kz3:1: expected 2 bytes to fit at 10[1], found value 10 has 2 bytes"},
        FailureCase{"node set 99 01",
                    "t.kz3:1: expected a value of the node, found none with index 99", 2},
        FailureCase{"node set 10 12 34\nexpect node 10[1] 35",
                    "t.kz3:2: expected node 10[1] 35, found 34"},
        FailureCase{"expect node 10[1] 35 00",
                    "t.kz3:1: expected node 10[1] 35 00, found value 10 has 2 bytes"},
        FailureCase{"close", "t.kz3:1: expected an open sheet, found none (\"open\" opens it)"},
        FailureCase{"print", "t.kz3:1: expected an open sheet, found none (\"open\" opens it)"}));

// A run fails on a refused call or a message box no line provoked or expected, on the line that
// was running when it came; "expect failure" and "expect message" say it is meant.
struct VerdictCase {
  const char* script;
  bool readOnly;
  const char* error;  // "" when the run passes
};
class UnexpectedFailures : public ScriptRunnerTest,
                           public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(UnexpectedFailures, FailTheRun) {
  // Has to be set before Run, since the writes happen while the script is running.
  link.refuseWrites = GetParam().readOnly;
  const std::string error = GetParam().error;
  EXPECT_EQ(Run(GetParam().script), error.empty() ? 0 : 1) << err.str();
  EXPECT_EQ(err.str(), error.empty() ? "" : error + "\n");
}

constexpr const char* kSetpoint = "open\ntab \"HVAC setpt\"\ntype 308 \"21\"\nclick 204\n";
// Saturday's first period with a start and no stop.
constexpr const char* kSaturday =
    "open\ntab \"Calender\"\ntype 358 \"8\"\ntype 366 \"\"\nclick 204\n";
// Write sends four values.
const std::string kSetpointExpected =
    std::string(kSetpoint) +
    "expect failure 41\nexpect failure 54\nexpect failure 52\nexpect failure 50\nclose\n";
// Both joined scripts are kept in namespace-scope strings because VerdictCase stores just the
// pointer from c_str(); a temporary string would be gone before the test ran.
const std::string kSaturdayExpected =
    std::string(kSaturday) + "expect message \"StartStop error(s), no changes to network\"\n";

INSTANTIATE_TEST_SUITE_P(
    Verdicts, UnexpectedFailures,
    ::testing::Values(
        VerdictCase{kSetpoint, false, ""},
        VerdictCase{kSetpoint, true,
                    "t.kz3:4: expected no failed call, found WriteValue of value 54: exception 1 "
                    "(illegal function) (0x11) (and 3 more)"},
        VerdictCase{kSetpointExpected.c_str(), true, ""},
        VerdictCase{"expect failure 54\n", false,
                    "t.kz3:1: expected a failed call on value 54, found none"},
        VerdictCase{kSaturday, false,
                    "t.kz3:5: expected no message, found message \"StartStop error(s), no changes "
                    "to network\""},
        VerdictCase{kSaturdayExpected.c_str(), false, ""},
        // Failures the script injects are its own; their boxes are not.
        VerdictCase{"node fail write 54 1\nopen\ntab \"HVAC setpt\"\ntype 308 \"21\"\nclick 204\n",
                    false, ""},
        VerdictCase{"site none\nopen\n", false,
                    "t.kz3:2: expected no message, found message \"Node not available!\""}));

TEST_F(ScriptRunnerTest, NodeCommandsAndInjectedFailuresReachThePlugin) {
  // The injected failure empties the name field on the first opening. After "node heal" the sheet
  // is opened anew, because the name is read on opening, and now shows the simulated node's own
  // name. The first two lines reach the node with no sheet open.
  EXPECT_EQ(
      Run("node set 10 12 34\nexpect node 10 12 34\nnode fail read name\nopen\n"
          "expect text 343 \"\"\nclose\nnode heal\nopen\nexpect text 343 \"KZ3_1E Room 1.01\"\n"
          "close\n"),
      0)
      << err.str();
  EXPECT_EQ(verb.runs, 2);
}

TEST_F(ScriptRunnerTest, ScriptEndingWithTheSheetOpenClosesIt) {
  EXPECT_EQ(Run("open\ntab 3"), 0);
  // Back to the control's own reference, so the runner did close the sheet; the trace stays
  // without a close because it records script actions.
  EXPECT_EQ(site.References(), 1);
  EXPECT_THAT(traced.str(), Not(HasSubstr("close"))) << "the script did not close it";
}

TEST_F(ScriptRunnerTest, PrintShowsThePageInFront) {
  ASSERT_EQ(Run("node name \"Lab\"\nopen\nprint\nclose\n"), 0) << err.str();
  EXPECT_THAT(out.str(), StartsWith("Tab 1: Node information\n"));
  // The read-only mark on 343 is the state that makes typing into it fail in the table of runner
  // failures.
  EXPECT_THAT(out.str(), HasSubstr("  343 edit \"Lab\" enabled=1 visible=1 read-only\n"));
  EXPECT_THAT(out.str(), HasSubstr("KZ3_1E plugin v1.00"));
}

TEST_F(ScriptRunnerTest, PcTimeSetsTheLocalTimeOfTheVirtualClock) {
  ASSERT_EQ(Run("pc-time \"2023-06-15 08:30:00\"\nwait 61000\n"), 0) << err.str();
  // 61000 ms after 08:30:00 is 08:31:01. The time can be read after the run because the virtual
  // clock outlives the runner.
  const std::tm now = Clock::Instance().LocalTime();
  EXPECT_EQ(now.tm_year, 123);
  EXPECT_EQ(now.tm_hour, 8);
  EXPECT_EQ(now.tm_min, 31);
  EXPECT_EQ(now.tm_sec, 1);
}

// The fire-alarm reset blocks from 800 to 5800 ms with the clock page (1000 ms, set at 0) and the
// calendar (2000 ms, set at 500) open: each fires once right after the block, then on its own grid.
TEST_F(ScriptRunnerTest, TimersKeepTheirGridAfterABlockingHandler) {
  // The waits bring the click to 500 + 300 = 800 ms, and the last one runs from 5800 to 8800.
  // "Room conf." is in front by then, so the reads also show that the timers of pages behind it
  // keep running.
  ASSERT_EQ(Run("open\ntab \"Set time / date\"\nwait 500\ntab \"Calender\"\nwait 300\n"
                "tab \"Room conf.\"\nclick 280\nwait 3000\nclose\n"),
            0)
      << err.str();
  std::vector<std::string> reads;  // "t:index" of the live reads after the click
  bool clicked = false;
  for (const std::string& line : TraceLines()) {
    // Stays true once the click has been seen, which leaves out the reads made while the tabs were
    // being opened.
    clicked = clicked || line.find("\"action\":\"click\"") != std::string::npos;
    // The comma after the index keeps 16 from matching 160. An entry begins with {"t": which is 5
    // characters, so the text from there to the first comma is the time: {"t":5800,... gives
    // "5800" and the read is noted as "5800:16".
    for (const char* index : {"16", "18"})
      if (clicked && line.find(std::string("\"call\":\"ReadValue\",\"index\":") + index + ",") !=
                         std::string::npos)
        reads.push_back(line.substr(5, line.find(',') - 5) + ":" + index);
  }
  // Value 16 follows the clock page's grid of 6000, 7000, 8000 and value 18 the calendar's of
  // 6500, 8500. Ticks missed during the block come as one read at 5800, not as one for each missed
  // period.
  EXPECT_THAT(reads, ::testing::ElementsAre("5800:16", "5800:18", "6000:16", "6500:18", "7000:16",
                                            "8000:16", "8500:18"));
}

// Host calls are counted, not timed: with every tab shown, a minute of ticks calls the host
// exactly as often as the pages' timer routines ask, so the loop, the sheet and the site add no
// call of their own and no timer fires twice or is lost.
constexpr int kMinuteMs = 60000;
// Each tab's live period in ms, 0 for a tab without a timer.
constexpr std::array<int, 19> kLivePeriodMs{
    0,           // Node information
    2000,        // Lighting
    2000,        // Light 1 and 2
    2000,        // Light 3
    2000,        // Pir
    2000,        // Running hours
    0,           // Night light / Near zone
    2000,        // Curtain / Outlet
    0,    0, 0,  // Light override, Scenarios, Room conf.
    2000,        // Sensor conf.
    2000,        // HVAC actual
    0,    0, 0,  // HVAC conf., HVAC setpt, HVAC override
    2000,        // Warm up / Cool down
    2000,        // Calender
    1000,        // Set time / date
};

// The calls each tab's timer routine makes when called once directly, outside any loop.
std::vector<int> CallsPerTick() {
  SimulatedNode node;
  SimulatedNodeLink link{node};
  NodeSite site{link};
  int calls = 0;
  // Counts each call the site reports, whatever its type or result.
  site.SetObserver([&calls](const SiteCall&) { ++calls; });
  COleControl control;
  control.SetClientSite(&site);
  g_pPropertiesControl = &control;
  AfxModuleStateScope resources(&KZ3Resources());
  std::vector<int> perTick;
  {
    // The inner block destroys the sheet before the global is cleared and the control lets go of
    // the site.
    CSheet sheet("KZ3", nullptr, 0);
    // Create, unlike DoModal, returns at once, so the pages can be driven from here; DestroyWindow
    // below is its counterpart.
    sheet.Create();
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      sheet.SetActivePage(i);
      // Showing a page may call the host by itself. Zeroing the counter afterwards leaves the
      // calls of the timer routine alone.
      calls = 0;
      // Lives for one pass of the loop, so it encloses a single timer call.
      MessageLoop::HandlerScope handler;
      sheet.GetPage(i)->DispatchTimer(kLiveTimer);
      perTick.push_back(calls);
    }
    sheet.DestroyWindow();
  }
  g_pPropertiesControl = nullptr;
  control.SetClientSite(nullptr);
  return perTick;
}

TEST_F(ScriptRunnerTest, AMinuteOfTicksCallsTheHostExactlyAsThePagesAsk) {
  const std::vector<int> perTick = CallsPerTick();
  // Both vectors are indexed by tab below, so their sizes must agree before the loop starts.
  ASSERT_EQ(perTick.size(), kLivePeriodMs.size());
  int asked = 0;
  for (std::size_t tab = 0; tab < perTick.size(); ++tab) {
    if (kLivePeriodMs[tab] == 0) {
      EXPECT_EQ(perTick[tab], 0) << "tab " << tab + 1 << " has no live values";
      continue;
    }
    EXPECT_GT(perTick[tab], 0) << "tab " << tab + 1 << " shows live values";
    // A 2000 ms page ticks 60000 / 2000 = 30 times in the minute and the 1000 ms page 60 times;
    // each tick costs the calls measured for that tab.
    asked += perTick[tab] * (kMinuteMs / kLivePeriodMs[tab]);
  }

  std::string script = "open\n";
  // Starts at 2 because opening already shows tab 1. No wait stands between the tabs, so their
  // timers are all running when the minute begins.
  for (int tab = 2; tab <= 19; ++tab) script += "tab " + std::to_string(tab) + "\n";
  script += "wait " + std::to_string(kMinuteMs) + "\nclose\n";
  ASSERT_EQ(Run(script), 0) << err.str();

  const auto lines = TraceLines();
  // Calls before the wait come from opening and showing pages and are left out. Counting goes on
  // to the end of the trace, so a call made on closing would also upset the equality.
  const auto wait = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("\"action\":\"wait\"") != std::string::npos;
  });
  ASSERT_NE(wait, lines.end());
  const auto calls = std::count_if(wait, lines.end(), [](const std::string& line) {
    return line.find("\"call\":") != std::string::npos;
  });
  EXPECT_EQ(calls, asked);
}

}  // namespace
}  // namespace kz3

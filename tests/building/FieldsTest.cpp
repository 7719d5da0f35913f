// get, set, compare and set-clock as a commissioning engineer runs them over a floor of 60 rooms
// behind 2 kz3-node gateways, each started by the test on 127.0.0.1 port 0 and stopped by it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "common/Process.h"
#include "control/TempFolder.h"
#include "server/NodeProcess.h"

namespace kz3 {
namespace {

using namespace std::chrono_literals;
using test::NodeProcess;

constexpr const char* kHeating = "HVAC setpt: Heating: Occupied";
constexpr const char* kCo2 = "HVAC setpt: CO2 Setpoint";
constexpr const char* kHold = "Pir: Hold time";

std::vector<std::string> Cells(const std::string& csvLine) {
  std::vector<std::string> cells{""};
  bool quoted = false;
  for (char c : csvLine) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      cells.emplace_back();
    else if (c != '\r')
      cells.back() += c;
  }
  return cells;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The text of control id on the tab captioned tab, as "dump" prints it.
std::string DumpedText(const std::string& dump, const std::string& tab, int id) {
  bool on = false;
  for (const std::string& line : Lines(dump)) {
    if (line.rfind("Tab ", 0) == 0) on = line.ends_with(": " + tab);
    const std::string lead = std::to_string(id) + " edit \"";
    const std::size_t at = line.find(lead);
    if (on && at != std::string::npos && line.find_first_not_of(' ') == at)
      return line.substr(at + lead.size(), line.find('"', at + lead.size()) - at - lead.size());
  }
  return "?";
}

// Two gateways of 30 rooms each (units 1 to 30), the second keeping its rooms in a folder so that
// it can be stopped and started again; a list naming the rooms alternately behind one and the
// other, and a registry with the plug-in.
class Floor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a_.Listening()) << a_.Errors();
    b_ = std::make_unique<NodeProcess>(
        std::vector<std::string>{"--nodes", "30", "--state-dir", folder_.File("b")});
    ASSERT_TRUE(b_->Listening()) << b_->Errors();
    ASSERT_EQ(Host({"register", KZ3_MODULE_PATH}).Status(), 0);
    std::string list;
    for (int unit = 1; unit <= 30; ++unit)
      list += Url(a_.Port(), unit) + "\n" + Url(b_->Port(), unit) + "\n";
    WriteFile(list_, list);
  }
  void TearDown() override {
    EXPECT_EQ(a_.Stop(), 0);
    if (b_) {
      EXPECT_EQ(b_->Stop(), 0);
    }
  }

  static std::string Url(int port, int unit) {
    return "modbus://127.0.0.1:" + std::to_string(port) + "/" + std::to_string(unit);
  }
  SpawnOptions HostLine(std::vector<std::string> args) const {
    args.insert(args.begin(), {KZ3_HOST_PATH, "--registry", registry_});
    SpawnOptions options;
    options.argv = std::move(args);
    options.out = ChildStream::Pipe();
    options.err = ChildStream::Pipe();
    return options;
  }
  Ran Host(std::vector<std::string> args) const {
    return RunToEnd(HostLine(std::move(args)), "", 60s);
  }
  // get's CSV rows by URL: the cells after url, label and name.
  std::map<std::string, std::vector<std::string>> Get(const std::vector<std::string>& fields,
                                                      int& status) {
    const std::string csv = folder_.File("get.csv");
    std::vector<std::string> args{"get"};
    args.insert(args.end(), fields.begin(), fields.end());
    args.insert(args.end(), {"--nodes", list_, "--csv", csv});
    status = Host(args).Status();
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string& line : Lines(ReadFile(csv))) {
      const std::vector<std::string> cells = Cells(line);
      rows[cells[0]] = std::vector<std::string>(cells.begin() + 3, cells.end());
    }
    return rows;
  }

  TempFolder folder_;
  std::string registry_ = folder_.File("registry.reg");
  std::string list_ = folder_.File("floor.txt");
  NodeProcess a_{{"--nodes", "30"}};
  std::unique_ptr<NodeProcess> b_;
};

// The field list says which fields set can write: the monitor's commands need exactly those.
TEST_F(Floor, TheFieldListSaysWhatIsWritable) {
  const Ran listed = Host({"get", "--list-fields"});
  ASSERT_EQ(listed.Status(), 0);
  for (const char* line : {"HVAC setpt: Heating: Occupied\t\xC2\xB0" "C\twritable\n",
                           "HVAC actual: CO2 level\tppm\tread-only\n"})
    EXPECT_NE(listed.out.find(line), std::string::npos) << line;
}

TEST_F(Floor, GetReadsWhatDumpShowsOnEveryNode) {
  // A few rooms set apart, so that a row taken from the wrong node would show.
  ASSERT_EQ(Host({"set", "heating: occupied=19", "--node", Url(a_.Port(), 4)}).Status(), 0);
  ASSERT_EQ(
      Host({"set", "co2 setpoint=950", "hold time=600", "--node", Url(b_->Port(), 7)}).Status(), 0);
  int status = -1;
  auto rows = Get({"heating: occupied", "CO2 Setpoint", kHold}, status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(rows.size(), 61U);
  EXPECT_EQ(rows["url"], (std::vector<std::string>{"HVAC setpt: Heating: Occupied (°C)",
                                                   "HVAC setpt: CO2 Setpoint (ppm)",
                                                   "Pir: Hold time (s)", "reason"}));
  for (const auto& [port, unit] : std::vector<std::pair<int, int>>{
           {a_.Port(), 4}, {b_->Port(), 7}, {a_.Port(), 1}, {b_->Port(), 30}}) {
    const Ran dump = Host({"dump", "--node", Url(port, unit)});
    ASSERT_EQ(dump.Status(), 0) << dump.err;
    EXPECT_EQ(rows[Url(port, unit)],
              (std::vector<std::string>{DumpedText(dump.out, "HVAC setpt", 308),
                                        DumpedText(dump.out, "HVAC setpt", 314),
                                        DumpedText(dump.out, "Pir", 227), ""}))
        << Url(port, unit);
  }
  EXPECT_EQ(rows[Url(a_.Port(), 4)][0], "19.0");
  EXPECT_EQ(rows[Url(b_->Port(), 7)][1], "950");

  // A field no page has, or a short form that fits several, touches no node.
  EXPECT_EQ(Host({"get", "no such thing", "--nodes", list_}).Status(), 2);
  const Ran ambiguous = Host({"get", "Standby", "--nodes", list_});
  EXPECT_EQ(ambiguous.Status(), 2);
  EXPECT_TRUE(Has(ambiguous.err, "\"HVAC setpt: Heating: Standby\"")) << ambiguous.err;
}

TEST_F(Floor, SetWritesEveryReachableNodeWhileAGatewayStops) {
  const std::string report = folder_.File("set.csv");
  Result<Process> run =
      Process::Spawn(HostLine({"set", "heating: occupied=23", "--nodes", list_, "-j", "2",
                               "--timeout", "500", "--report", report}));
  ASSERT_TRUE(run);
  // Once 4 rooms of the second gateway are done, it goes: its rooms left are unreachable.
  std::string out, err;
  const auto deadline = Process::Clock::now() + 60s;
  const auto doneOnB = [&] {
    int done = 0;
    for (const std::string& line : Lines(out))
      done += Has(line, ":" + std::to_string(b_->Port()) + "/") ? 1 : 0;
    return done;
  };
  while (doneOnB() < 4 && run->ReadOutput(out, err, deadline)) {
  }
  ASSERT_TRUE(b_->Stop().has_value());
  while (run->ReadOutput(out, err, deadline)) {
  }
  const std::optional<Ended> ended = run->Wait(5s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->Status(), 1) << out << err;

  // url,label,name,result,written,...: what each room's run wrote, by its own account.
  std::map<std::string, std::pair<std::string, std::string>> results;
  for (const std::string& line : Lines(ReadFile(report))) {
    const std::vector<std::string> cells = Cells(line);
    results[cells[0]] = {cells[3], cells[4]};
  }
  std::set<int> written, unsure;
  for (int unit = 1; unit <= 30; ++unit) {
    EXPECT_EQ(results[Url(a_.Port(), unit)],
              std::make_pair(std::string("passed"), std::string("written")));
    const auto& [result, wrote] = results[Url(b_->Port(), unit)];
    if (result == "passed") {
      EXPECT_EQ(wrote, "written");
    } else {
      EXPECT_EQ(result, "unreachable") << unit;
    }
    // A write whose answer the stop cut off is not known either way, even after others of the
    // page were acknowledged.
    const bool lost = Has(wrote, "not known: ");
    EXPECT_TRUE(wrote == "written" || wrote == "nothing written" || lost) << unit << ": " << wrote;
    if (wrote == "written") written.insert(unit);
    if (lost) unsure.insert(unit);
  }
  EXPECT_LE(unsure.size(), 1U);
  EXPECT_GE(written.size(), 3U) << out;
  // A room that did not pass never reads as changed in its block: the line says what it read back.
  bool passedBlock = true;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("modbus://", 0) == 0) passedBlock = line.ends_with(": passed");
    if (line.rfind("  HVAC setpt: Heating: Occupied", 0) == 0 && !passedBlock) {
      EXPECT_TRUE(Has(line, ", not written") || Has(line, ", not read back") ||
                  Has(line, ", reads back \""))
          << line;
    }
  }
  EXPECT_LT(written.size(), 30U) << out;

  // Started again on its rooms' state: each room holds the new setpoint exactly when its run
  // wrote it, and the other setpoints of the page as they were.
  b_.reset();
  b_ = std::make_unique<NodeProcess>(
      std::vector<std::string>{"--nodes", "30", "--state-dir", folder_.File("b")});
  ASSERT_TRUE(b_->Listening());
  std::string list;
  for (int unit = 1; unit <= 30; ++unit)
    list += Url(a_.Port(), unit) + "\n" + Url(b_->Port(), unit) + "\n";
  WriteFile(list_, list);
  int status = -1;
  auto rows = Get({kHeating, "Heating: Standby", kCo2}, status);
  EXPECT_EQ(status, 0);
  for (int unit = 1; unit <= 30; ++unit) {
    EXPECT_EQ(rows[Url(a_.Port(), unit)], (std::vector<std::string>{"23.0", "19.0", "800", ""}));
    const std::vector<std::string>& row = rows[Url(b_->Port(), unit)];
    // The room whose answer was lost may hold either setpoint; its other values as they were.
    const bool took =
        written.contains(unit) || (unsure.contains(unit) && !row.empty() && row[0] == "23.0");
    const std::string heating = took ? "23.0" : "21.0";
    EXPECT_EQ(row, (std::vector<std::string>{heating, "19.0", "800", ""})) << "unit " << unit;
  }
}

TEST_F(Floor, SetRefusesWhatThePageWouldShowOtherwiseAndWritesNothing) {
  const std::string node = Url(a_.Port(), 2);
  const Ran before = Host({"read", "54", "--node", node});
  const Ran fields = Host({"get", "Monday: Start 1", "co2 setpoint", "--node", node});
  struct Case {
    std::vector<std::string> assignments;
    const char* said;
    int status = 2;  // refused as usage before any node (2), or by each node's page (1)
  };
  const Case cases[] = {
      {{"heating: occupied=22.5"}, "\"22.5\" would show as \"22.0\""},
      {{"heating: occupied=-5"}, "\"-5\" would show as"},
      {{"co2 setpoint=900", "heating: occupied=22.5"}, "would show as \"22.0\""},
      {{"Monday: Start 1=23.00"}, "message \"StartStop error(s)", 1},
      {{"HVAC actual: CO2 level=5"}, "a live value"},
      {{"HVAC override: Heat=sometimes"}, "HVAC override: Heat takes one of"},
  };
  for (const Case& c : cases)
    for (const std::string& where : {std::string("--node"), std::string("--nodes")}) {
      std::vector<std::string> args{"set"};
      args.insert(args.end(), c.assignments.begin(), c.assignments.end());
      args.insert(args.end(), {where, where == "--node" ? node : list_});
      const Ran refused = Host(args);
      EXPECT_EQ(refused.Status(), c.status) << c.said << refused.out;
      EXPECT_TRUE(Has(refused.err + refused.out, c.said)) << refused.err << refused.out;
      EXPECT_FALSE(Has(refused.out, "passed  ")) << refused.out;
    }
  EXPECT_EQ(Host({"read", "54", "--node", node}).out, before.out);
  EXPECT_EQ(Host({"get", "Monday: Start 1", "co2 setpoint", "--node", node}).out, fields.out);

  // Written as shown when asked; a dry run says what would change and changes nothing.
  const Ran dry =
      Host({"set", "heating: occupied=22.5", "--as-shown", "--dry-run", "--node", node});
  EXPECT_EQ(dry.Status(), 0) << dry.err;
  EXPECT_TRUE(Has(dry.out, "HVAC setpt: Heating: Occupied (°C): \"21.0\" -> \"22.0\"")) << dry.out;
  EXPECT_EQ(Host({"read", "54", "--node", node}).out, before.out);
  const Ran shown = Host({"set", "heating: occupied=22.5", "--as-shown", "--node", node});
  EXPECT_EQ(shown.Status(), 0) << shown.err;
  EXPECT_NE(Host({"read", "54", "--node", node}).out, before.out);

  // A level the page takes only with its output on manual: each node is judged on its own
  // settings, not the factory's.
  ASSERT_EQ(Host({"set", "HVAC override: Heat=Manual on", "--node", node}).Status(), 0);
  const Ran on = Host({"set", "Heat: Level=60", "--node", node});
  EXPECT_EQ(on.Status(), 0) << on.err;
  EXPECT_TRUE(Has(on.out, "HVAC override: Heat: Level (%): \"50.0\" -> \"60.0\"")) << on.out;
  const Ran off = Host({"set", "Heat: Level=60", "--node", Url(a_.Port(), 3)});
  EXPECT_EQ(off.Status(), 1) << off.out;
  EXPECT_TRUE(Has(off.err, "refused, nothing written: HVAC override: Heat: Level: ")) << off.err;
}

TEST_F(Floor, CompareNamesExactlyTheFieldsOfTheNodesThatChanged) {
  std::string list;
  for (int unit = 1; unit <= 5; ++unit)
    list += Url(a_.Port(), unit) + " A" + std::to_string(unit) + "\n" + Url(b_->Port(), unit) +
            " B" + std::to_string(unit) + "\n";
  WriteFile(list_, list);
  const std::string snaps = folder_.File("snaps");
  ASSERT_EQ(Host({"snapshot", "save", "--nodes", list_, snaps}).Status(), 0);
  const std::string model = folder_.File("model.snap");
  ASSERT_EQ(Host({"snapshot", "save", model, "--node", Url(a_.Port(), 1)}).Status(), 0);
  EXPECT_EQ(Host({"compare", snaps, "--nodes", list_}).Status(), 0);

  ASSERT_EQ(Host({"set", "heating: occupied=23", "--node", Url(a_.Port(), 2)}).Status(), 0);
  ASSERT_EQ(Host({"set", "co2 setpoint=1000", "--node", Url(b_->Port(), 3)}).Status(), 0);
  ASSERT_EQ(
      Host({"set", "hold time=300", "heating: occupied=20", "--node", Url(b_->Port(), 5)}).Status(),
      0);
  for (const std::string& reference : {snaps, model}) {
    const Ran compared = Host({"compare", reference, "--nodes", list_});
    EXPECT_EQ(compared.Status(), 1) << compared.err;
    const std::string& out = compared.out;
    EXPECT_TRUE(Has(out,
                    "(A2): differs in 1 field\n  HVAC setpt: Heating: Occupied (°C): "
                    "\"21.0\" -> \"23.0\"\n"))
        << out;
    EXPECT_TRUE(Has(out,
                    "(B3): differs in 1 field\n  HVAC setpt: CO2 Setpoint (ppm): "
                    "\"800\" -> \"1000\"\n"))
        << out;
    EXPECT_TRUE(Has(out, "(B5): differs in 2 fields\n")) << out;
    EXPECT_TRUE(Has(out, "\n3 of 10 nodes differ\n")) << out;
    // A node that differs is no failure: it is not among the nodes that did not pass.
    EXPECT_FALSE(Has(out, "did not pass")) << out;
    EXPECT_FALSE(Has(out, "failed")) << out;
    EXPECT_TRUE(Has(out, "  HVAC setpt: Heating: Occupied (2 nodes): A2, B5\n")) << out;
    EXPECT_TRUE(Has(out, "  HVAC setpt: CO2 Setpoint (1 node): B3\n")) << out;
    EXPECT_TRUE(Has(out, "  Pir: Hold time (1 node): B5\n")) << out;
  }
  // Only the fields asked; a node without its snapshot could not be compared.
  const Ran some = Host({"compare", model, "--field", "co2 setpoint", "--nodes", list_});
  EXPECT_EQ(some.Status(), 1);
  EXPECT_TRUE(Has(some.out, "\n1 of 10 nodes differ\n")) << some.out;
  WriteFile(list_, list + Url(a_.Port(), 9) + " A9\n");
  const Ran missing = Host({"compare", snaps, "--nodes", list_});
  EXPECT_EQ(missing.Status(), 2);
  EXPECT_TRUE(Has(missing.out, "(A9): failed")) << missing.out;
}

TEST_F(Floor, SetClockTellsEachNodesDriftAndSetsIt) {
  std::string list;
  for (int unit = 1; unit <= 3; ++unit)
    list += Url(a_.Port(), unit) + " A" + std::to_string(unit) + "\n" + Url(b_->Port(), unit) +
            " B" + std::to_string(unit) + "\n";
  WriteFile(list_, list);
  // A2's clock three days behind B2's, B3's far ahead: both from the same start.
  ASSERT_EQ(
      Host({"write", "2", "07", "E8", "03", "01", "09", "00", "00", "--node", Url(a_.Port(), 2)})
          .Status(),
      0);
  ASSERT_EQ(
      Host({"write", "2", "08", "34", "01", "01", "00", "00", "00", "--node", Url(b_->Port(), 3)})
          .Status(),
      0);
  const Ran dry = Host({"set-clock", "--dry-run", "--nodes", list_});
  ASSERT_EQ(dry.Status(), 0) << dry.err;
  const std::string report = folder_.File("clocks.csv");
  const Ran set = Host({"set-clock", "--nodes", list_, "--report", report});
  ASSERT_EQ(set.Status(), 0) << set.err;
  // A dry run tried no write: its nodes are checked, not passed.
  for (const auto& [run, verdict] : {std::pair{&dry, "checked"}, std::pair{&set, "passed"}}) {
    EXPECT_TRUE(Has(run->out, std::string("(A2): ") + verdict + "\n  node clock 2024-03-01 09:0"))
        << run->out;
    EXPECT_TRUE(Has(run->out, std::string("(B3): ") + verdict + "\n  node clock 2100-01-01 00:0"))
        << run->out;
    EXPECT_TRUE(Has(run->out, "6 of 6 clocks were more than 2 s off")) << run->out;
  }
  // Every clock set: read again, none is off.
  const Ran after = Host({"set-clock", "--dry-run", "--nodes", list_});
  EXPECT_TRUE(Has(after.out, "0 of 6 clocks were more than 2 s off")) << after.out;
  EXPECT_TRUE(Has(set.out, "; set, reads 0 s off now")) << set.out;
  // The drift before, in the report's own column after batch's: A2 three days behind B2.
  std::map<std::string, long long> drift;
  std::vector<std::string> lines = Lines(ReadFile(report));
  ASSERT_EQ(lines.size(), 7u);
  for (std::string& line : lines)
    if (line.ends_with('\r')) line.pop_back();
  EXPECT_TRUE(lines[0].ends_with(",message,ms,drift_s")) << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = Cells(lines[i]);
    drift[cells[1]] = std::stoll(cells.back());
  }
  EXPECT_NEAR(drift["B2"] - drift["A2"], 3 * 86400, 30);
  EXPECT_GT(drift["B3"], 70LL * 365 * 86400);
}

}  // namespace
}  // namespace kz3

// monitor, history and alarms as kz3-host processes: on a kz3-node server of three nodes (on
// 127.0.0.1, started and stopped here), on a simulated day, and their one-line refusals.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "control/TempFolder.h"
#include "server/NodeProcess.h"

namespace kz3 {
namespace {

using test::Finished;
using test::NodeProcess;
using test::RunProgram;
using namespace std::chrono_literals;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class MonitorCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Host({"register", KZ3_MODULE_PATH}).status, 0); }
  // A virtual day is many rounds: bounded, but not by the 10 s a short command gets.
  Finished Host(std::vector<std::string> args) {
    args.insert(args.begin(), {KZ3_HOST_PATH, "--registry", registry_});
    return RunProgram(std::move(args), 180s);
  }
  std::vector<std::string> HostLine(std::vector<std::string> args) {
    args.insert(args.begin(), {KZ3_HOST_PATH, "--registry", registry_});
    return args;
  }
  TempFolder folder_;
  std::string registry_ = folder_.File("registry.reg");
  std::string history_ = folder_.File("history.sqlite");
};

TEST_F(MonitorCommands, WatchesNodesOfAServerAndTellsWhenTheyGo) {
  NodeProcess server({"--nodes", "3"});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  const std::string range = "modbus://127.0.0.1:" + std::to_string(server.Port()) + "/1-3";
  const Finished watched = Host({"monitor", "--nodes", range, "--every", "1s", "--for", "3s",
                                 "--history", history_, "--timeout", "2000"});
  ASSERT_EQ(watched.status, 0) << watched.err;
  EXPECT_EQ(watched.out, "");  // no alarm changed
  // No alarm active: said, not an empty screen.
  EXPECT_EQ(Host({"alarms", "--history", history_, "--active"}).out, "no active alarms\n");
  // The field by a short form, as get and set take it.
  const Finished csv = Host({"history", "--history", history_, "--field", "room temperature"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> rows = Lines(csv.out);
  ASSERT_GE(rows.size(), 1u + 3 * 2) << csv.out;
  EXPECT_EQ(rows[0], "time,node,label,HVAC actual: Temperatures: Room temperature (°C)");
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_FALSE(rows[i].ends_with(",")) << "a gap in " << rows[i];

  // The server goes: after one failed round (the rules say so) each node is unreachable, once.
  EXPECT_EQ(server.Stop(), 0);
  const std::string rules = folder_.File("rules.json");
  WriteFile(rules, R"({"unreachable": {"rounds": 1}})");
  const Finished gone = Host({"monitor", "--nodes", range, "--every", "1s", "--for", "3s",
                              "--history", history_, "--rules", rules, "--timeout", "200"});
  ASSERT_EQ(gone.status, 0) << gone.err;
  const std::vector<std::string> changes = Lines(gone.out);
  ASSERT_EQ(changes.size(), 3u) << gone.out;
  for (const std::string& line : changes) EXPECT_TRUE(Has(line, " raised  unreachable modbus://"));
  const Finished active = Host({"alarms", "--history", history_, "--active"});
  ASSERT_EQ(active.status, 0) << active.err;
  EXPECT_EQ(Lines(active.out), changes);
  const Finished gaps = Host({"history", "--history", history_, "--from", "1m"});
  EXPECT_TRUE(Lines(gaps.out).back().ends_with(",,,,,,")) << gaps.out;
}

TEST_F(MonitorCommands, ASecondMonitorIsRefusedAndSigtermEndsTheFirstCleanly) {
  SpawnOptions spawn;
  spawn.argv = HostLine({"monitor", "--nodes", "sim:2", "--every", "1s", "--history", history_});
  spawn.out = ChildStream::Null();
  spawn.err = ChildStream::Null();
  Result<Process> first = Process::Spawn(spawn);
  ASSERT_TRUE(first.Ok()) << first.Failure().message;
  // Its first round is in once the history answers.
  for (int i = 0; i < 100 && Host({"history", "--history", history_}).out.size() < 200; ++i)
    std::this_thread::sleep_for(50ms);
  const Finished second = Host({"monitor", "--nodes", "sim:1", "--history", history_});
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(Lines(second.err).size(), 1u) << second.err;
  EXPECT_TRUE(Has(second.err, "in use by another process")) << second.err;
  first->Signal(SIGTERM);
  std::optional<Ended> ended;
  for (int i = 0; i < 100 && !(ended = first->TryWait()); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->Exited(0)) << ended->Status();
  EXPECT_FALSE(std::filesystem::exists(history_ + ".lock"));
}

TEST_F(MonitorCommands, AVirtualDayGivesItsAlarmsAndItsHistory) {
  const std::string rules = folder_.File("rules.json");
  // The simulated rooms cool at night; only the humidity is judged here.
  WriteFile(rules, R"({"humidity": {"low": 50, "high": 90, "for": "10m"},
                       "room-temperature": {"enabled": false}})");
  const Finished day = Host({"monitor", "--nodes", "sim:3", "--virtual", "--for", "1d", "--every",
                             "60s", "--history", history_, "--rules", rules});
  ASSERT_EQ(day.status, 0) << day.err;
  const std::vector<std::string> changes = Lines(day.out);
  ASSERT_EQ(changes.size(), 3u) << day.out;
  EXPECT_EQ(changes[0].rfind("2024-03-04T09:10:00 raised  humidity sim:1 (sim-1) 4", 0), 0u);
  const std::string csv = folder_.File("day.csv");
  const Finished one = Host({"history", "--history", history_, "--node", "sim-2", "--field",
                             "Sensor conf.: Humidity sensor: Humidity", "--csv", csv});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::vector<std::string> rows = Lines(ReadFile(csv));
  ASSERT_EQ(rows.size(), 1u + 1440);
  EXPECT_EQ(rows[1].rfind("2024-03-04T09:00:00,sim:2,sim-2,4", 0), 0u) << rows[1];
  // A node by its label in any case, or a part of one label only.
  const Finished anyCase = Host({"history", "--history", history_, "--node", "SIM-2", "--field",
                                 "humidity", "--to", "2024-03-04 09:00"});
  ASSERT_EQ(anyCase.status, 0) << anyCase.err;
  EXPECT_EQ(Lines(anyCase.out).at(1).rfind("2024-03-04T09:00:00,sim:2,sim-2,4", 0), 0u)
      << anyCase.out;
  const Finished several = Host({"history", "--history", history_, "--node", "sim-"});
  EXPECT_EQ(several.status, 2);
  EXPECT_NE(several.err.find("\"sim-\" fits more than one node of "), std::string::npos)
      << several.err;
  EXPECT_EQ(Host({"alarms", "--history", history_, "--since", "2024-03-04 09:05"}).out, day.out);
  EXPECT_EQ(Host({"alarms", "--history", history_, "--since", "2024-03-04 09:11"}).out, "");
#ifdef KZ3_HOST_QT
  const std::string png = folder_.File("day.png");
  const Finished drawn = Host({"history", "--history", history_, "--node", "sim:1", "--png", png});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(ReadFile(png).substr(1, 3), "PNG");
#endif
}

// What a user made is never written over: not the history by its own table, not a table, chart,
// report or snapshot already there (refused before any node is read, the file as it was), unless
// --force says so.
TEST_F(MonitorCommands, FilesAlreadyThereAreKeptUnlessForced) {
  ASSERT_EQ(Host({"monitor", "--nodes", "sim:1", "--virtual", "--for", "3m", "--history",
                  history_})
                .status,
            0);
  const std::string kept = folder_.File("kept.csv"), list = folder_.File("nodes.txt");
  WriteFile(kept, "mine\n");
  WriteFile(list, "modbus://127.0.0.1:1/1 Room 1\n");  // nothing listens: never asked
  const std::string script = folder_.File("s.kz3");
  WriteFile(script, "tab \"Node information\"\n");
  const std::vector<std::string> refused[] = {
      {"history", "--history", history_, "--csv", history_},
      {"history", "--history", history_, "--csv", history_, "--force"},
      {"history", "--history", history_, "--csv", kept},
      {"history", "--history", history_, "--node", "sim:1", "--png", kept},
      {"trend", "--every", "1s", "--for", "2s", "--virtual", "--csv", kept},
      {"get", "CO2 Setpoint", "--csv", kept},
      {"snapshot", "save", kept},
      {"batch", script, "--nodes", list, "--report", kept},
      {"scan", "modbus://127.0.0.1:1", "--units", "1-2", "--save", kept},
  };
  const std::string before = ReadFile(history_);
  for (const std::vector<std::string>& args : refused) {
    const Finished run = Host(args);
    EXPECT_EQ(run.status, 2) << args[0] << " " << args.back() << ": " << run.err;
    EXPECT_TRUE(Has(run.err, "already there") || Has(run.err, "the history itself")) << run.err;
    EXPECT_EQ(ReadFile(kept), "mine\n") << args[0];
  }
  EXPECT_EQ(ReadFile(history_), before);
  const Finished forced = Host({"history", "--history", history_, "--csv", kept, "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(ReadFile(kept).starts_with("time,node,label,")) << ReadFile(kept);
  const std::string fresh = folder_.File("fresh.csv");
  ASSERT_EQ(Host({"history", "--history", history_, "--csv", fresh}).status, 0);
  EXPECT_EQ(ReadFile(fresh), ReadFile(kept));
}

TEST_F(MonitorCommands, RefusalsAreOneLineAndExitTwo) {
  const std::string rules = folder_.File("bad.json");
  WriteFile(rules, "{\n  \"co2\": {\"ppm\": \"lots\"}\n}\n");
  const std::string notes = folder_.File("notes.txt");
  WriteFile(notes, "not a history\n");
  const std::string unknown = folder_.File("unknown.json");
  WriteFile(unknown,
            "{\n  \"mqtt-commands\": {\"writable\": [\n    \"HVAC setpt: Heating: "
            "Occupied\",\n    \"HVAC setpt: Heating: Nowhere\"\n  ]}\n}\n");
  const std::string live = folder_.File("live.json");
  WriteFile(live, "{\"mqtt-commands\": {\"writable\": [\"HVAC actual: CO2 level\"]}}\n");
  const std::string none = folder_.File("none.json");
  WriteFile(none, "{\"co2\": {\"ppm\": 300}}\n");
  const std::string broker = "mqtt://127.0.0.1:1";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"monitor"}, "\"monitor\" needs --nodes"},
      {{"monitor", "--nodes", "sim:0"}, "--nodes sim:N needs N from 1 to 1000"},
      {{"monitor", "--nodes", "nodes.txt", "--virtual", "--for", "1h"}, "simulated nodes only"},
      {{"monitor", "--nodes", "sim:1", "--virtual"}, "--virtual needs --for"},
      {{"monitor", "--nodes", "sim:1", "--keep", "2h"}, "--keep needs an age from 1 day"},
      {{"monitor", "--nodes", "sim:1", "--every", "200ms"}, "--every needs 1s to 1h"},
      {{"monitor", "--nodes", "sim:1", "--rules", rules}, rules + ":2: \"ppm\" needs a number"},
      {{"monitor", "--nodes", "sim:1", "--history", notes}, "not a kz3 monitor history"},
      {{"monitor", "--nodes", "sim:1", "--rules", unknown},
       unknown + ":4: unknown field \"HVAC setpt: Heating: Nowhere\""},
      {{"monitor", "--nodes", "sim:1", "--rules", live},
       live + ":1: \"HVAC actual: CO2 level\" cannot be written"},
      {{"monitor", "--nodes", "sim:1", "--rules", none, "--mqtt", broker, "--mqtt-commands"},
       "--mqtt-commands needs the fields it may write"},
      {{"monitor", "--nodes", "sim:1", "--mqtt-commands"}, "need --mqtt URL"},
      {{"monitor", "--nodes", "sim:1", "--mqtt", "mqtt://kz3:s3cret@127.0.0.1:1"},
       "give it in --mqtt-credentials FILE"},
      {{"history", "--history", notes}, "not a kz3 monitor history"},
      {{"history", "--from", "2024-03-05", "--to", "2024-03-04"}, "--to is before --from"},
      {{"alarms", "--since", "yesterday"}, "--since needs"},
      {{"history", "--from", "2024-02-30 10:00"}, "--from needs"},
      {{"history", "--to", "2024-03-04 10:00:61"}, "--to needs"},
  };
  for (const auto& [args, says] : cases) {
    const Finished run = Host(args);
    EXPECT_EQ(run.status, 2) << args[0] << " " << says;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(Has(run.err, says)) << run.err;
    EXPECT_FALSE(Has(run.err, "s3cret")) << run.err;
  }
  EXPECT_EQ(ReadFile(notes), "not a history\n");

  // No plug-in registered: said at start, not as every room unreachable, and no history made.
  const Finished bare = RunProgram({KZ3_HOST_PATH, "--registry", folder_.File("empty.reg"),
                                    "monitor", "--nodes", "modbus://127.0.0.1:1/1-3", "--history",
                                    folder_.File("none.sqlite"), "--for", "3s"});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(Lines(bare.err).size(), 1u) << bare.err;
  EXPECT_TRUE(Has(bare.err, "no plug-in")) << bare.err;
  EXPECT_FALSE(std::filesystem::exists(folder_.File("none.sqlite")));
}

}  // namespace
}  // namespace kz3

// The monitor publishing to Debian's mosquitto (started here on 127.0.0.1): several monitors on
// one broker each under its own prefix, labels that would steer topics, and alarm events raised
// while the broker was away published once, in order, when it is back.
#include <gmock/gmock.h>
#include <sqlite3.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "control/TempFolder.h"
#include "publish/Broker.h"
#include "server/NodeProcess.h"

namespace kz3 {
namespace {

using test::Arrived;
using test::Broker;
using test::NodeProcess;
using test::Subscriber;
using namespace std::chrono_literals;

class MonitorPublishing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Run({"register", KZ3_MODULE_PATH}).Status(), 0); }
  SpawnOptions Host(std::vector<std::string> args) {
    args.insert(args.begin(), {KZ3_HOST_PATH, "--registry", registry_});
    SpawnOptions options;
    options.argv = std::move(args);
    return options;
  }
  Ran Run(std::vector<std::string> args) { return RunToEnd(Host(std::move(args)), "", 60s); }
  std::string Url(int port, int unit) {
    return "modbus://127.0.0.1:" + std::to_string(port) + "/" + std::to_string(unit);
  }
  TempFolder folder_;
  std::string registry_ = folder_.File("registry.reg");
};

TEST_F(MonitorPublishing, ThreeMonitorsOnOneBrokerShowEveryRoomOnceUnderSafeTopics) {
  Broker broker(folder_.Path().string());
  ASSERT_TRUE(broker.Running());
  NodeProcess server({"--nodes", "9"});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  Subscriber all(broker.Port(), "#");
  ASSERT_TRUE(all.Connected());
  // Three buildings' lists; labels with wildcards, a level separator, spaces and a control byte.
  const std::vector<std::string> labels = {"Room 1", "a+b",    "c#d",    "e/f",   "$SYS",
                                           "tab\tx", "Room 1", "Hall 2", "Hall 3"};
  std::vector<Process> monitors;
  for (int b = 0; b < 3; ++b) {
    const std::string list = folder_.File("b" + std::to_string(b + 1) + ".list");
    std::string text;
    for (int i = 0; i < 3; ++i)
      text += Url(server.Port(), b * 3 + i + 1) + " " + labels[b * 3 + i] + "\n";
    WriteFile(list, text);
    SpawnOptions options = Host({"monitor", "--nodes", list, "--every", "1s", "--for", "3s",
                                 "--history", folder_.File("h" + std::to_string(b) + ".sqlite"),
                                 "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.Port())});
    options.out = ChildStream::Null();
    options.err = ChildStream::File(folder_.File("err" + std::to_string(b)));
    Result<Process> started = Process::Spawn(std::move(options));
    ASSERT_TRUE(started) << started.Failure().message;
    monitors.push_back(std::move(*started));
  }
  for (std::size_t b = 0; b < monitors.size(); ++b) {
    const std::optional<Ended> ended = monitors[b].Wait(30s);
    ASSERT_TRUE(ended && ended->Exited(0)) << ReadFile(folder_.File("err" + std::to_string(b)));
  }
  std::this_thread::sleep_for(300ms);
  std::map<std::string, std::string> last;
  for (const Arrived& m : all.Messages()) last[m.topic] = m.payload;
  // Each monitor under kz3/ and its list's name, said offline when it stopped.
  for (const char* prefix : {"kz3/b1", "kz3/b2", "kz3/b3"})
    EXPECT_EQ(last[std::string(prefix) + "/availability"], "offline") << prefix;
  // Every room once, at the node level its label makes, online, with its room temperature.
  const std::vector<std::string> levels = {"kz3/b1/Room_1", "kz3/b1/a_b",    "kz3/b1/c_d",
                                           "kz3/b2/e_f",    "kz3/b2/_SYS",   "kz3/b2/tab_x",
                                           "kz3/b3/Room_1", "kz3/b3/Hall_2", "kz3/b3/Hall_3"};
  std::set<std::string> nodes;
  for (const auto& [topic, payload] : last) {
    if (!topic.starts_with("kz3/")) continue;
    EXPECT_EQ(topic.find_first_of("+#\t"), std::string::npos) << topic;
    const std::size_t level = topic.find('/', topic.find('/', 4) + 1);
    if (level != std::string::npos) nodes.insert(topic.substr(0, level));
  }
  EXPECT_THAT(nodes, ::testing::UnorderedElementsAreArray(levels));
  for (const std::string& node : levels) {
    EXPECT_EQ(last[node + "/availability"], "online") << node;
    EXPECT_FALSE(last[node + "/hvac_actual_temperatures_room_temperature"].empty()) << node;
    EXPECT_EQ(last[node + "/alarm/unreachable"], "OFF") << node;
  }
  // Discovery: each room a device of its monitor.
  std::set<std::string> devices;
  for (const auto& [topic, payload] : last)
    if (topic.starts_with("homeassistant/") && !payload.empty())
      devices.insert(nlohmann::json::parse(payload)["device"]["identifiers"][0]);
  EXPECT_EQ(devices.size(), 9u) << ::testing::PrintToString(devices);
}

TEST_F(MonitorPublishing, AlarmsRaisedWhileTheBrokerIsAwayGoOutOnceWhenItReturns) {
  Broker broker(folder_.Path().string(), "allow_anonymous true\n", true);
  ASSERT_TRUE(broker.Running());
  {
    // A subscriber's session the broker keeps across its restart: what is published meanwhile
    // waits for it there.
    Subscriber session(broker.Port(), "kz3/#", "", "", "kz3-test-events");
    ASSERT_TRUE(session.Connected());
    std::this_thread::sleep_for(200ms);
  }
  broker.Stop();
  NodeProcess server({"--nodes", "3"});
  ASSERT_TRUE(server.Listening());
  const std::string list = folder_.File("floor.list");
  WriteFile(list, Url(server.Port(), 1) + " R1\n" + Url(server.Port(), 2) + " R2\n" +
                      Url(server.Port(), 3) + " R3\n");
  ASSERT_EQ(server.Stop(), 0);
  const std::string rules = folder_.File("rules.json");
  WriteFile(rules, R"({"unreachable": {"rounds": 1}})");
  const std::string history = folder_.File("history.sqlite");
  SpawnOptions options = Host({"monitor", "--nodes", list, "--every", "1s", "--for", "12s",
                               "--timeout", "200", "--rules", rules, "--history", history, "--mqtt",
                               "mqtt://127.0.0.1:" + std::to_string(broker.Port())});
  options.out = ChildStream::Pipe();
  options.err = ChildStream::File(folder_.File("err"));
  Result<Process> monitor = Process::Spawn(std::move(options));
  ASSERT_TRUE(monitor);
  std::string out, err;
  const auto deadline = Process::Clock::now() + 20s;
  while (std::count(out.begin(), out.end(), '\n') < 3 && monitor->ReadOutput(out, err, deadline)) {
  }
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;  // raised with the broker away
  ASSERT_TRUE(broker.Restart());
  Subscriber session(broker.Port(), "kz3/#", "", "", "kz3-test-events");
  while (monitor->ReadOutput(out, err, deadline)) {
  }
  const std::optional<Ended> ended = monitor->Wait(10s);
  ASSERT_TRUE(ended && ended->Exited(0)) << ReadFile(folder_.File("err"));
  ASSERT_TRUE(session.WaitFor([](const std::vector<Arrived>& m) {
    return std::count_if(m.begin(), m.end(),
                         [](const Arrived& a) { return a.topic.ends_with("/events"); }) >= 3;
  }));
  std::this_thread::sleep_for(500ms);  // anything doubled would come now
  std::vector<std::string> events;
  for (const Arrived& m : session.Messages())
    if (m.topic.ends_with("/events")) events.push_back(m.topic + " " + m.payload);
  ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(events[i],
                ::testing::StartsWith("kz3/floor/R" + std::to_string(i + 1) + "/events"));
    EXPECT_THAT(events[i], ::testing::HasSubstr("\"rule\":\"unreachable\",\"state\":\"raised\""));
  }
  // The history owes the broker nothing.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(history.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* owed = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM events WHERE pending = 1", -1, &owed, nullptr);
  ASSERT_EQ(sqlite3_step(owed), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(owed, 0), 0);
  sqlite3_finalize(owed);
  sqlite3_close(db);
}

}  // namespace
}  // namespace kz3

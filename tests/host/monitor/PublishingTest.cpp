// The monitor publishing to Debian's mosquitto (started here on 127.0.0.1): several monitors on
// one broker each under its own prefix, labels that would steer topics, and alarm events raised
// while the broker was away published once, in order, when it is back.
#include <gmock/gmock.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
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

// Each test gets a fresh folder and a registry file inside it, so runs share no state through the
// disk. SetUp registers the module there, Host builds a command line that uses that registry, and
// the tests then either Run a command to its end or spawn a monitor and watch it through the
// broker, its output files and its history.
class MonitorPublishing : public ::testing::Test {
 protected:
  // The assertion is fatal on purpose: when registering fails, gtest skips the test body, so a
  // monitor is not started against an empty registry.
  void SetUp() override { ASSERT_EQ(Run({"register", KZ3_MODULE_PATH}).Status(), 0); }
  // Puts the program and its registry option in front of the arguments, so callers pass only the
  // subcommand and its options. The streams are left at their defaults for the caller to set
  // before spawning.
  SpawnOptions Host(std::vector<std::string> args) {
    args.insert(args.begin(), {KZ3_HOST_PATH, "--registry", registry_});
    SpawnOptions options;
    options.argv = std::move(args);
    return options;
  }
  // Blocks until the command is over, so it suits commands that end by themselves within the
  // minute; monitors that a test has to talk to are spawned instead.
  Ran Run(std::vector<std::string> args) { return RunToEnd(Host(std::move(args)), "", 60s); }
  // A command as the commissioning account sends one: QoS 1, not retained.
  bool Publish(int port, const std::string& topic, const std::string& payload) {
    // With QoS 1 mosquitto_pub waits for the broker's acknowledgement, so true means that the
    // broker took the message. It says nothing of the monitor having acted on it, and tests wait
    // for the "/result" topic to learn that.
    SpawnOptions pub;
    pub.argv = {"/usr/bin/mosquitto_pub",
                "-h",
                "127.0.0.1",
                "-p",
                std::to_string(port),
                "-q",
                "1",
                "-t",
                topic,
                "-m",
                payload};
    return RunToEnd(std::move(pub), "", 10s).Status() == 0;
  }
  std::string Url(int port, int unit) {
    return "modbus://127.0.0.1:" + std::to_string(port) + "/" + std::to_string(unit);
  }
  // Must stay declared before registry_, whose initializer calls it: members are built in the
  // order of their declaration.
  TempFolder folder_;
  std::string registry_ = folder_.File("registry.reg");
};

// One gateway serves nine units, split over three lists of three. The monitors run at the same
// time against one broker, and the test judges the last payload seen on each topic.
TEST_F(MonitorPublishing, ThreeMonitorsOnOneBrokerShowEveryRoomOnceUnderSafeTopics) {
  Broker broker(folder_.Path().string());
  ASSERT_TRUE(broker.Running());
  NodeProcess server({"--nodes", "9"});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  // Connected before a monitor starts, so it misses none of their messages. In MQTT the filter "#"
  // does not match topics that begin with "$", so the broker's own $SYS topics stay out of the
  // results.
  Subscriber all(broker.Port(), "#");
  ASSERT_TRUE(all.Connected());
  // Three buildings' lists; labels with wildcards, a level separator, spaces and a control byte.
  const std::vector<std::string> labels = {"Room 1", "a+b",    "c#d",    "e/f",   "$SYS",
                                           "tab\tx", "Room 1", "Hall 2", "Hall 3"};
  std::vector<Process> monitors;
  for (int b = 0; b < 3; ++b) {
    // No prefix option is given below, so the list's file name decides it: b1.list is expected to
    // publish under kz3/b1.
    const std::string list = folder_.File("b" + std::to_string(b + 1) + ".list");
    std::string text;
    // Units count from 1 and labels from 0: for b = 2 and i = 1 the line holds unit 8 and
    // labels[7], "Hall 2".
    for (int i = 0; i < 3; ++i)
      text += Url(server.Port(), b * 3 + i + 1) + " " + labels[b * 3 + i] + "\n";
    WriteFile(list, text);
    SpawnOptions options = Host({"monitor", "--nodes", list, "--every", "1s", "--for", "3s",
                                 "--history", folder_.File("h" + std::to_string(b) + ".sqlite"),
                                 "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.Port())});
    // Nobody reads these monitors' standard output, and a pipe left unread could fill up and block
    // them. Standard error goes to a file so that a failed assertion can show it.
    options.out = ChildStream::Null();
    options.err = ChildStream::File(folder_.File("err" + std::to_string(b)));
    Result<Process> started = Process::Spawn(std::move(options));
    ASSERT_TRUE(started) << started.Failure().message;
    // Processes are collected and waited for only in the next loop. Waiting here would run the
    // monitors one after another and never put them on the broker together.
    monitors.push_back(std::move(*started));
  }
  for (std::size_t b = 0; b < monitors.size(); ++b) {
    const std::optional<Ended> ended = monitors[b].Wait(30s);
    ASSERT_TRUE(ended && ended->Exited(0)) << ReadFile(folder_.File("err" + std::to_string(b)));
  }
  // The subscriber has a connection of its own, so the last messages may still be on their way to
  // it when the monitors have exited.
  std::this_thread::sleep_for(300ms);
  // Later messages overwrite earlier ones, so a topic that went from "online" to "offline" counts
  // as offline.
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
    // The search starts at 4, behind "kz3/", finds the slash after the list's name and then the
    // one after the node. For "kz3/b1/Room_1/availability" these are at 6 and 13, which leaves
    // "kz3/b1/Room_1". A topic of the monitor itself, such as "kz3/b1/availability", has no second
    // slash and is passed over.
    const std::size_t level = topic.find('/', topic.find('/', 4) + 1);
    if (level != std::string::npos) nodes.insert(topic.substr(0, level));
  }
  // Order does not matter but the match is exact: a room missing, or one published under an
  // additional level, fails here.
  EXPECT_THAT(nodes, ::testing::UnorderedElementsAreArray(levels));
  for (const std::string& node : levels) {
    // A topic that never arrived makes operator[] add an empty string, so it fails these
    // comparisons instead of throwing. The rooms stay "online" although their monitors ended as
    // "offline".
    EXPECT_EQ(last[node + "/availability"], "online") << node;
    EXPECT_FALSE(last[node + "/hvac_actual_temperatures_room_temperature"].empty()) << node;
    EXPECT_EQ(last[node + "/alarm/unreachable"], "OFF") << node;
  }
  // Discovery: each room a device of its monitor.
  std::set<std::string> devices;
  // Empty payloads are skipped because they are not JSON and would make parse throw. Several
  // configs share one device, hence the set; nine entries also show that the two rooms labelled
  // "Room 1" are different devices.
  for (const auto& [topic, payload] : last)
    if (topic.starts_with("homeassistant/") && !payload.empty())
      devices.insert(nlohmann::json::parse(payload)["device"]["identifiers"][0]);
  EXPECT_EQ(devices.size(), 9u) << ::testing::PrintToString(devices);
}

// Nothing a list line holds stops the monitor: each hostile label still gives its room every round
// in the history and the CSV, a topic level of valid UTF-8 within MQTT's length, and discovery
// configs that are JSON.
TEST_F(MonitorPublishing, HostileLabelsStopNothing) {
  Broker broker(folder_.Path().string());
  ASSERT_TRUE(broker.Running());
  // In order: bytes that are not UTF-8, an embedded NUL, C0 and C1 control characters, characters
  // with a meaning in topics, a label longer than the 65535 bytes an MQTT string can hold, an
  // empty one, one of spaces, Unicode direction marks, and an ordinary label as the control. The
  // NUL label needs its explicit length 8, since a plain C string would stop after "nul".
  const std::vector<std::string> labels = {"bad\xff\xfe\xc3(",
                                           std::string("nul\0byte", 8),
                                           "c0\x01\x1b[2Jc1\xc2\x85\xc2\x9b",
                                           "+ # /",
                                           std::string(70000, 'x'),
                                           "",
                                           "   ",
                                           "\xe2\x80\xaertl\xe2\x80\x8f mark\xe2\x81\xa6",
                                           "Room 1"};
  // One unit for each label, so every line of the list leads to a node that answers.
  NodeProcess server({"--nodes", std::to_string(labels.size())});
  ASSERT_TRUE(server.Listening()) << server.Errors();
  Subscriber all(broker.Port(), "#");
  ASSERT_TRUE(all.Connected());
  const std::string list = folder_.File("hostile.list");
  std::string text;
  for (std::size_t i = 0; i < labels.size(); ++i)
    text += Url(server.Port(), static_cast<int>(i) + 1) + " " + labels[i] + "\n";
  WriteFile(list, text);
  const std::string history = folder_.File("history.sqlite");
  SpawnOptions options = Host({"monitor", "--nodes", list, "--every", "1s", "--for", "3s",
                               "--history", history, "--mqtt",
                               "mqtt://127.0.0.1:" + std::to_string(broker.Port())});
  options.out = ChildStream::Null();
  options.err = ChildStream::File(folder_.File("err"));
  Result<Process> monitor = Process::Spawn(std::move(options));
  ASSERT_TRUE(monitor) << monitor.Failure().message;
  const std::optional<Ended> ended = monitor->Wait(30s);
  ASSERT_TRUE(ended && ended->Exited(0)) << ReadFile(folder_.File("err"));
  EXPECT_THAT(ReadFile(folder_.File("err")), ::testing::HasSubstr(":5: label cut to its first"));

  const std::string csv = folder_.File("h.csv");
  ASSERT_EQ(Run({"history", "--history", history, "--csv", csv}).Status(), 0);
  // Rows are counted by URL and not by label, since the labels are what is being altered and two
  // of them are blank.
  std::map<std::string, int> rowsOf;  // a node's URL: its rounds
  std::istringstream rows(ReadFile(csv));
  std::string row;
  // The first line holds the column names and is dropped, or it would count as a node.
  std::getline(rows, row);
  while (std::getline(rows, row)) {
    // The URL is the second column, between the first and the second comma: in a row "T,U,..." the
    // search gives url = 2 and a length of 1. This relies on the first two columns holding no
    // comma.
    const std::size_t url = row.find(',') + 1;
    ++rowsOf[row.substr(url, row.find(',', url) - url)];
  }
  ASSERT_EQ(rowsOf.size(), labels.size()) << ReadFile(csv);
  // Equal counts for the nodes mean that no round left out a room because of its label; the number
  // itself depends on timing, so only a lower bound of 2 is asked for below.
  for (const auto& [url, rounds] : rowsOf) EXPECT_EQ(rounds, rowsOf.begin()->second) << url;
  EXPECT_GE(rowsOf.begin()->second, 2);

  std::this_thread::sleep_for(300ms);
  std::set<std::string> nodes;
  for (const Arrived& m : all.Messages()) {
    // The test's own bound, far below the protocol's limit, so the long label must be cut by a
    // wide margin and not just enough to fit.
    EXPECT_LE(m.topic.size(), 1000u);
    // The length 4 is given because the set holds a NUL, at which a plain C string would end,
    // leaving the NUL and the escape byte unsearched.
    EXPECT_EQ(m.topic.find_first_of(std::string("+#\0\x1b", 4)), std::string::npos) << m.topic;
    if (m.topic.starts_with("homeassistant/") && !m.payload.empty()) {
      // accept answers false for malformed JSON where parse would throw, so one bad config is
      // reported and the remaining messages are still looked at.
      EXPECT_TRUE(nlohmann::json::accept(m.payload)) << m.payload;
    }
    // The monitor's own availability is left out, so what remains is one topic for each node. As
    // many topics as labels means that no two labels fell together, not even the empty one and the
    // one of spaces.
    if (m.topic.starts_with("kz3/hostile/") && m.topic.ends_with("/availability") &&
        m.topic != "kz3/hostile/availability")
      nodes.insert(m.topic);
  }
  EXPECT_EQ(nodes.size(), labels.size()) << ::testing::PrintToString(nodes);
}

// The order of steps carries this test: leave a session at the broker, stop the broker, let the
// monitor raise its alarms, bring the broker back, and collect what the session received.
TEST_F(MonitorPublishing, AlarmsRaisedWhileTheBrokerIsAwayGoOutOnceWhenItReturns) {
  Broker broker(folder_.Path().string(), "allow_anonymous true\n", true);
  ASSERT_TRUE(broker.Running());
  {
    // A subscriber's session the broker keeps across its restart: what is published meanwhile
    // waits for it there.
    Subscriber session(broker.Port(), "kz3/#", "", "", "kz3-test-events");
    ASSERT_TRUE(session.Connected());
    // Gives the subscription time to settle at the broker before the block ends and the Subscriber
    // goes away.
    std::this_thread::sleep_for(200ms);
  }
  broker.Stop();
  // Started only to obtain a port and stopped again before the monitor runs. The list then names
  // three nodes where nobody answers, which is what raises the alarms.
  NodeProcess server({"--nodes", "3"});
  ASSERT_TRUE(server.Listening());
  const std::string list = folder_.File("floor.list");
  WriteFile(list, Url(server.Port(), 1) + " R1\n" + Url(server.Port(), 2) + " R2\n" +
                      Url(server.Port(), 3) + " R3\n");
  ASSERT_EQ(server.Stop(), 0);
  const std::string rules = folder_.File("rules.json");
  // One failed round is enough to raise the alarm, so the three alarms come early in the 12
  // seconds and leave time for the broker to return.
  WriteFile(rules, R"({"unreachable": {"rounds": 1}})");
  const std::string history = folder_.File("history.sqlite");
  SpawnOptions options = Host({"monitor", "--nodes", list, "--every", "1s", "--for", "12s",
                               "--timeout", "200", "--rules", rules, "--history", history, "--mqtt",
                               "mqtt://127.0.0.1:" + std::to_string(broker.Port())});
  // A pipe here, unlike in the other tests, because the lines on standard output tell the test
  // when the alarms have been raised.
  options.out = ChildStream::Pipe();
  options.err = ChildStream::File(folder_.File("err"));
  Result<Process> monitor = Process::Spawn(std::move(options));
  ASSERT_TRUE(monitor);
  std::string out, err;
  // One deadline serves both reading loops below; its 20 seconds cover the monitor's 12.
  const auto deadline = Process::Clock::now() + 20s;
  // Stops at three lines, one for each node's alarm, or when there is no more to read. The broker
  // must not be restarted earlier, or an alarm might be raised with the broker already back.
  while (std::count(out.begin(), out.end(), '\n') < 3 && monitor->ReadOutput(out, err, deadline)) {
  }
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;  // raised with the broker away
  ASSERT_TRUE(broker.Restart());
  // Takes up the session left before the stop by giving the same last argument; another name would
  // start an empty session and could miss events published before it connected.
  Subscriber session(broker.Port(), "kz3/#", "", "", "kz3-test-events");
  // Reads on until the monitor closes its output, so the pipe cannot fill up and hold the monitor
  // before its exit is waited for.
  while (monitor->ReadOutput(out, err, deadline)) {
  }
  const std::optional<Ended> ended = monitor->Wait(10s);
  ASSERT_TRUE(ended && ended->Exited(0)) << ReadFile(folder_.File("err"));
  // Asks for at least three, not exactly three, so that a duplicate does not turn into a timeout;
  // the exact number is asserted after the pause.
  ASSERT_TRUE(session.WaitFor([](const std::vector<Arrived>& m) {
    return std::count_if(m.begin(), m.end(),
                         [](const Arrived& a) { return a.topic.ends_with("/events"); }) >= 3;
  }));
  std::this_thread::sleep_for(500ms);  // anything doubled would come now
  std::vector<std::string> events;
  for (const Arrived& m : session.Messages())
    if (m.topic.ends_with("/events")) events.push_back(m.topic + " " + m.payload);
  ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
  // The position in the vector is the order of arrival, so events[0] must be R1's, events[1] R2's
  // and events[2] R3's: the order of the list.
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(events[i],
                ::testing::StartsWith("kz3/floor/R" + std::to_string(i + 1) + "/events"));
    EXPECT_THAT(events[i], ::testing::HasSubstr("\"rule\":\"unreachable\",\"state\":\"raised\""));
  }
  // The history owes the broker nothing.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(history.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* owed = nullptr;
  // The return value is not looked at here. If the statement could not be prepared, owed stays
  // null, sqlite3_step reports misuse instead of a row, and the next assertion fails.
  sqlite3_prepare_v2(db, "SELECT count(*) FROM events WHERE pending = 1", -1, &owed, nullptr);
  ASSERT_EQ(sqlite3_step(owed), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(owed, 0), 0);
  sqlite3_finalize(owed);
  sqlite3_close(db);
}

// Commands from the broker on simulated rooms: a setpoint written and read back, every kind of
// refusal answered and nothing written, each kept in the history; and the lux level and
// occupancy published with their discovery classes.
TEST_F(MonitorPublishing, CommandsWriteOnlyWhatTheRulesAllowAndAnswerEach) {
  Broker broker(folder_.Path().string());
  ASSERT_TRUE(broker.Running());
  const std::string port = std::to_string(broker.Port());
  Subscriber all(broker.Port(), "#");
  ASSERT_TRUE(all.Connected());
  const std::string rules = folder_.File("rules.json");
  // The rules name a field by its full title, while the topics carry a lower-case form of it:
  // "HVAC setpt: Heating: Occupied" becomes hvac_setpt_heating_occupied.
  WriteFile(rules, R"({"mqtt-commands": {"writable": ["HVAC setpt: Heating: Occupied"]}})");
  const std::string history = folder_.File("history.sqlite");
  SpawnOptions options =
      Host({"monitor", "--nodes", "sim:2", "--every", "1s", "--for", "12s", "--rules", rules,
            "--history", history, "--mqtt", "mqtt://127.0.0.1:" + port, "--mqtt-prefix", "kz3/t",
            "--mqtt-commands"});
  options.out = ChildStream::File(folder_.File("out"));
  options.err = ChildStream::File(folder_.File("err"));
  Result<Process> monitor = Process::Spawn(std::move(options));
  ASSERT_TRUE(monitor);
  const std::string heating = "kz3/t/sim-1/hvac_setpt_heating_occupied";
  // Commands are sent only once the monitor is known to be up. They are not retained, so a broker
  // does not keep them for a client that subscribes later.
  ASSERT_TRUE(all.WaitFor([](const std::vector<Arrived>& m) {
    return std::any_of(m.begin(), m.end(), [](const Arrived& a) {
      return a.topic == "kz3/t/sim-2/availability" && a.payload == "online";
    });
  })) << ReadFile(folder_.File("err"));
  // The order matters: the answers are compared by position with the two lists below. The written
  // command comes last, after the refused 22.5 for the same field, so the final state also shows
  // that the refusal did not stop the field from being set.
  const std::pair<std::string, std::string> commands[] = {
      {"kz3/t/sim-1/set/hvac_setpt_heating_occupied", "22.5"},  // shows as 22.0: refused
      {"kz3/t/sim-1/set/hvac_actual_co2_level", "5"},           // not writable
      {"kz3/t/sim-2/set/hvac_setpt_heating_occupied", "2x"},    // not a plain number
      {"kz3/t/sim-9/set/hvac_setpt_heating_occupied", "20"},    // no such node
      {"kz3/t/sim-1/set/hvac_setpt_heating_occupied", "23"},    // written
  };
  for (const auto& [topic, payload] : commands)
    ASSERT_TRUE(Publish(broker.Port(), topic, payload)) << topic;
  ASSERT_TRUE(all.WaitFor(
      [](const std::vector<Arrived>& m) {
        return std::count_if(m.begin(), m.end(),
                             [](const Arrived& a) { return a.topic.ends_with("/result"); }) == 5;
      },
      20s))
      << ReadFile(folder_.File("out")) << ReadFile(folder_.File("err"));
  std::vector<nlohmann::json> results;
  for (const Arrived& m : all.Messages())
    if (m.topic.ends_with("/result")) {
      EXPECT_FALSE(m.retained);
      results.push_back(nlohmann::json::parse(m.payload));
    }
  const std::vector<std::string> expected = {"refused", "refused", "refused", "refused", "written"};
  // A written command carries no code. value() returns the empty default when the key is missing,
  // which matches the last entry.
  const std::vector<std::string> codes = {"shows-otherwise", "not-writable", "not-a-number",
                                          "unknown-node", ""};
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i]["result"], expected[i]) << results[i].dump();
    EXPECT_EQ(results[i].value("code", ""), codes[i]) << results[i].dump();
  }
  EXPECT_EQ(results[0]["why"], "\"22.5\" would show as \"22.0\"") << results[0].dump();
  EXPECT_EQ(results[2]["value"], "2x");
  // The answer gives the value as it is shown, "23.0", while the state topic checked below carries
  // "23".
  EXPECT_EQ(results[4]["read_back"], "23.0");
  EXPECT_EQ(results[4]["url"], "sim:1");
  EXPECT_EQ(results[3]["node"], "sim-9");
  EXPECT_EQ(all.Last(heating), "23");  // the state from the read-back, retained
  const std::optional<Ended> ended = monitor->Wait(30s);
  ASSERT_TRUE(ended && ended->Exited(0)) << ReadFile(folder_.File("err"));
  // The refused ones wrote nothing: sim-2's heating setpoint was never published as changed,
  // and sim-1's history shows only the one write.
  EXPECT_FALSE(all.Last("kz3/t/sim-2/hvac_setpt_heating_occupied").has_value());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(history.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* rows = nullptr;
  // Sorted by id, so the rows can be compared with the commands in the order in which they were
  // sent.
  sqlite3_prepare_v2(db, "SELECT node, field, value, result FROM commands ORDER BY id", -1, &rows,
                     nullptr);
  std::vector<std::string> kept;
  while (sqlite3_step(rows) == SQLITE_ROW) {
    std::string row;
    // Joins the four columns with bars, as in "sim:1|hvac_actual_co2_level|5|refused". SQLite's
    // text pointers hold only until the next step, so the text is copied into the row at once.
    for (int c = 0; c < 4; ++c)
      row +=
          std::string(c ? "|" : "") + reinterpret_cast<const char*>(sqlite3_column_text(rows, c));
    kept.push_back(row);
  }
  sqlite3_finalize(rows);
  sqlite3_close(db);
  // What is kept depends on what could be resolved. A known node is kept by its URL, "sim:1", but
  // the unknown one by its name from the topic, "sim-9". The field that is not writable likewise
  // keeps its topic form, while the writable one is kept under its full title.
  EXPECT_EQ(kept, (std::vector<std::string>{
                      "sim:1|HVAC setpt: Heating: Occupied|22.5|refused",
                      "sim:1|hvac_actual_co2_level|5|refused",
                      "sim:2|HVAC setpt: Heating: Occupied|2x|refused",
                      "sim-9|HVAC setpt: Heating: Occupied|20|refused",
                      "sim:1|HVAC setpt: Heating: Occupied|23|written",
                  }));
  // Lux and occupancy each round, with their classes in discovery.
  EXPECT_TRUE(all.Last("kz3/t/sim-1/light_1_and_2_room_lux_level").has_value());
  const std::optional<std::string> occupied = all.Last("kz3/t/sim-1/pir_room_is");
  ASSERT_TRUE(occupied.has_value());
  EXPECT_TRUE(*occupied == "1" || *occupied == "0") << *occupied;
  // Keyed by topic with later messages replacing earlier ones, so the checks see the config that
  // was sent last.
  std::map<std::string, nlohmann::json> configs;
  for (const Arrived& m : all.Messages())
    if (m.topic.starts_with("homeassistant/") && !m.payload.empty())
      configs[m.topic] = nlohmann::json::parse(m.payload);
  // The prefix kz3/t appears as kz3_kz3_t, once as a level and once within the object's name, so
  // the room sim-1 gives ".../kz3_kz3_t/kz3_kz3_t_sim_1_pir_room_is/config". A topic that is not
  // there gives a null value and adds no entry to the map.
  const auto config = [&](const std::string& component, const std::string& field) {
    std::string topic =
        "homeassistant/" + component + "/kz3_kz3_t/kz3_kz3_t_sim_1_" + field + "/config";
    return configs.count(topic) ? configs[topic] : nlohmann::json();
  };
  const nlohmann::json lux = config("sensor", "light_1_and_2_room_lux_level");
  EXPECT_EQ(lux["device_class"], "illuminance");
  EXPECT_EQ(lux["unit_of_measurement"], "lx");
  const nlohmann::json pir = config("binary_sensor", "pir_room_is");
  EXPECT_EQ(pir["device_class"], "occupancy");
  EXPECT_EQ(pir["payload_on"], "1");
  EXPECT_EQ(pir["payload_off"], "0");
}

// The same on a node list of kz3-node units: each command carried out by a set worker under the
// node's lock. The setpoints' bytes (value 54, hundredths of a degree; heating occupied is bytes
// 6 and 7) change for the written command only, and a node whose gateway has stopped is never
// claimed written.
TEST_F(MonitorPublishing, CommandsOnListedNodesChangeTheBytesOfTheWrittenOneOnly) {
  Broker broker(folder_.Path().string());
  ASSERT_TRUE(broker.Running());
  Subscriber all(broker.Port(), "#");
  ASSERT_TRUE(all.Connected());
  NodeProcess gateway({"--nodes", "2", "--state-dir", folder_.File("gateway1")});
  // Held in an optional so that the test can stop this gateway and later build a new one in its
  // place. The separate state folder is what carries the setpoints over from one to the other.
  std::optional<NodeProcess> second(
      std::in_place, std::vector<std::string>{"--state-dir", folder_.File("gateway2")});
  ASSERT_TRUE(gateway.Listening() && second->Listening());
  // The order R1, R2, R3 is relied on below, where was, wanted and now are indexed the same way.
  const std::vector<std::string> urls = {Url(gateway.Port(), 1), Url(gateway.Port(), 2),
                                         Url(second->Port(), 1)};
  const std::string list = folder_.File("floor.list");
  WriteFile(list, urls[0] + " R1\n" + urls[1] + " R2\n" + urls[2] + " R3\n");
  const std::string rules = folder_.File("rules.json");
  WriteFile(rules, R"({"mqtt-commands": {"writable": ["HVAC setpt: Heating: Occupied"]}})");
  const std::string history = folder_.File("history.sqlite");
  // The 120 seconds are only an upper limit; the test ends the monitor with SIGTERM when it has
  // finished.
  SpawnOptions options = Host({"monitor", "--nodes", list, "--every", "1s", "--for", "120s",
                               "--timeout", "500", "--rules", rules, "--history", history, "--mqtt",
                               "mqtt://127.0.0.1:" + std::to_string(broker.Port()), "--mqtt-prefix",
                               "kz3/t", "--mqtt-commands"});
  options.out = ChildStream::File(folder_.File("out"));
  options.err = ChildStream::File(folder_.File("err"));
  Result<Process> monitor = Process::Spawn(std::move(options));
  ASSERT_TRUE(monitor);
  const auto said = [&] { return ReadFile(folder_.File("out")) + ReadFile(folder_.File("err")); };
  // R3 sits alone on the second gateway. Seeing it online shows that this gateway was reached
  // before the test later stops it.
  ASSERT_TRUE(all.WaitFor(
      [](const std::vector<Arrived>& m) {
        return std::any_of(m.begin(), m.end(), [](const Arrived& a) {
          return a.topic == "kz3/t/R3/availability" && a.payload == "online";
        });
      },
      30s))
      << said();
  // Reads value 54 with a separate run of the host program, so the bytes come from the gateway
  // itself and not from what the monitor says about it. A failed read returns its error text,
  // which then shows up in the comparison.
  const auto setpoints = [&](const std::string& url) {
    const Ran read = Run({"read", "54", "--node", url});
    return read.Status() == 0 ? read.out : "(read failed) " + read.err;
  };
  const auto allSetpoints = [&] {
    std::vector<std::string> bytes;
    for (const std::string& url : urls) bytes.push_back(setpoints(url));
    return bytes;
  };
  const auto results = [&] {
    std::vector<nlohmann::json> found;
    for (const Arrived& m : all.Messages())
      if (m.topic.ends_with("/result")) found.push_back(nlohmann::json::parse(m.payload));
    return found;
  };
  // Sends one command and waits for its answer.
  const auto command = [&](const std::string& topic, const std::string& payload) {
    // Counting the answers first keeps an older one from being taken for this command's. It works
    // because commands go out one at a time: the next answer to arrive, the last in the list,
    // belongs to this command. A failed publish or no answer within 30 seconds gives a null value.
    const std::size_t before = results().size();
    if (!Publish(broker.Port(), topic, payload)) return nlohmann::json();
    if (!all.WaitFor(
            [&](const std::vector<Arrived>& m) {
              return static_cast<std::size_t>(std::count_if(m.begin(), m.end(), [](auto& a) {
                       return a.topic.ends_with("/result");
                     })) > before;
            },
            30s))
      return nlohmann::json();
    return results().back();
  };
  const std::string heating = "hvac_setpt_heating_occupied";
  std::vector<std::string> was = allSetpoints();
  nlohmann::json written = command("kz3/t/R1/set/" + heating, "23");
  EXPECT_EQ(written["result"], "written") << written.dump() << said();
  EXPECT_EQ(written["read_back"], "23.0");
  EXPECT_EQ(written["url"], urls[0]);
  // Stamped as the alarm events are: UTC, to the second.
  EXPECT_THAT(
      written["time"].dump(),
      ::testing::MatchesRegex("\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\""));
  std::vector<std::string> now = allSetpoints();
  std::vector<std::string> wanted = was;
  // The replacement needs characters 18 to 22, so a shorter text, such as a short error message,
  // must stop the test here.
  ASSERT_GE(wanted[0].size(), 23u) << wanted[0];
  // Each byte is printed as two hex digits and a space, so byte 6 starts at 6 * 3 = 18 and bytes 6
  // and 7 take five characters. 23.00 degrees are 2300 hundredths, which is 0x08FC, high byte
  // first.
  wanted[0].replace(18, 5, "08 FC");  // 23.00 °C
  // Compares the three nodes at once, so a write that reached R2 or R3, or another setpoint of R1,
  // fails too.
  EXPECT_EQ(now, wanted);
  // The state retained from the read-back, as a subscriber coming now gets it.
  Subscriber later(broker.Port(), "kz3/t/R1/" + heating);
  // A broker sets the retained flag when it hands a stored message to a new subscription, not on
  // live delivery to an existing one. A fresh Subscriber is therefore needed; the one open since
  // the start would not show it.
  EXPECT_TRUE(later.WaitFor([](const std::vector<Arrived>& m) {
    return !m.empty() && m.back().payload == "23" && m.back().retained;
  })) << ::testing::PrintToString(later.Last("kz3/t/R1/" + heating));

  const std::tuple<std::string, std::string, std::string> refused[] = {
      {"kz3/t/R1/set/" + heating, "22.5", "shows-otherwise"},  // a whole-degree field
      {"kz3/t/R1/set/hvac_setpt_cooling_occupied", "25", "not-writable"},  // not listed
      {"kz3/t/R2/set/" + heating, "2x", "not-a-number"},
      {"kz3/t/R9/set/" + heating, "20", "unknown-node"},
  };
  for (const auto& [topic, payload, code] : refused) {
    // Read anew before each command, so a difference afterwards can be blamed on that command
    // alone.
    was = allSetpoints();
    const nlohmann::json result = command(topic, payload);
    EXPECT_EQ(result["result"], "refused") << topic << " " << result.dump();
    // Its value, its reason in words (no program's name in a data field) and its code.
    EXPECT_EQ(result["value"], payload) << result.dump();
    EXPECT_EQ(result["code"], code) << result.dump();
    EXPECT_FALSE(result["why"].get<std::string>().starts_with("kz3-host")) << result.dump();
    EXPECT_FALSE(result.contains("read_back")) << result.dump();
    EXPECT_EQ(allSetpoints(), was) << topic << " " << payload;
  }

  // R3's gateway stops: its command reaches nothing, and it is not claimed written.
  was = allSetpoints();
  // Stopped after its setpoints were read into was, which gives the value to compare with once it
  // runs again.
  ASSERT_EQ(second->Stop(), 0);
  const nlohmann::json lost = command("kz3/t/R3/set/" + heating, "24");
  // The exact word is left open, since how the lost connection shows may vary. What counts is that
  // the answer does not claim a write, gives a code and has no read-back.
  EXPECT_NE(lost["result"], "written") << lost.dump();
  EXPECT_TRUE(lost.contains("code")) << lost.dump();
  EXPECT_FALSE(lost.contains("read_back")) << lost.dump();
  EXPECT_FALSE(all.Last("kz3/t/R3/" + heating).has_value());  // published from read-backs only
  monitor->Signal(SIGTERM);
  const std::optional<Ended> ended = monitor->Wait(30s);
  ASSERT_TRUE(ended && ended->Exited(0)) << said();
  // Starts again from the same state folder, so its setpoints are those it had when it stopped.
  // The port may be a new one, which is why the next check builds the URL again and does not use
  // urls[2].
  second.emplace(std::vector<std::string>{"--state-dir", folder_.File("gateway2")});
  ASSERT_TRUE(second->Listening());
  EXPECT_EQ(setpoints(Url(second->Port(), 1)), was[2]);
  EXPECT_EQ(setpoints(urls[0]), wanted[0]);
  // Each kept in the history as answered.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(history.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* rows = nullptr;
  sqlite3_prepare_v2(db, "SELECT result FROM commands ORDER BY id", -1, &rows, nullptr);
  std::vector<std::string> kept;
  while (sqlite3_step(rows) == SQLITE_ROW)
    kept.push_back(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
  sqlite3_finalize(rows);
  sqlite3_close(db);
  // One written, four refused and the one for the stopped gateway make six rows.
  ASSERT_EQ(kept.size(), 6u);
  // The last row is left out because its word is not fixed; it only has to agree with the answer
  // that was published.
  EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.end() - 1),
            (std::vector<std::string>{"written", "refused", "refused", "refused", "refused"}));
  EXPECT_EQ(kept.back(), lost["result"]);
}

// A slow bus: the monitor is online and answers commands from its start, not from its first
// round's end; a round longer than the period is said on standard error and in the health topic.
TEST_F(MonitorPublishing, TheMonitorIsThereFromItsStartAndSaysItsRoundsRunLate) {
  Broker broker(folder_.Path().string());
  ASSERT_TRUE(broker.Running());
  Subscriber all(broker.Port(), "#");
  ASSERT_TRUE(all.Connected());
  // The delay on the bus makes a round of two nodes take longer than the period of one second,
  // which is what the late report needs.
  NodeProcess gateway({"--nodes", "2", "--bus-delay", "40"});
  ASSERT_TRUE(gateway.Listening());
  const std::string list = folder_.File("slow.list");
  WriteFile(list, Url(gateway.Port(), 1) + " R1\n" + Url(gateway.Port(), 2) + " R2\n");
  const std::string rules = folder_.File("rules.json");
  WriteFile(rules, R"({"mqtt-commands": {"writable": ["HVAC setpt: Heating: Occupied"]}})");
  SpawnOptions options =
      Host({"monitor", "--nodes", list, "--every", "1s", "--for", "2s", "--rules", rules,
            "--history", folder_.File("history.sqlite"), "--mqtt",
            "mqtt://127.0.0.1:" + std::to_string(broker.Port()), "--mqtt-prefix", "kz3/t",
            "--mqtt-commands"});
  options.out = ChildStream::File(folder_.File("out"));
  options.err = ChildStream::File(folder_.File("err"));
  Result<Process> monitor = Process::Spawn(std::move(options));
  ASSERT_TRUE(monitor);
  // Finds the first message on a topic. The iterator points into the vector passed in, so
  // positions can be compared only when they come from the same vector; that is why one copy of
  // the messages is taken further down.
  const auto seen = [](const std::vector<Arrived>& m, const std::string& topic) {
    return std::find_if(m.begin(), m.end(), [&](const Arrived& a) { return a.topic == topic; });
  };
  ASSERT_TRUE(all.WaitFor([&](const std::vector<Arrived>& m) {
    const auto online = seen(m, "kz3/t/availability");
    return online != m.end() && online->payload == "online";
  }, 20s)) << ReadFile(folder_.File("err"));
  // Sent as soon as the monitor is online, while its first round is still under way. The field is
  // not in the writable list, so the expected answer is a refusal.
  ASSERT_TRUE(Publish(broker.Port(), "kz3/t/R2/set/hvac_actual_co2_level", "5"));
  // Allows far more than the 2 seconds asked for, because rounds on this bus run longer than their
  // period.
  const std::optional<Ended> ended = monitor->Wait(60s);
  ASSERT_TRUE(ended && ended->Exited(0)) << ReadFile(folder_.File("err"));
  ASSERT_TRUE(all.WaitFor([&](const std::vector<Arrived>& m) {
    return seen(m, "kz3/t/health") != m.end();
  }, 10s));
  const std::vector<Arrived> m = all.Messages();
  const auto online = seen(m, "kz3/t/availability");
  const auto answer = seen(m, "kz3/t/R2/set/hvac_actual_co2_level/result");
  const auto firstReading = seen(m, "kz3/t/R1/availability");
  const auto health = seen(m, "kz3/t/health");
  ASSERT_NE(answer, m.end());
  ASSERT_NE(firstReading, m.end());
  // Online before any node was read; the command answered before the first round ended.
  EXPECT_LT(online - m.begin(), firstReading - m.begin());
  // The first health message reports a finished round, so its position marks the end of the first
  // one. An answer at a smaller index was given while that round was still running.
  EXPECT_LT(answer - m.begin(), health - m.begin());
  EXPECT_EQ(nlohmann::json::parse(answer->payload)["code"], "not-writable");
  const nlohmann::json said = nlohmann::json::parse(health->payload);
  // The report must agree with itself: late is set, the round took more than 1.0 second, and the
  // period is the one second given on the command line.
  EXPECT_TRUE(said["late"].get<bool>()) << health->payload;
  EXPECT_GT(said["round_s"].get<double>(), 1.0) << health->payload;
  EXPECT_EQ(said["period_s"].get<double>(), 1.0) << health->payload;
  Subscriber later(broker.Port(), "kz3/t/health");  // kept for whoever comes later
  EXPECT_TRUE(later.WaitFor([](const std::vector<Arrived>& r) { return !r.empty() && r[0].retained; }));
  EXPECT_THAT(ReadFile(folder_.File("err")),
              ::testing::HasSubstr(", longer than the period of 1.0 s: rounds follow each other"));
}

// A broker that refuses the monitor's login is said, once, and a run that could publish nothing
// does not end as if it had.
TEST_F(MonitorPublishing, ARefusedLoginIsSaidAndTheRunFails) {
  const std::string passwords = folder_.File("passwords");
  SpawnOptions passwd;
  // Creates the password file with the one user "monitor". The login file below names that user
  // with another password, so the broker knows the name and turns down the password.
  passwd.argv = {"/usr/bin/mosquitto_passwd", "-b", "-c", passwords, "monitor", "right"};
  ASSERT_EQ(RunToEnd(std::move(passwd), "", 10s).Status(), 0);
  Broker broker(folder_.Path().string(), "allow_anonymous false\npassword_file " + passwords + "\n");
  ASSERT_TRUE(broker.Running());
  const std::string login = folder_.File("login");
  WriteFile(login, "monitor:wrong\n");
  ::chmod(login.c_str(), 0600);
  // Simulated rooms need no gateway, so the login is the only thing that can go wrong here.
  const Ran run = Run({"monitor", "--nodes", "sim:2", "--every", "1s", "--for", "3s", "--history",
                       folder_.File("history.sqlite"), "--mqtt",
                       "mqtt://127.0.0.1:" + std::to_string(broker.Port()), "--mqtt-credentials",
                       login});
  EXPECT_EQ(run.Status(), 1) << run.err;
  EXPECT_THAT(run.err, ::testing::HasSubstr("the broker refused the connection: "));
  // Cut short so that it matches both "authorised" and "authorized", whichever spelling the
  // message has.
  EXPECT_THAT(run.err, ::testing::HasSubstr("not authori"));
  EXPECT_THAT(run.err, ::testing::HasSubstr("the broker never took the connection ("));
  // Said once, not at every attempt.
  const std::string refused = "kz3-host: the broker refused the connection";
  // The first and the last position are equal only if the text occurs no more than once; that the
  // refusal is reported at all is checked above.
  EXPECT_EQ(run.err.find(refused), run.err.rfind(refused)) << run.err;
}

}  // namespace
}  // namespace kz3

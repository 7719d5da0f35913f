// The publisher against a real broker (Debian's mosquitto on 127.0.0.1): what a subscriber sees,
// nothing lost or doubled across a broker restart, logins and TLS.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Broker.h"
#include "host/publish/Publisher.h"

namespace kz3 {
namespace {

using test::Arrived;
using test::Broker;
using test::Subscriber;
using namespace std::chrono_literals;

// The history's part the publisher sees: events in order, each marked once the broker has it.
class MemoryOutbox : public EventOutbox {
 public:
  // Ids count from 1 in the order of adding, so the first event added has id 1 and the third id 3.
  void Add(std::size_t node, const std::string& rule, bool raised) {
    events_.push_back(
        {static_cast<std::int64_t>(events_.size() + 1), 1700000000, node, rule, raised, 27.5});
  }
  // Gives the oldest unmarked events, at most limit of them. An event comes back on every call
  // until MarkPublished has its id, so one the broker never confirmed is offered again.
  std::vector<OutboxEvent> Unpublished(std::size_t limit) override {
    std::vector<OutboxEvent> waiting;
    for (const OutboxEvent& event : events_)
      if (!published_.count(event.id) && waiting.size() < limit) waiting.push_back(event);
    return waiting;
  }
  void MarkPublished(const std::vector<std::int64_t>& ids) override {
    // insert reports false for an id already in the set, so confirming the same event twice fails
    // the test.
    for (const std::int64_t id : ids) EXPECT_TRUE(published_.insert(id).second) << "twice: " << id;
  }
  std::size_t Waiting() { return Unpublished(1000).size(); }

 private:
  std::vector<OutboxEvent> events_;
  std::set<std::int64_t> published_;
};

class PublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs side by side from sharing a folder, and with it
    // a broker config.
    folder_ = std::filesystem::temp_directory_path() /
              ("kz3-publish-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // A failed test leaves its folder behind, with the broker's config and log to look into.
    if (!HasFailure()) std::filesystem::remove_all(folder_);
  }

  std::unique_ptr<MqttLink> Link(int port, std::optional<BrokerLogin> login = std::nullopt) {
    BrokerOptions options;
    options.address = {"127.0.0.1", port, false};
    // A broker drops the older of two clients with the same id, so the process id and a counter
    // make each link's id its own, also for two links within one test.
    static int made = 0;
    options.clientId = "kz3-test-" + std::to_string(getpid()) + "-" + std::to_string(++made);
    options.willTopic = "kz3/test/availability";
    options.willPayload = "offline";
    options.login = std::move(login);
    auto link = MqttLink::Open(options);
    EXPECT_TRUE(link) << link.Failure().message;
    // A link that could not be opened has already failed the expectation above; the caller gets
    // null and has to check before using it.
    return link ? std::move(*link) : nullptr;
  }

  // Pumps until ready holds or limit passes.
  static bool PumpUntil(Publisher& publisher, EventOutbox* outbox,
                        const std::function<bool()>& ready, std::chrono::milliseconds limit = 10s) {
    // Each round pumps first and asks ready afterwards, so ready sees the effect of the latest
    // Pump. The publisher is driven only by these calls and by the test's own, which lets a test
    // decide when it works.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      publisher.Pump(outbox);
      if (ready()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The two labels differ, but the space and the slash both turn into an underscore, so both would
  // be Room_1. The second room gets a number and appears as Room_1_2 in the topics below.
  static PublishedNodes TwoRooms() {
    return {{"Room 1", "Room/1"},
            {"modbus://127.0.0.1:1502/1", "modbus://127.0.0.1:1502/2"},
            {"HVAC actual: Temperatures: Room temperature", "HVAC actual: CO2 level"},
            {"°C", "ppm"},
            {"unreachable"}};
  }

  std::filesystem::path folder_;
};

// Follows one publisher through a broker's whole life: first values, an outage with alarms raised
// and cleared, and a restart that empties the broker. The three subscribers each join at a chosen
// moment, as the moment decides whether they see live or retained messages.
TEST_F(PublisherTest, RoomsValuesAndAlarmsArriveAndSurviveABrokerRestart) {
  Broker broker(folder_);
  ASSERT_TRUE(broker.Running());
  auto link = Link(broker.Port());
  ASSERT_TRUE(link);
  Publisher publisher(*link, {"kz3/test", true, "homeassistant"}, TwoRooms());
  MemoryOutbox outbox;

  // The first room answered with both values; the second did not answer, so it has none and must
  // show as offline.
  publisher.NodeRound(0, true, {21.5, 620});
  publisher.NodeRound(1, false, {std::nullopt, std::nullopt});
  // The subscriber joins only after the link is up, and nothing pumps while it waits, so values
  // sent before it came have to reach it as retained messages.
  ASSERT_TRUE(PumpUntil(publisher, &outbox, [&] { return link->Connections() > 0; }));
  Subscriber values(broker.Port(), "kz3/test/#");
  ASSERT_TRUE(values.Connected());
  ASSERT_TRUE(values.WaitFor([](const std::vector<Arrived>& m) { return m.size() >= 4; }));
  EXPECT_EQ(values.Last("kz3/test/availability"), "online");
  EXPECT_EQ(values.Last("kz3/test/Room_1/availability"), "online");
  EXPECT_EQ(values.Last("kz3/test/Room_1/hvac_actual_temperatures_room_temperature"), "21.5");
  EXPECT_EQ(values.Last("kz3/test/Room_1/hvac_actual_co2_level"), "620");
  EXPECT_EQ(values.Last("kz3/test/Room_1_2/availability"), "offline");

  // Raised and cleared while the broker is away: published when it is back, in order, once.
  broker.Stop();
  // The link has to notice the loss first; otherwise the events below might be handed to a
  // connection that still counts as open.
  ASSERT_TRUE(PumpUntil(publisher, &outbox, [&] { return !link->Connected(); }));
  outbox.Add(1, "unreachable", true);
  publisher.AlarmState(1, "unreachable", true);
  // Pumping with no broker must leave the event waiting: the count of 3 further down includes this
  // one.
  publisher.Pump(&outbox);
  outbox.Add(1, "unreachable", false);
  publisher.AlarmState(1, "unreachable", false);
  outbox.Add(1, "unreachable", true);
  publisher.AlarmState(1, "unreachable", true);
  publisher.NodeRound(0, true, {22.0, 640});
  EXPECT_EQ(outbox.Waiting(), 3u);
  ASSERT_TRUE(broker.Restart());
  // Joins before the first Pump after the restart, so it is there when the stored events go out
  // and can count them.
  Subscriber after(broker.Port(), "kz3/test/#");
  ASSERT_TRUE(after.Connected());
  ASSERT_TRUE(PumpUntil(
      publisher, &outbox, [&] { return outbox.Waiting() == 0; }, 15s));
  ASSERT_TRUE(after.WaitFor([](const std::vector<Arrived>& m) {
    // Counts events of any room here; the exact check by topic comes after the pause, when late
    // duplicates would have arrived too.
    return std::count_if(m.begin(), m.end(),
                         [](const Arrived& a) { return a.topic.ends_with("/events"); }) >= 3;
  }));
  std::this_thread::sleep_for(300ms);  // anything doubled would come now
  std::vector<std::string> events;
  for (const Arrived& m : after.Messages())
    if (m.topic == "kz3/test/Room_1_2/events") events.push_back(m.payload);
  // Three events went in as raised, cleared, raised with ids 1, 2 and 3. The same three must come
  // out in that order, so a lost, doubled or reordered one shows up here.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_THAT(events[0], ::testing::HasSubstr("\"id\":1,"));
  EXPECT_THAT(events[1], ::testing::HasSubstr("\"state\":\"cleared\""));
  EXPECT_THAT(events[2], ::testing::HasSubstr("\"id\":3,"));
  // The broker lost every retained message; the publisher gave them again.
  Subscriber late(broker.Port(), "kz3/test/#");
  // This subscriber comes after everything was sent, so only retained messages can satisfy it. 640
  // is the value given during the outage, not the 620 from before it, and ON is the last of the
  // three alarm states.
  ASSERT_TRUE(late.WaitFor([&](const std::vector<Arrived>&) {
    return late.Last("kz3/test/Room_1/hvac_actual_co2_level") == "640" &&
           late.Last("kz3/test/Room_1_2/alarm/unreachable") == "ON";
  }));
}

// A first publisher announces two rooms and goes away; a second one, which lists only the first
// room, must remove what the broker still retains for the other. The broker runs on throughout,
// since a restart would forget the retained configs by itself.
TEST_F(PublisherTest, DiscoveryOfANodeNoLongerListedIsCleared) {
  Broker broker(folder_);
  ASSERT_TRUE(broker.Running());
  {
    // The inner block ends this link and its publisher before the second pair is made, as when the
    // monitor is started again with a shorter node list.
    auto link = Link(broker.Port());
    Publisher publisher(*link, {"kz3/test", true, "homeassistant"}, TwoRooms());
    publisher.NodeRound(0, true, {21.5, 620});
    Subscriber configs(broker.Port(), "homeassistant/#");
    ASSERT_TRUE(configs.Connected());
    // Two rooms with two fields and one alarm each make 2 x 3 = 6 configs. The wait ends at six,
    // and the check after it catches a surplus one.
    ASSERT_TRUE(PumpUntil(publisher, nullptr, [&] { return configs.Messages().size() >= 6; }));
    ASSERT_EQ(configs.Messages().size(), 6u);  // two sensors and an alarm of each room
  }
  PublishedNodes one = TwoRooms();
  // Label and id are parallel lists, so both lose their last entry together, which takes out the
  // room labelled Room/1.
  one.labels.pop_back();
  one.ids.pop_back();
  auto link = Link(broker.Port());
  Publisher publisher(*link, {"kz3/test", true, "homeassistant"}, one);
  ASSERT_TRUE(PumpUntil(publisher, nullptr, [&] { return link->Connections() > 0; }));
  Subscriber retained(broker.Port(), "homeassistant/#");
  ASSERT_TRUE(retained.Connected());
  // A fixed pause, because the test looks for something absent: there is no arriving message that
  // would tell it to stop waiting.
  std::this_thread::sleep_for(500ms);
  std::map<std::string, std::string> last;  // a clear may come after the config it clears
  for (const Arrived& m : retained.Messages()) last[m.topic] = m.payload;
  std::set<std::string> topics;
  // An empty retained payload is how MQTT deletes a retained message, so a topic whose last
  // payload is empty counts as cleared.
  for (const auto& [topic, payload] : last)
    if (!payload.empty()) topics.insert(topic);
  EXPECT_EQ(topics.size(), 3u) << ::testing::PrintToString(
      topics);  // Room 1's two sensors, its alarm
  for (const std::string& topic : topics) EXPECT_THAT(topic, ::testing::HasSubstr("_room_1_"));
}

// Covers three things a login file has to satisfy: it is refused while others can read it, it is
// split at the first colon so that a password may contain more of them, and a line without a colon
// is an error. "monitor:pa:ss" gives the user monitor and the password pa:ss.
TEST_F(PublisherTest, ALoginFileMustBeOursAlone) {
  const std::string file = (folder_ / "login").string();
  std::ofstream(file) << "monitor:pa:ss\n";
  chmod(file.c_str(), 0644);
  const auto open = ReadBrokerLogin(file);
  ASSERT_FALSE(open);
  EXPECT_THAT(open.Failure().message, ::testing::HasSubstr("chmod 600"));
  chmod(file.c_str(), 0600);
  const auto login = ReadBrokerLogin(file);
  ASSERT_TRUE(login && *login);
  EXPECT_EQ((*login)->username, "monitor");
  EXPECT_EQ((*login)->password, "pa:ss");
  // Writing to an existing file keeps its mode, still 0600, so this refusal comes from the missing
  // colon and not from the rights.
  std::ofstream(file) << "no colon\n";
  EXPECT_FALSE(ReadBrokerLogin(file));
}

// Runs a program found on PATH to its end; true when it exited 0.
bool RunProgram(std::vector<std::string> argv) {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.searchPath = true;
  return RunToEnd(std::move(options), "", 30s).Status() == 0;
}

TEST_F(PublisherTest, ABrokerWithLoginsAndRightsTakesOnlyTheMonitorItKnows) {
  const std::string passwords = (folder_ / "passwords").string();
  const std::string acl = (folder_ / "acl").string();
  // The option -c creates the file and would overwrite an existing one, so only the first call has
  // it; the second adds its user to the same file.
  ASSERT_TRUE(RunProgram({"mosquitto_passwd", "-b", "-c", passwords, "monitor", "s3cret:x"}));
  ASSERT_TRUE(RunProgram({"mosquitto_passwd", "-b", passwords, "reader", "r3ad"}));
  // The monitor may write below its own prefix and the discovery prefix, while the reader may only
  // read. The subscriber below logs in as the reader, so the test also needs the broker to honour
  // that right.
  std::ofstream(acl)
      << "user monitor\ntopic readwrite kz3/test/#\ntopic readwrite homeassistant/#\n"
      << "user reader\ntopic read kz3/#\n";
  Broker broker(folder_,
                "allow_anonymous false\npassword_file " + passwords + "\nacl_file " + acl + "\n");
  ASSERT_TRUE(broker.Running());
  const std::string file = (folder_ / "login").string();
  std::ofstream(file) << "monitor:s3cret:x\n";
  chmod(file.c_str(), 0600);
  const auto login = ReadBrokerLogin(file);
  ASSERT_TRUE(login);

  // Has no login, so the broker must turn it away while the link with the login works at the same
  // time.
  auto stranger = Link(broker.Port());
  auto link = Link(broker.Port(), *login);
  Publisher publisher(*link, {"kz3/test", false, "homeassistant"}, TwoRooms());
  publisher.NodeRound(0, true, {21.5, 620});
  Subscriber reader(broker.Port(), "kz3/#", "reader", "r3ad");
  ASSERT_TRUE(reader.Connected());
  ASSERT_TRUE(PumpUntil(publisher, nullptr, [&] {
    return reader.Last("kz3/test/Room_1/hvac_actual_co2_level") == "620";
  }));
  // Checked last: the stranger was opened before the working link, so it has had at least as long
  // to connect by the time a value has made the whole way.
  EXPECT_FALSE(stranger->Connected());
  EXPECT_THAT(stranger->LastProblem(), ::testing::HasSubstr("refused"));
}

TEST_F(PublisherTest, OverTlsOnlyABrokerOfTheGivenAuthorityIsTalkedTo) {
  const auto path = [&](const char* name) { return (folder_ / name).string(); };
  // The client connects to an address, not a name, so the server's certificate has to carry that
  // address as an alternative name to match.
  std::ofstream(path("san.ext")) << "subjectAltName=IP:127.0.0.1\n";
  const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                        "-nodes"};
  auto request = [&](std::vector<std::string> argv) {
    // Position 2 is right after "openssl req", so the command becomes "openssl req -newkey ec ..."
    // followed by the caller's own options.
    argv.insert(argv.begin() + 2, key.begin(), key.end());
    return RunProgram(argv);
  };
  ASSERT_TRUE(request({"openssl", "req", "-x509", "-days", "1", "-subj", "/CN=kz3 test authority",
                       "-keyout", path("ca.key"), "-out", path("ca.crt")}));
  // Signs nothing the broker uses. A client that is given this authority has to reject the
  // broker's certificate.
  ASSERT_TRUE(request({"openssl", "req", "-x509", "-days", "1", "-subj", "/CN=another authority",
                       "-keyout", path("other.key"), "-out", path("other.crt")}));
  // Without -x509 this makes a signing request rather than a certificate; the next command signs
  // it with the first authority's key and adds the address.
  ASSERT_TRUE(request({"openssl", "req", "-subj", "/CN=127.0.0.1", "-keyout", path("server.key"),
                       "-out", path("server.csr")}));
  ASSERT_TRUE(RunProgram({"openssl", "x509", "-req", "-days", "1", "-in", path("server.csr"), "-CA",
                          path("ca.crt"), "-CAkey", path("ca.key"), "-CAcreateserial", "-extfile",
                          path("san.ext"), "-out", path("server.crt")}));
  chmod(path("server.key").c_str(), 0644);  // a broker started as root reads it as its own user
  Broker broker(folder_, "allow_anonymous true\ncafile " + path("ca.crt") + "\ncertfile " +
                             path("server.crt") + "\nkeyfile " + path("server.key") + "\n");
  ASSERT_TRUE(broker.Running());
  const auto tlsLink = [&](const std::string& ca) {
    BrokerOptions options;
    options.address = {"127.0.0.1", broker.Port(), true};
    options.caFile = ca;
    // The id ends in the file's name, kz3-tls-ca.crt or kz3-tls-other.crt, so the broker does not
    // drop one client for the other.
    options.clientId = "kz3-tls-" + ca.substr(ca.rfind('/') + 1);
    auto link = MqttLink::Open(options);
    EXPECT_TRUE(link);
    return std::move(*link);
  };
  auto trusted = tlsLink(path("ca.crt"));
  auto misled = tlsLink(path("other.crt"));
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!trusted->Connected() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(trusted->Connected());
  // Once the right client is connected, the broker is known to be up, and the other one gets a
  // little more time in which it could wrongly succeed.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(misled->Connected());
  BrokerOptions none;
  none.address = {"127.0.0.1", broker.Port(), true};
  EXPECT_FALSE(MqttLink::Open(none));  // mqtts without an authority is refused, not unchecked
}

// Commands nobody takes pile up: the first kMaxWaiting are kept whole, the next by topic and a
// short value (answered, never carried out), and past kMaxKept they are dropped and counted.
TEST_F(PublisherTest, AFloodOfCommandsIsKeptBoundedAndEveryKeptOneCanBeAnswered) {
  Broker broker(folder_);
  ASSERT_TRUE(broker.Running());
  auto listener = Link(broker.Port());
  auto sender = Link(broker.Port());
  ASSERT_TRUE(listener && sender);
  // Each plus stands for exactly one level, so the filter takes both the probe's topic and the
  // room/set/f0, f1 and so on sent below.
  listener->Listen("kz3/test/+/set/+");
  // Subscribed once a probe comes back (a reconnect subscribes again).
  const auto end = std::chrono::steady_clock::now() + 10s;
  bool probed = false;
  while (!probed && std::chrono::steady_clock::now() < end) {
    sender->Publish("kz3/test/probe/set/x", "0", 1, false);
    std::this_thread::sleep_for(50ms);
    probed = !listener->TakeReceived().empty();
  }
  ASSERT_TRUE(probed);
  // Five more than the listener keeps, so exactly five have to be dropped, and the count can be
  // checked for equality.
  const std::size_t sent = MqttLink::kMaxKept + 5;
  for (std::size_t i = 0; i < sent; ++i)
    sender->Publish("kz3/test/room/set/f" + std::to_string(i), std::to_string(i), 1, false);
  // The drops come last, after everything that can be kept has been, so the fifth one tells that
  // the whole flood has arrived. Nothing is taken out before then, or room would open up for
  // further messages.
  const auto arrived = [&] { return listener->Dropped() >= 5; };
  while (!arrived() && std::chrono::steady_clock::now() < end + 20s)
    std::this_thread::sleep_for(20ms);
  const std::vector<ReceivedMessage> kept = listener->TakeReceived();
  ASSERT_EQ(kept.size(), MqttLink::kMaxKept);
  EXPECT_EQ(listener->Dropped(), 5u);
  // Message i was sent with i in both topic and payload, so each index checks order, content and
  // the overflow mark together. The mark changes from false to true exactly at index kMaxWaiting.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].topic, "kz3/test/room/set/f" + std::to_string(i));
    EXPECT_EQ(kept[i].overflow, i >= MqttLink::kMaxWaiting) << i;
    EXPECT_EQ(kept[i].payload, std::to_string(i)) << i;  // the answer names the value it answers
  }
}

}  // namespace
}  // namespace kz3

// Labels from a user's node list as topic levels: nothing in a label may steer where a message
// goes (wildcards, level separators, the broker's '$' topics, control bytes, broken UTF-8).
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "host/publish/Discovery.h"
#include "host/publish/Publisher.h"
#include "host/publish/TopicNames.h"

namespace kz3 {
namespace {

// Each character that may not stand in a level becomes one underscore, so "#/#" gives three and
// "a+b#c/d" gives "a_b_c_d". A dollar sign is replaced only at the start, where the broker treats
// it specially. A broken byte counts singly, while the two bytes of a C1 control are one character
// and give one underscore. An empty label has no level of its own and becomes "node".
TEST(TopicNames, LabelsBecomeSafeLevels) {
  const std::pair<std::string, std::string> cases[] = {
      {"Room 1.01", "Room_1.01"},
      {"a+b#c/d", "a_b_c_d"},
      {"+", "_"},
      {"#/#", "___"},
      {"$SYS", "_SYS"},
      {"x$y", "x$y"},
      {"bell\x07\ttab", "bell__tab"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"K\xc3\xbc"
       "che",
       "K\xc3\xbc"
       "che"},                   // UTF-8 kept
      {"bad\xff\xc3", "bad__"},  // not UTF-8
      {"c1\xc2\x85", "c1_"},     // a C1 control in UTF-8
      {"", "node"},
  };
  // The label is printed with a failure, since the cases share this one line.
  for (const auto& [label, level] : cases) EXPECT_EQ(TopicLevel(label), level) << label;
}

// The first four labels all want Room_1 or a numbered form of it. The first takes Room_1. For
// Room/1 the number 2 would clash with the third label's own name, so it gets Room_1_3; Room_1_2
// stays as written, and Room+1 moves on to Room_1_4.
TEST(TopicNames, RepeatedLabelsGetNumbersInListOrder) {
  EXPECT_THAT(UniqueTopicLevels({"Room 1", "Room/1", "Room_1_2", "Room+1", "Hall"}),
              ::testing::ElementsAre("Room_1", "Room_1_3", "Room_1_2", "Room_1_4", "Hall"));
}

// Unlike in TopicLevel, a run of other characters gives a single underscore: the colon and space
// in "actual: CO2" become one. None is left at the ends, and a name with no usable character
// becomes "field".
TEST(TopicNames, FieldsAsLowercaseWords) {
  EXPECT_EQ(FieldLevel("HVAC actual: CO2 level"), "hvac_actual_co2_level");
  EXPECT_EQ(FieldLevel("Sensor conf.: Humidity sensor: Humidity"),
            "sensor_conf_humidity_sensor_humidity");
  EXPECT_EQ(FieldLevel("+#/"), "field");
}

// An empty result means the prefix is fine; otherwise it holds a text. The bad ones cover an empty
// prefix, empty levels at the end, start and middle, both wildcards, a space and a leading dollar
// sign. Unlike a label, a prefix is refused and not rewritten.
TEST(TopicNames, PrefixesAreCheckedLevelByLevel) {
  EXPECT_EQ(CheckTopicPrefix("kz3/building-7"), "");
  for (const char* bad : {"", "kz3/", "/kz3", "kz3//a", "kz3/#", "kz3/+/x", "a b", "$SYS/kz3"})
    EXPECT_NE(CheckTopicPrefix(bad), "") << bad;
}

TEST(Discovery, EachFieldIsASensorWithItsClassAndEachAlarmAProblem) {
  // The empty braces are the fields, filled in by the next statement. Alarm names and alarm topics
  // are parallel lists, one entry each here.
  DiscoveredNode node{"Room 1.01", "kz3_site_room_1_01", "kz3/site/Room_1.01/availability",
                      {},          {"unreachable"},      {"kz3/site/Room_1.01/alarm/unreachable"}};
  // The trailing braces are optional and hold what a dashboard should show: a title, then a class
  // that replaces the one otherwise chosen. The setpoint gives an empty class, which means none at
  // all, and the occupancy field is marked as one with two states.
  node.fields = {{"HVAC actual: Temperatures: Room temperature", "°C", "kz3/site/Room_1.01/t",
                  {"Room temperature"}},
                 {"Sensor conf.: Humidity sensor: Humidity", "RH%", "kz3/site/Room_1.01/h"},
                 {"HVAC actual: CO2 level", "ppm", "kz3/site/Room_1.01/c"},
                 {"HVAC setpt: CO2 Setpoint", "ppm", "kz3/site/Room_1.01/s", {"CO2 setpoint", ""}},
                 {"Light 1 and 2: Room lux level", "lux", "kz3/site/Room_1.01/l"},
                 {"Pir: Room is", "", "kz3/site/Room_1.01/p", {"Occupancy", "occupancy", true}}};
  const auto messages =
      DiscoveryMessages("homeassistant", "kz3_site", "kz3/site/availability", node);
  // Keyed by unique id, so the checks below do not depend on the order of the messages. Two
  // messages with the same id would collapse into one here, which is why the total is taken from
  // the list itself.
  std::map<std::string, nlohmann::json> byId;
  for (const RetainedMessage& m : messages) {
    const auto body = nlohmann::json::parse(m.payload);
    EXPECT_EQ(m.topic,
              "homeassistant/" +
                  std::string(body.contains("payload_on") || body["device_class"] == "occupancy"
                                  ? "binary_sensor"
                                  : "sensor") +
                  "/kz3_site/" + body["unique_id"].get<std::string>() + "/config");
    EXPECT_EQ(body["device"]["name"], "Room 1.01");
    EXPECT_EQ(body["device"]["manufacturer"], "Room Controls");
    EXPECT_EQ(body["device"]["model"], "KZ3_1E");
    byId[body["unique_id"]] = body;
  }
  ASSERT_EQ(messages.size(), 7u);  // five sensors, occupancy, one alarm
  // The id is the node's id, an underscore and the field's name in the form FieldLevel gives it.
  const auto& temperature = byId["kz3_site_room_1_01_hvac_actual_temperatures_room_temperature"];
  // A dashboard's name for it, not the page's; a field without a title keeps its own name.
  EXPECT_EQ(temperature["name"], "Room temperature");
  EXPECT_EQ(byId["kz3_site_room_1_01_hvac_actual_co2_level"]["name"], "HVAC actual: CO2 level");
  // A setpoint is no measurement of the room's air: its unit, without the class.
  const auto& setpoint = byId["kz3_site_room_1_01_hvac_setpt_co2_setpoint"];
  EXPECT_EQ(setpoint["name"], "CO2 setpoint");
  EXPECT_FALSE(setpoint.contains("device_class")) << setpoint.dump();
  EXPECT_EQ(setpoint["unit_of_measurement"], "ppm");
  EXPECT_EQ(temperature["device_class"], "temperature");
  EXPECT_EQ(temperature["unit_of_measurement"], "°C");
  EXPECT_EQ(temperature["state_topic"], "kz3/site/Room_1.01/t");
  // Two availability topics, the monitor's and the node's own, as a reading is worth showing only
  // while both are there.
  EXPECT_EQ(temperature["availability"].size(), 2u);
  // The node's own unit texts are turned into the usual symbols: RH% into % here, and lux into lx
  // further down.
  EXPECT_EQ(byId["kz3_site_room_1_01_sensor_conf_humidity_sensor_humidity"]["unit_of_measurement"],
            "%");
  EXPECT_EQ(byId["kz3_site_room_1_01_hvac_actual_co2_level"]["device_class"], "carbon_dioxide");
  EXPECT_EQ(byId["kz3_site_room_1_01_light_1_and_2_room_lux_level"]["unit_of_measurement"], "lx");
  EXPECT_EQ(byId["kz3_site_room_1_01_light_1_and_2_room_lux_level"]["device_class"], "illuminance");
  // Occupancy: the 1 and 0 the monitor publishes, nothing a dashboard would have to compute.
  const auto& occupancy = byId["kz3_site_room_1_01_pir_room_is"];
  EXPECT_EQ(occupancy["device_class"], "occupancy");
  EXPECT_EQ(occupancy["name"], "Occupancy");
  EXPECT_EQ(occupancy["state_topic"], "kz3/site/Room_1.01/p");
  EXPECT_EQ(occupancy["payload_on"], "1");
  EXPECT_EQ(occupancy["payload_off"], "0");
  EXPECT_FALSE(occupancy.contains("unit_of_measurement"));
  const auto& alarm = byId["kz3_site_room_1_01_alarm_unreachable"];
  EXPECT_EQ(alarm["device_class"], "problem");
  EXPECT_EQ(alarm["state_topic"], "kz3/site/Room_1.01/alarm/unreachable");
  // Tied to the node's availability as well, this alarm would turn unavailable just when the node
  // is unreachable, which is what it has to report.
  EXPECT_EQ(alarm["availability"].size(), 1u);  // the monitor's only
}

}  // namespace
}  // namespace kz3

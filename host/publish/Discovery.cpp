/*
 * Builds the retained messages that announce one node's fields and alarms to Home Assistant.
 * DiscoveryMessages starts each body from the same common part, adds what a sensor, a binary
 * sensor or an alarm needs, and lets Config form topic and payload. Nothing is sent here: the
 * caller receives the list. DiscoveryFilter matches the topics Config forms, so the two must
 * change together.
 */
#include "host/publish/Discovery.h"

#include <nlohmann/json.hpp>

#include "common/JsonText.h"
#include "host/publish/TopicNames.h"

namespace kz3 {
namespace {

// What a unit of the sheet is to the dashboard: its device class and the unit it expects.
struct UnitClass {
  // Compared exactly with the field's unit; a unit not in the table is published as it stands,
  // with no class derived.
  const char* sheetUnit;
  const char* deviceClass;
  const char* unit;
};
constexpr UnitClass kUnitClasses[] = {
    {"°C", "temperature", "°C"},  {"RH%", "humidity", "%"}, {"ppm", "carbon_dioxide", "ppm"},
    {"lux", "illuminance", "lx"}, {"s", "duration", "s"},   {"min", "duration", "min"},
};

// The maker as the plug-in's own version resource names it.
nlohmann::json Device(const DiscoveredNode& node) {
  return {{"identifiers", {node.id}},
          {"name", node.label},
          {"manufacturer", "Room Controls"},
          {"model", "KZ3_1E"}};
}

nlohmann::json Availability(const std::string& monitorAvailability, const DiscoveredNode& node) {
  // Together with availability_mode "all", both topics must report online for the entity to count
  // as available.
  return nlohmann::json::array(
      {{{"topic", monitorAvailability}}, {{"topic", node.availabilityTopic}}});
}

RetainedMessage Config(const std::string& discoveryPrefix, const std::string& component,
                       const std::string& monitorId, const std::string& objectId,
                       const nlohmann::json& body) {
  return {discoveryPrefix + "/" + component + "/" + monitorId + "/" + objectId + "/config",
          JsonText(body)};
}

}  // namespace

std::string DiscoveryFilter(const std::string& discoveryPrefix, const std::string& monitorId) {
  // Each + matches exactly one level, here the component and the object id.
  return discoveryPrefix + "/+/" + monitorId + "/+/config";
}

std::vector<RetainedMessage> DiscoveryMessages(const std::string& discoveryPrefix,
                                               const std::string& monitorId,
                                               const std::string& monitorAvailability,
                                               const DiscoveredNode& node) {
  std::vector<RetainedMessage> messages;
  const auto common = [&](const std::string& name, const std::string& objectId) {
    // One id serves as unique_id and object_id, so renaming a field makes a new entity instead of
    // renaming the old one.
    return nlohmann::json{{"name", name},
                          {"unique_id", objectId},
                          {"object_id", objectId},
                          {"device", Device(node)},
                          {"availability", Availability(monitorAvailability, node)},
                          {"availability_mode", "all"}};
  };
  for (const PublishedField& field : node.fields) {
    const std::string objectId = node.id + "_" + FieldLevel(field.name);
    nlohmann::json body = common(field.look.title.empty() ? field.name : field.look.title, objectId);
    body["state_topic"] = field.topic;
    if (field.look.binary) {
      // No class is derived from the unit here: a binary field has one only when its look names
      // it.
      if (field.look.deviceClass && !field.look.deviceClass->empty())
        body["device_class"] = *field.look.deviceClass;
      body["payload_on"] = "1";
      body["payload_off"] = "0";
      messages.push_back(Config(discoveryPrefix, "binary_sensor", monitorId, objectId, body));
      continue;
    }
    body["state_class"] = "measurement";
    if (!field.unit.empty()) body["unit_of_measurement"] = field.unit;
    // The unit is translated whatever the look says, the class only when the look leaves it open:
    // "RH%" becomes "%" with humidity, but with an empty class in the look just "%".
    for (const UnitClass& known : kUnitClasses) {
      if (field.unit != known.sheetUnit) continue;
      if (!field.look.deviceClass) body["device_class"] = known.deviceClass;
      body["unit_of_measurement"] = known.unit;
    }
    // A class named by the look applies whether or not the unit is in the table.
    if (field.look.deviceClass && !field.look.deviceClass->empty())
      body["device_class"] = *field.look.deviceClass;
    messages.push_back(Config(discoveryPrefix, "sensor", monitorId, objectId, body));
  }
  // Rules and topics are paired by index; a rule without a topic gets no message.
  for (std::size_t i = 0; i < node.alarmRules.size() && i < node.alarmTopics.size(); ++i) {
    // The "_alarm_" part keeps a rule's id apart from that of a field with the same name.
    const std::string objectId = node.id + "_alarm_" + FieldLevel(node.alarmRules[i]);
    nlohmann::json body = common("Alarm: " + node.alarmRules[i], objectId);
    // An alarm is the monitor's finding, true while the monitor runs, the room reached or not.
    body["availability"] = nlohmann::json::array({{{"topic", monitorAvailability}}});
    body["state_topic"] = node.alarmTopics[i];
    body["device_class"] = "problem";
    body["payload_on"] = "ON";
    body["payload_off"] = "OFF";
    messages.push_back(Config(discoveryPrefix, "binary_sensor", monitorId, objectId, body));
  }
  return messages;
}

}  // namespace kz3

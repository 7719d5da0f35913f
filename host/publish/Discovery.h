// Home Assistant's MQTT discovery: retained config messages under "homeassistant/" from which
// each room appears as a device with its sensors and alarms, with units and device classes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kz3 {

struct RetainedMessage {
  std::string topic;
  std::string payload;
  bool operator==(const RetainedMessage&) const = default;
};

// How a dashboard shows a field.
struct PublishedLook {
  std::string title;  // its entity's name ("Room temperature"); empty: the field's own name
  // The device class; nullopt: the one its unit implies (°C: temperature); "": none.
  std::optional<std::string> deviceClass = {};
  bool binary = false;  // two states published as 1 and 0: a binary sensor, not a sensor
  bool operator==(const PublishedLook&) const = default;
};

// A field as the monitor publishes it: "PAGE: LABEL", its unit as the page shows it, its topic.
struct PublishedField {
  std::string name;
  std::string unit;
  std::string topic;
  PublishedLook look = {};
};

// A node as discovery announces it.
struct DiscoveredNode {
  std::string label;              // the list's label, shown as the device's name
  std::string id;                 // unique among the broker's devices: kz3_PREFIX_NODE
  std::string availabilityTopic;  // the node's own: online / offline
  std::vector<PublishedField> fields;
  std::vector<std::string> alarmRules;
  std::vector<std::string> alarmTopics;  // one per rule: ON / OFF
};

// Where discovery's configs of one monitor live: "homeassistant/+/ID/+/config" for its ID.
std::string DiscoveryFilter(const std::string& discoveryPrefix, const std::string& monitorId);

// Every config message of node; monitorAvailability is the monitor's own topic (its last will),
// so a room shows unavailable when either the room or the monitor is gone.
std::vector<RetainedMessage> DiscoveryMessages(const std::string& discoveryPrefix,
                                               const std::string& monitorId,
                                               const std::string& monitorAvailability,
                                               const DiscoveredNode& node);

}  // namespace kz3

// Home Assistant's MQTT discovery: retained config messages under "homeassistant/" from which
// each room appears as a device with its sensors and alarms, with units and device classes.
#pragma once

#include <string>
#include <vector>

namespace kz3 {

struct RetainedMessage {
  std::string topic;
  std::string payload;
  bool operator==(const RetainedMessage&) const = default;
};

// A field as the monitor publishes it: "PAGE: LABEL", its unit as the page shows it, its topic.
struct PublishedField {
  std::string name;
  std::string unit;
  std::string topic;
  // Set for a field of two states published as 1 and 0 (occupancy): a binary sensor of this
  // device class, not a sensor.
  std::string binaryClass = {};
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

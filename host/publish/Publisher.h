// What the monitor publishes on a broker, under its prefix:
//   PREFIX/availability               the monitor: online, or offline by its last will (retained)
//   PREFIX/NODE/availability          online / offline (retained)
//   PREFIX/NODE/FIELD                 the field's value as a plain number (retained)
//   PREFIX/NODE/alarm/RULE            ON / OFF (retained)
//   PREFIX/NODE/events                each alarm raised or cleared, as JSON (QoS 1, not retained)
//   PREFIX/NODE/set/FIELD             listened to for commands, when they are taken
//   PREFIX/NODE/set/FIELD/result      each command's result, as JSON (QoS 1, not retained)
// and, unless turned off, Home Assistant's discovery configs. Values go out as they change; the
// whole retained state again after every new connection, since the broker may have lost it.
// Alarm events come from an outbox (the history) and are marked there once the broker has
// acknowledged them, so events raised while the broker was away go out when it returns, in
// order, once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "host/publish/Discovery.h"
#include "host/publish/MqttLink.h"

namespace kz3 {

struct PublishOptions {
  std::string prefix;  // checked by CheckTopicPrefix
  bool discovery = true;
  std::string discoveryPrefix = "homeassistant";
};

// Empty when prefix may be used: levels of printable UTF-8 without '+', '#' or an empty level.
std::string CheckTopicPrefix(const std::string& prefix);

// Where commands come: PREFIX/+/set/+.
std::string CommandFilter(const std::string& prefix);

// A command's topic PREFIX/NODE/set/FIELD taken apart.
struct CommandTopic {
  std::optional<std::size_t> node;  // the node's index when NODE is one of the publisher's
  std::string nodeLevel, fieldLevel;
};

struct OutboxEvent {
  std::int64_t id = 0;    // the outbox's own, in the order the events happened
  std::int64_t time = 0;  // seconds since 1970
  std::size_t node = 0;   // index in the publisher's nodes
  std::string rule;
  bool raised = false;
  std::optional<double> value;
};

class EventOutbox {
 public:
  virtual ~EventOutbox() = default;
  // The oldest events not yet marked published, at most limit.
  virtual std::vector<OutboxEvent> Unpublished(std::size_t limit) = 0;
  virtual void MarkPublished(const std::vector<std::int64_t>& ids) = 0;
};

// The node and field names of a monitor's list, as the publisher is told them.
struct PublishedNodes {
  std::vector<std::string> labels;
  std::vector<std::string> ids;  // stable across runs: the node's URL
  std::vector<std::string> fieldNames, fieldUnits;
  std::vector<std::string> alarmRules;
  std::vector<PublishedLook> fieldLooks = {};  // how a dashboard shows each field
};

class Publisher {
 public:
  Publisher(MqttLink& link, PublishOptions options, const PublishedNodes& nodes);

  const std::string& MonitorTopic() const { return monitorTopic_; }
  const std::string& NodeTopic(std::size_t node) const { return nodes_[node].level; }

  // One node's round: reached or not, and each field's value (nullopt: its read failed).
  void NodeRound(std::size_t node, bool reached, const std::vector<std::optional<double>>& values);
  void AlarmState(std::size_t node, const std::string& rule, bool active);
  // A field's state given anew (what a write read back), retained, on PREFIX/NODE/FIELD.
  void FieldState(std::size_t node, const std::string& fieldLevel, double value);

  // nullopt for a topic not of the form PREFIX/NODE/set/FIELD.
  std::optional<CommandTopic> ParseCommandTopic(const std::string& topic) const;
  // A command's result on its topic's .../result, not retained, QoS 1.
  void CommandResult(const std::string& commandTopic, const std::string& json);
  // PREFIX/health, retained: the last round's length against the period, and what it found.
  void Health(const std::string& json);

  // Between rounds: the state again after a new connection, acknowledged events marked, waiting
  // events sent. outbox may be null (no history).
  void Pump(EventOutbox* outbox);

  // The last will's payload is published by the broker; a clean stop says it itself.
  void SayOffline();
  // Until every event sent is acknowledged and every message written, at most limitMs: what a
  // stopping monitor waits for, so that nothing handed over is lost with the connection.
  void Settle(EventOutbox* outbox, int limitMs);

  std::size_t Published() const { return published_; }

 private:
  struct Node {
    std::string level;
    std::string base;  // PREFIX/NODE
    std::string url;
    DiscoveredNode discovered;
    std::optional<bool> reached;
    std::vector<std::optional<std::string>> values;
    std::map<std::string, bool> alarms;
  };
  void Send(const std::string& topic, const std::string& payload, int qos, bool retain);
  void PublishState();
  void PublishDiscovery();
  void SendAlarm(const Node& node, const std::string& rule, bool active);
  static std::string AlarmTopic(const Node& node, const std::string& rule);

  MqttLink& link_;
  PublishOptions options_;
  std::string monitorId_, monitorTopic_;
  std::vector<Node> nodes_;
  std::vector<std::string> fieldLevels_;
  std::uint64_t connections_ = 0;
  std::map<int, std::int64_t> inFlight_;  // message id -> event id
  std::size_t published_ = 0;
};

// An alarm event as its JSON message.
std::string EventJson(const OutboxEvent& event, const std::string& label, const std::string& url);

}  // namespace kz3

/*
 * Turns the monitor's rounds, alarms and stored events into MQTT messages. The constructor fixes
 * the topics; after that, NodeRound, AlarmState and FieldState remember the latest state and send
 * it at once only when connected. Pump must be called regularly: it settles acknowledgements,
 * repeats the remembered state after a new connection and sends waiting events. Nothing here is
 * locked, so all calls belong on one thread.
 */
#include "host/publish/Publisher.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "common/TimeText.h"
#include "common/JsonText.h"
#include "host/publish/TopicNames.h"

namespace kz3 {
namespace {

// A cap for one Pump. Events in flight are still unpublished in the outbox and take up places in
// this batch, so a slow broker also limits how many are under way.
constexpr std::size_t kEventsAtOnce = 500;

std::string Number(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace


std::string CheckTopicPrefix(const std::string& prefix) {
  if (prefix.empty()) return "the topic prefix is empty";
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = prefix.find('/', start);
    // For the last level slash is npos and the length is huge; substr cuts it at the end of the
    // text. A trailing '/' gives an empty last level, which is refused.
    const std::string level = prefix.substr(start, slash - start);
    if (level.empty() || TopicLevel(level) != level || level.front() == '$')
      return "\"" + level +
             "\" cannot be a level of the topic prefix (no '+', '#', spaces, "
             "control bytes or empty levels)";
    if (slash == std::string::npos) return "";
    start = slash + 1;
  }
}

std::string CommandFilter(const std::string& prefix) {
  return prefix + "/+/set/+";
}

std::string EventJson(const OutboxEvent& event, const std::string& label, const std::string& url) {
  nlohmann::json body = {{"time", UtcIsoText(event.time * 1000)},
                         {"node", label},
                         {"url", url},
                         {"rule", event.rule},
                         {"state", event.raised ? "raised" : "cleared"},
                         {"id", event.id}};
  body["value"] = event.value ? nlohmann::json(*event.value) : nlohmann::json(nullptr);
  return JsonText(body);
}

Publisher::Publisher(MqttLink& link, PublishOptions options, const PublishedNodes& nodes)
    : link_(link), options_(std::move(options)) {
  monitorId_ = "kz3_" + FieldLevel(options_.prefix);
  monitorTopic_ = options_.prefix + "/availability";
  const std::vector<std::string> levels = UniqueTopicLevels(nodes.labels);
  std::vector<std::string> slugs;
  for (const std::string& level : levels) slugs.push_back(FieldLevel(level));
  // Made unique a second time because FieldLevel folds more than TopicLevel: "Rig A" and "rig-a"
  // give the distinct levels "Rig_A" and "rig-a", but both slugs are "rig_a", so the second
  // becomes "rig_a_2". Without this two nodes would share a discovery id.
  slugs = MakeUnique(std::move(slugs));
  for (const std::string& name : nodes.fieldNames) fieldLevels_.push_back(FieldLevel(name));
  fieldLevels_ = MakeUnique(std::move(fieldLevels_));
  for (std::size_t i = 0; i < levels.size(); ++i) {
    Node node;
    node.level = levels[i];
    node.base = options_.prefix + "/" + levels[i];
    node.url = i < nodes.ids.size() ? nodes.ids[i] : "";
    const std::string& base = node.base;
    DiscoveredNode& d = node.discovered;
    d.label = nodes.labels[i];
    d.id = monitorId_ + "_" + slugs[i];
    d.availabilityTopic = base + "/availability";
    for (std::size_t f = 0; f < nodes.fieldNames.size(); ++f)
      d.fields.push_back({nodes.fieldNames[f], nodes.fieldUnits[f], base + "/" + fieldLevels_[f],
                          f < nodes.fieldLooks.size() ? nodes.fieldLooks[f] : PublishedLook{}});
    for (const std::string& rule : nodes.alarmRules) {
      d.alarmRules.push_back(rule);
      d.alarmTopics.push_back(AlarmTopic(node, rule));
    }
    node.values.resize(nodes.fieldNames.size());
    nodes_.push_back(std::move(node));
  }
}

// Counts only what the library accepted. A refused message is not queued here; remembered state
// goes out again with PublishState.
void Publisher::Send(const std::string& topic, const std::string& payload, int qos, bool retain) {
  if (link_.Publish(topic, payload, qos, retain)) ++published_;
}

void Publisher::NodeRound(std::size_t index, bool reached,
                          const std::vector<std::optional<double>>& values) {
  Node& node = nodes_.at(index);
  const bool connected = link_.Connected();
  // reached starts as nullopt, which differs from both true and false, so the first round is
  // announced even when the node is offline.
  if (node.reached != reached) {
    node.reached = reached;
    if (connected) Send(node.discovered.availabilityTopic, reached ? "online" : "offline", 1, true);
  }
  for (std::size_t f = 0; f < values.size() && f < node.values.size(); ++f) {
    if (!values[f])
      continue;  // a failed read leaves the last value standing, marked by availability
    const std::string text = Number(*values[f]);
    if (node.values[f] == text) continue;
    node.values[f] = text;
    if (connected) Send(node.discovered.fields[f].topic, text, 0, true);
  }
}

void Publisher::AlarmState(std::size_t index, const std::string& rule, bool active) {
  Node& node = nodes_.at(index);
  const auto known = node.alarms.find(rule);
  if (known != node.alarms.end() && known->second == active) return;
  node.alarms[rule] = active;
  if (link_.Connected()) SendAlarm(node, rule, active);
}

std::string Publisher::AlarmTopic(const Node& node, const std::string& rule) {
  return node.base + "/alarm/" + FieldLevel(rule);
}

// Sent even when unchanged, unlike in NodeRound. Remembering the text keeps the next round from
// sending the same value again.
void Publisher::FieldState(std::size_t index, const std::string& fieldLevel, double value) {
  Node& node = nodes_.at(index);
  const std::string text = Number(value);
  for (std::size_t f = 0; f < fieldLevels_.size(); ++f)
    if (fieldLevels_[f] == fieldLevel) node.values[f] = text;
  if (link_.Connected()) Send(node.base + "/" + fieldLevel, text, 1, true);
}

std::optional<CommandTopic> Publisher::ParseCommandTopic(const std::string& topic) const {
  const std::string head = options_.prefix + "/";
  if (!topic.starts_with(head)) return std::nullopt;
  const std::string rest = topic.substr(head.size());
  const std::size_t set = rest.find("/set/");
  if (set == std::string::npos || set == 0) return std::nullopt;
  // With prefix "home", "home/rig/set/temp" leaves "rig/set/temp": "/set/" is at 3, so the node is
  // "rig" and the field starts at 8, "temp". An unknown node still gives a result, with node left
  // empty.
  CommandTopic parsed{std::nullopt, rest.substr(0, set), rest.substr(set + 5)};
  if (parsed.nodeLevel.find('/') != std::string::npos || parsed.fieldLevel.empty() ||
      parsed.fieldLevel.find('/') != std::string::npos)
    return std::nullopt;
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].level == parsed.nodeLevel) parsed.node = i;
  return parsed;
}

void Publisher::CommandResult(const std::string& commandTopic, const std::string& json) {
  Send(commandTopic + "/result", json, 1, false);
}

void Publisher::Health(const std::string& json) {
  Send(options_.prefix + "/health", json, 0, true);
}

void Publisher::SendAlarm(const Node& node, const std::string& rule, bool active) {
  Send(AlarmTopic(node, rule), active ? "ON" : "OFF", 1, true);
}

// May block for up to 2 seconds in RetainedTopics. An empty retained payload makes the broker
// delete the stored config; one missed because of the timeout stays until a later new connection.
void Publisher::PublishDiscovery() {
  std::set<std::string> current;
  std::vector<RetainedMessage> messages;
  for (const Node& node : nodes_)
    for (RetainedMessage& message :
         DiscoveryMessages(options_.discoveryPrefix, monitorId_, monitorTopic_, node.discovered)) {
      // Must come before the move, which may leave message.topic empty.
      current.insert(message.topic);
      messages.push_back(std::move(message));
    }
  // A node no longer in the list: its configs are cleared, so it leaves the dashboard.
  for (const std::string& topic : link_.RetainedTopics(
           DiscoveryFilter(options_.discoveryPrefix, monitorId_), options_.prefix + "/sync", 2000))
    if (!current.count(topic)) Send(topic, "", 1, true);
  for (const RetainedMessage& message : messages) Send(message.topic, message.payload, 1, true);
}

void Publisher::PublishState() {
  Send(monitorTopic_, "online", 1, true);
  if (options_.discovery) PublishDiscovery();
  for (const Node& node : nodes_) {
    if (node.reached)
      Send(node.discovered.availabilityTopic, *node.reached ? "online" : "offline", 1, true);
    for (std::size_t f = 0; f < node.values.size(); ++f)
      if (node.values[f]) Send(node.discovered.fields[f].topic, *node.values[f], 0, true);
    for (const auto& [rule, active] : node.alarms) SendAlarm(node, rule, active);
  }
}

void Publisher::Pump(EventOutbox* outbox) {
  std::vector<std::int64_t> done;
  // Ids wait in the link until this call, so an acknowledgement that arrives before inFlight_ has
  // its entry is not lost. Ids of state messages are not in the map and are skipped.
  for (const int id : link_.TakeAcknowledged()) {
    const auto event = inFlight_.find(id);
    if (event == inFlight_.end()) continue;
    done.push_back(event->second);
    inFlight_.erase(event);
  }
  if (outbox && !done.empty()) outbox->MarkPublished(done);
  if (!link_.Connected()) return;
  const std::uint64_t connections = link_.Connections();
  // A count is compared, not a flag, so a loss and reconnection between two calls is noticed too.
  // It starts at 0, so the first connection also publishes the state.
  if (connections != connections_) {
    connections_ = connections;
    PublishState();
  }
  if (!outbox) return;
  std::set<std::int64_t> sending;
  for (const auto& [message, event] : inFlight_) sending.insert(event);
  for (const OutboxEvent& event : outbox->Unpublished(kEventsAtOnce)) {
    // One the library still holds is sent again by it after a reconnection, never twice by us.
    if (sending.count(event.id) || event.node >= nodes_.size()) continue;
    const Node& node = nodes_[event.node];
    const std::optional<int> id = link_.Publish(
        node.base + "/events", EventJson(event, node.discovered.label, node.url), 1, false);
    if (!id) break;  // the connection went: the rest waits, in order, for the next one
    ++published_;
    inFlight_[*id] = event.id;
  }
}

// An empty inFlight_ covers the events; Writing covers the other messages, whose acknowledgements
// are not tracked. A lost connection ends the wait early, and unacknowledged events stay unmarked
// in the outbox.
void Publisher::Settle(EventOutbox* outbox, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (link_.Connected() && std::chrono::steady_clock::now() < end) {
    Pump(outbox);
    if (inFlight_.empty() && !link_.Writing()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// After a clean disconnect the broker discards the will, so without this message the retained
// "online" would stand.
void Publisher::SayOffline() {
  if (link_.Connected()) Send(monitorTopic_, "offline", 1, true);
}

}  // namespace kz3

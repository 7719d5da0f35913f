/*
 * Carries a monitor's rounds to an MQTT broker. Open checks the settings, opens the link and
 * gathers the alarms still active in the history. The publisher itself is made later by Start,
 * which Readings calls each round, because it needs the columns the fields callback returns. Until
 * then single readings are ignored and raised alarms wait in alarmsBefore_. Afterwards values and
 * alarm states go straight to the publisher, while events take a separate path: Tend gives Pump
 * the HistoryOutbox, which reads them from the history. Nodes are known throughout by their index
 * in the node list.
 */
#include "host/monitor/Publishing.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/JsonText.h"
#include "common/TimeText.h"
#include "host/monitor/Alarms.h"
#include "host/monitor/Monitor.h"
#include "host/publish/TopicNames.h"
#include "link/NodeUrl.h"

namespace kz3 {
namespace {

// Bounds one call to Unpublished when the owed events belong to unlisted nodes: with a limit of
// 100, at most 20 requests of 100 events each.
constexpr std::size_t kPagesAtMost = 20;  // of owed events skipped for nodes not listed
// Start sleeps in steps of 50 ms, so 2000 / 50 = 40 sleeps at most: an absent broker holds up the
// calling thread for about two seconds.
constexpr int kConnectWaitMs = 2000;

}  // namespace

HistoryOutbox::HistoryOutbox(History& history, const std::vector<ListedNode>& nodes)
    : history_(history) {
  // emplace keeps the first entry, so the events of a URL listed twice go out under its first
  // index.
  for (std::size_t i = 0; i < nodes.size(); ++i) byUrl_.emplace(nodes[i].url, i);
}

std::vector<OutboxEvent> HistoryOutbox::Unpublished(std::size_t limit) {
  std::vector<OutboxEvent> events;
  std::int64_t after = 0;
  for (std::size_t page = 0; page < kPagesAtMost && events.size() < limit; ++page) {
    auto owed = history_.OwedEvents(after, limit);
    // A failed read ends the search like an empty page does; what was gathered so far is still
    // returned.
    if (!owed || owed->empty()) break;
    for (const auto& [id, e] : *owed) {
      // Advanced for skipped events too, otherwise the next page would start with the same
      // unlisted nodes again.
      after = id;
      const auto node = byUrl_.find(e.url);
      // An event skipped here is not in the result, so its id does not reach MarkPublished by way
      // of this batch and it stays owed.
      if (node == byUrl_.end() || events.size() >= limit) continue;
      events.push_back({id, e.timeMs / 1000, node->second, e.rule, e.raised, e.value});
    }
  }
  return events;
}

void HistoryOutbox::MarkPublished(const std::vector<std::int64_t>& ids) {
  // When it cannot be marked (a full disk), the event goes out again later: twice rather than
  // never.
  (void)history_.MarkPublished(ids);
}

Result<std::unique_ptr<MonitorPublishing>> MonitorPublishing::Open(
    const BrokerSettings& settings, History& history, const std::vector<ListedNode>& nodes,
    std::function<std::vector<MonitorColumn>()> fields) {
  // Checked before anything is opened, as the prefix becomes part of the will's topic and of the
  // client id.
  if (const std::string why = CheckTopicPrefix(settings.publish.prefix); !why.empty())
    return Error{why};
  BrokerOptions broker = settings.broker;
  // The will is lodged with the broker on connecting; the broker publishes it itself when the
  // connection is lost without a proper disconnect.
  broker.willTopic = settings.publish.prefix + "/availability";
  broker.willPayload = "offline";
  // A broker drops the older of two connections with the same client id, so monitors sharing a
  // broker need different prefixes or ids of their own.
  if (broker.clientId.empty())
    broker.clientId = "kz3-monitor-" + FieldLevel(settings.publish.prefix);
  Result<std::unique_ptr<MqttLink>> link = MqttLink::Open(broker);
  if (!link) return link.Failure();
  // Comes after the link's failure return, so that a link that could not be opened does not switch
  // owing on.
  history.OweEvents(true);
  std::unique_ptr<MonitorPublishing> publishing(
      new MonitorPublishing(std::move(*link), settings.publish, history, nodes, std::move(fields)));
  // Alarms still raised when the monitor last stopped are ON from the start.
  Result<std::vector<StoredEvent>> active = history.Events(std::nullopt, true);
  if (!active) return active.Failure();
  // Matched by URL: a node listed twice gets the alarm at both indices, and alarms of unlisted
  // nodes are left out.
  for (const StoredEvent& e : *active)
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].url == e.url) publishing->alarmsBefore_.emplace_back(i, e.rule);
  return publishing;
}

// The outbox holds the history by reference and the destructor still uses it, so the history must
// outlive this object. The node list is copied.
MonitorPublishing::MonitorPublishing(std::unique_ptr<MqttLink> link, PublishOptions options,
                                     History& history, const std::vector<ListedNode>& nodes,
                                     std::function<std::vector<MonitorColumn>()> fields)
    : link_(std::move(link)),
      options_(std::move(options)),
      nodes_(nodes),
      fields_(std::move(fields)),
      outbox_(history, nodes) {}

constexpr int kSettleMs = 3000;

MonitorPublishing::~MonitorPublishing() {
  // Without a publisher nothing was announced, so there is nothing to take back.
  if (!publisher_) return;
  publisher_->Settle(&outbox_, kSettleMs);
  // Said explicitly because a proper disconnect makes the broker discard the will. The first
  // Settle deals with the outbox before this, the second gives the offline message its own time to
  // leave.
  publisher_->SayOffline();
  publisher_->Settle(&outbox_, kSettleMs);
}

void MonitorPublishing::Reading(std::size_t node, const NodeReading& reading) {
  if (publisher_ && node < nodes_.size()) publisher_->NodeRound(node, reading.ok, reading.values);
}

// May be called repeatedly: it does nothing once the publisher exists, and returns without one
// while there are no columns, so that the next round tries again.
void MonitorPublishing::Start() {
  if (publisher_) return;
  PublishedNodes published;
  for (const ListedNode& node : nodes_) {
    published.labels.push_back(node.label.empty() ? node.url : node.label);
    published.ids.push_back(node.url);
  }
  const std::vector<MonitorFieldDescription>& described = MonitorFields();
  for (const MonitorColumn& field : fields_()) {
    // Columns and descriptions are paired by position, so fields_() must begin in the order of
    // MonitorFields(). Columns beyond the descriptions keep the default look.
    const std::size_t i = published.fieldNames.size();
    published.fieldNames.push_back(field.name);
    published.fieldUnits.push_back(field.unit);
    PublishedLook look;
    if (i < described.size()) {
      look.title = described[i].title;
      // Left unset, the class stays nullopt and discovery derives it from the unit.
      if (described[i].deviceClass) look.deviceClass = described[i].deviceClass;
      look.binary = described[i].binary;
    }
    published.fieldLooks.push_back(std::move(look));
  }
  published.alarmRules.assign(std::begin(kAlarmRules), std::end(kAlarmRules));
  if (published.fieldNames.empty()) return;  // known after the first round
  publisher_.emplace(*link_, options_, published);
  // The broker's connection is given a moment to come up, so that the monitor is online
  // before its first round reads anything; a broker that is away is not waited for longer.
  for (int i = 0; i < kConnectWaitMs / 50 && !link_->Connected(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The connection's state (discovery first) now, while there is none to repeat: the first
  // round's values and alarms then go out once, not again at the next tending.
  publisher_->Pump(nullptr);
  // Each rule of each node first gets a definite OFF, then the alarms held back are set ON; the
  // other way round the OFF would wipe them out.
  for (std::size_t node = 0; node < nodes_.size(); ++node)
    for (const char* rule : kAlarmRules) publisher_->AlarmState(node, rule, false);
  for (const auto& [node, rule] : alarmsBefore_) publisher_->AlarmState(node, rule, true);
  alarmsBefore_.clear();
}

void MonitorPublishing::Health(const RoundView& view) {
  if (!publisher_) return;
  // The casts come before the division to keep the fraction: 2500 ms is given as 2.5 s.
  const nlohmann::json health = {{"time", UtcIsoText(view.timeMs)},
                                 {"round_s", static_cast<double>(view.roundMs) / 1000},
                                 {"period_s", static_cast<double>(view.periodMs) / 1000},
                                 {"late", view.Late()},
                                 {"nodes_up", view.up},
                                 {"nodes_down", view.down},
                                 {"alarms_active", view.active.size()}};
  publisher_->Health(JsonText(health));
}

void MonitorPublishing::Readings(const std::vector<NodeReading>& readings) {
  Start();
  if (!publisher_) return;
  for (std::size_t node = 0; node < readings.size() && node < nodes_.size(); ++node)
    publisher_->NodeRound(node, readings[node].ok, readings[node].values);
}

void MonitorPublishing::AlarmChanged(std::size_t node, const std::string& rule, bool raised) {
  if (publisher_) {
    publisher_->AlarmState(node, rule, raised);
  } else if (raised) {
    alarmsBefore_.emplace_back(node, rule);
  }
}

void MonitorPublishing::ListenForCommands() {
  link_->Listen(CommandFilter(options_.prefix));
}

// Before the publisher exists nothing is taken from the outbox, so events simply remain owed in
// the history.
void MonitorPublishing::Tend() {
  if (publisher_) publisher_->Pump(&outbox_);
}

std::string DefaultTopicPrefix(const std::string& nodesArgument) {
  std::string name = std::filesystem::path(nodesArgument).stem().string();
  // The stem of "lists/floor-2.list" is "floor-2", a usable name, but that of a URL would be a
  // piece of its address; a fixed name replaces it.
  if (link::IsSimulatedUrl(nodesArgument) || nodesArgument.find("://") != std::string::npos)
    name = "site";
  return "kz3/" + TopicLevel(name);
}

}  // namespace kz3

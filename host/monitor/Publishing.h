// The monitor on a message broker: its nodes, fields and alarm rules as the publisher names them,
// each round's readings and alarm changes handed on, and the history as the outbox of events.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/fleet/NodeList.h"
#include "host/monitor/History.h"
#include "host/monitor/Poller.h"
#include "host/publish/Publisher.h"

namespace kz3 {

struct RoundView;

// The history's owed events for the nodes of this list, oldest first; those of nodes not in it
// stay owed (they go out when their node is listed again).
class HistoryOutbox : public EventOutbox {
 public:
  HistoryOutbox(History& history, const std::vector<ListedNode>& nodes);
  std::vector<OutboxEvent> Unpublished(std::size_t limit) override;
  void MarkPublished(const std::vector<std::int64_t>& ids) override;

 private:
  History& history_;
  std::map<std::string, std::size_t> byUrl_;
};

struct BrokerSettings {
  BrokerOptions broker;
  PublishOptions publish;
};

// A monitor's publishing: the link, the publisher and the outbox. Open starts connecting; the
// broker may be down (what is owed waits).
class MonitorPublishing {
 public:
  // fields: the monitored fields with their units, known once the first round was read.
  static Result<std::unique_ptr<MonitorPublishing>> Open(
      const BrokerSettings& settings, History& history, const std::vector<ListedNode>& nodes,
      std::function<std::vector<MonitorColumn>()> fields);
  ~MonitorPublishing();

  // A node's reading as soon as it is read (once the first round made the topics known), then
  // the whole round: a value already sent is not sent again.
  void Reading(std::size_t node, const NodeReading& reading);
  void Readings(const std::vector<NodeReading>& readings);
  void AlarmChanged(std::size_t node, const std::string& rule, bool raised);
  // Acknowledgements taken, owed events sent, state given again after a reconnection.
  void Tend();

  // Commands: listened to from Open on when asked for; carried out once Ready (after the first
  // round, when the nodes' topic levels are known).
  void ListenForCommands();
  // Publishing from the start: the monitor's availability, discovery and commands, before the
  // first round has read anything (each node's availability follows its first reading). A
  // poller that knows its fields only once it has read waits for the first round instead.
  void Start();
  // After each round: PREFIX/health, retained, says how long the round took against the period.
  void Health(const RoundView& view);
  bool Ready() const { return publisher_.has_value(); }
  // The broker's connection: where it stands and, when not connected, why in words.
  MqttLink::State BrokerState() const { return link_->CurrentState(); }
  std::string BrokerProblem() const { return link_->LastProblem(); }
  // Whether the broker ever took the connection in this run.
  bool EverConnected() const { return link_->Connections() > 0; }
  std::vector<ReceivedMessage> TakeCommands() { return link_->TakeReceived(); }
  std::optional<CommandTopic> ParseCommandTopic(const std::string& topic) const {
    return publisher_->ParseCommandTopic(topic);
  }
  void CommandDone(const std::string& topic, const std::string& json) {
    publisher_->CommandResult(topic, json);
  }
  void FieldState(std::size_t node, const std::string& fieldLevel, double value) {
    publisher_->FieldState(node, fieldLevel, value);
  }
  MqttLink& Link() { return *link_; }

 private:
  MonitorPublishing(std::unique_ptr<MqttLink> link, PublishOptions options, History& history,
                    const std::vector<ListedNode>& nodes,
                    std::function<std::vector<MonitorColumn>()> fields);
  std::unique_ptr<MqttLink> link_;
  PublishOptions options_;
  std::vector<ListedNode> nodes_;
  std::function<std::vector<MonitorColumn>()> fields_;
  // Made with the first round, when the fields' units are known.
  std::optional<Publisher> publisher_;
  HistoryOutbox outbox_;
  std::vector<std::pair<std::size_t, std::string>> alarmsBefore_;  // raised before the first round
};

// The monitor's topic prefix when none is given: kz3/ and the node list's name ("kz3/floor-2"
// for floor-2.list), made a topic level.
std::string DefaultTopicPrefix(const std::string& nodesArgument);

}  // namespace kz3

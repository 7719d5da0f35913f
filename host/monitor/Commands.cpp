/*
 * Carries out the commands that came from the broker and accounts for each. The public Carry takes
 * the waiting messages and passes them one by one to the private Carry, which checks topic,
 * overflow, retained flag, node, field and number in that order and reaches the poller's Write
 * only when all of them pass. Whatever the outcome, the resulting event is written to the history,
 * answered as JSON and returned to the caller. Nodes are addressed by index, so the list given
 * here must be in the same order as the poller's and the publisher's.
 */
#include "host/monitor/Commands.h"

#include <nlohmann/json.hpp>

#include "common/TimeText.h"
#include "host/monitor/Monitor.h"
#include "common/JsonText.h"
#include "host/publish/Publisher.h"
#include "host/publish/TopicNames.h"

namespace kz3 {
namespace {

constexpr std::size_t kMaxNumberBytes = 16;

// A payload as kept and answered: itself when it is short printable ASCII, else its size.
std::string ShownPayload(const std::string& payload) {
  // A payload with a control or non-ASCII byte is shown by size alone: "21" with a line break
  // becomes "(3 bytes)".
  bool printable = payload.size() <= MqttLink::kMaxKeptValue;
  for (const char c : payload) printable = printable && c >= 0x20 && c < 0x7f;
  return printable ? payload : "(" + std::to_string(payload.size()) + " bytes)";
}


}  // namespace

const char* WriteResultName(FieldWrite::Result result) {
  switch (result) {
    case FieldWrite::Result::kWritten:
      return "written";
    case FieldWrite::Result::kRefused:
      return "refused";
    case FieldWrite::Result::kNotKnown:
      break;
  }
  return "not known";
}

bool PlainNumber(const std::string& payload) {
  if (payload.empty() || payload.size() > kMaxNumberBytes) return false;
  std::size_t i = payload[0] == '-' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < payload.size(); ++i) {
    const char c = payload[i];
    if (c >= '0' && c <= '9') {
      // A point needs a digit before it and another byte after it: "21.5" and "-3" pass, while
      // ".5", "5.", "1.2.3", "+5" and "1e3" do not.
      digits = true;
    } else if (c == '.' && !point && digits && i + 1 < payload.size()) {
      point = true;
    } else {
      return false;
    }
  }
  // Refuses a lone "-".
  return digits;
}

std::string CommandResultJson(const CommandEvent& e) {
  // The division and multiplication cut the time to whole seconds: 12345 ms becomes 12000.
  nlohmann::json body = {{"time", UtcIsoText(e.timeMs / 1000 * 1000)},
                         {"node", e.label},
                         {"url", e.url},
                         {"field", e.field},
                         {"value", e.value},
                         {"result", WriteResultName(e.write.result)}};
  // Code, status and reason appear only when set, and read_back only for a finished write, so a
  // reader must expect any of them to be absent.
  if (e.write.reason != FieldWrite::Reason::kNone) body["code"] = ReasonCode(e.write.reason);
  if (e.write.status) body["status"] = *e.write.status;
  if (!e.write.why.empty()) body["why"] = e.write.why;
  if (e.write.result == FieldWrite::Result::kWritten) body["read_back"] = e.write.readBack;
  // Topic levels and reasons hold valid UTF-8; a stray byte is replaced, never thrown on.
  return JsonText(body);
}

// The list and names are the desk's own, but poller, history and publishing are references and
// must outlive it.
CommandDesk::CommandDesk(std::vector<std::string> writable, const std::vector<ListedNode>& nodes,
                         Poller& poller, History& history, MonitorPublishing& publishing)
    : writable_(std::move(writable)),
      nodes_(nodes),
      poller_(poller),
      history_(history),
      publishing_(publishing) {}

std::vector<CommandEvent> CommandDesk::Carry() {
  std::vector<CommandEvent> events;
  if (!publishing_.Ready()) return events;  // the node levels are known after the first round
  for (const ReceivedMessage& message : publishing_.TakeCommands()) {
    // A failed history write does not hold back the answer. The event is moved last, since the
    // steps before still read it.
    CommandEvent event = Carry(message);
    (void)history_.WriteCommand({event.timeMs, event.url.empty() ? event.label : event.url,
                                 event.field, event.value, WriteResultName(event.write.result),
                                 event.write.why, event.write.readBack});
    publishing_.CommandDone(message.topic, CommandResultJson(event));
    events.push_back(std::move(event));
  }
  return events;
}

CommandEvent CommandDesk::Carry(const ReceivedMessage& message) {
  CommandEvent event;
  event.timeMs = WallMs();
  const std::optional<CommandTopic> topic = publishing_.ParseCommandTopic(message.topic);
  // The event keeps empty names here, yet the caller still records and answers it.
  if (!topic) {
    event.write = Refusal(FieldWrite::Reason::kNotACommand, "not a topic PREFIX/NODE/set/FIELD");
    return event;
  }
  event.label = topic->nodeLevel;
  event.field = topic->fieldLevel;
  const bool number = PlainNumber(message.payload);
  event.value = ShownPayload(message.payload);
  if (topic->node) {
    event.url = nodes_[*topic->node].url;
    event.label = nodes_[*topic->node].label.empty() ? event.url : nodes_[*topic->node].label;
  }
  std::string field;
  // The topic carries only a field's level form, so the allowed names are brought to that form to
  // compare. The full name found is the one the poller needs.
  for (const std::string& name : writable_)
    if (FieldLevel(name) == topic->fieldLevel) field = name;
  if (!field.empty()) event.field = field;
  // A retained command would be carried out again at every connection.
  if (message.overflow) {
    event.write = Refusal(FieldWrite::Reason::kTooMany,
                          "more than " + std::to_string(MqttLink::kMaxWaiting) +
                              " commands were waiting");
  } else if (message.retained) {
    event.write = Refusal(FieldWrite::Reason::kRetained, "a retained command is not carried out");
  } else if (!topic->node) {
    event.write = Refusal(FieldWrite::Reason::kUnknownNode,
                          "no node \"" + topic->nodeLevel + "\" in this monitor's list");
  } else if (field.empty()) {
    event.write = Refusal(FieldWrite::Reason::kNotWritable,
                          "\"" + topic->fieldLevel + "\" is not a writable field of the rules");
  } else if (!number) {
    event.write = Refusal(FieldWrite::Reason::kNotANumber, "the value is not a plain number");
  } else {
    // The raw payload goes out, not the shown text; PlainNumber has already limited it to a sign,
    // digits and a point.
    event.write = poller_.Write(*topic->node, field, message.payload);
  }
  // What is published is the value read back from the node, not the one asked for. A read-back
  // that is no number publishes nothing.
  if (event.write.result == FieldWrite::Result::kWritten)
    if (const std::optional<double> back = FieldNumber(event.write.readBack))
      publishing_.FieldState(*topic->node, topic->fieldLevel, *back);
  return event;
}

}  // namespace kz3

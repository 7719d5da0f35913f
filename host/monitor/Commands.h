// Commands from the message broker (--mqtt-commands): a plain number on PREFIX/NODE/set/FIELD
// written through the field's own page, for the fields the rules file lists as writable only.
// The broker is outside input: the topic and payload are checked before anything is written,
// and each command, carried out or refused, is kept in the history and answered on
// PREFIX/NODE/set/FIELD/result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/monitor/History.h"
#include "host/monitor/Poller.h"
#include "host/monitor/Publishing.h"

namespace kz3 {

struct CommandEvent {
  std::int64_t timeMs = 0;
  std::string url;    // empty for a node not in the list
  std::string label;  // the list's label; the topic's level for a node not in it
  std::string field;  // the full name; the topic's level for a field not writable
  std::string value;  // the payload as given; "(N bytes)" for one not fit to be shown
  FieldWrite write;
};

// "written", "refused", "not known".
const char* WriteResultName(FieldWrite::Result result);
// The result's JSON message.
std::string CommandResultJson(const CommandEvent& event);
// A payload fit to be written: digits with an optional '-' and one '.', at most 16 bytes.
bool PlainNumber(const std::string& payload);

class CommandDesk {
 public:
  // writable: the full names of the fields commands may write.
  CommandDesk(std::vector<std::string> writable, const std::vector<ListedNode>& nodes,
              Poller& poller, History& history, MonitorPublishing& publishing);
  // The commands that came, each carried out or refused in turn; one at a time, so never two
  // writes behind one gateway, and never during a round (this runs between them).
  std::vector<CommandEvent> Carry();

 private:
  CommandEvent Carry(const ReceivedMessage& message);

  std::vector<std::string> writable_;
  std::vector<ListedNode> nodes_;
  Poller& poller_;
  History& history_;
  MonitorPublishing& publishing_;
};

}  // namespace kz3

// How the monitor gets a round: each node's live fields as numbers, or why it gave none. The
// polling is an interface so that how nodes are reached (in turn, in one process; or spread over
// gateways) can change without the history or the alarms knowing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/fleet/NodeList.h"
#include "host/monitor/MonitorColumn.h"
#include "host/sheet/FieldAccess.h"
#include "host/session/HostSession.h"
#include "host/trend/TrendModel.h"

namespace kz3 {

// The fields every round reads, in this order; named as trend names them.
enum class MonitorField {
  kRoom,
  kHeating,
  kCooling,
  kCo2,
  kCo2Setpoint,
  kHumidity,
  kLux,
  kOccupancy,
};
// Each field the monitor reads, declared once, in MonitorField's order: the sheet's name for it,
// the title a dashboard shows, and the kind of value it is there.
struct MonitorFieldDescription {
  const char* name;   // "PAGE: LABEL" as the sheet names it
  const char* title;  // "Room temperature"
  // Home Assistant's device class; null: the one its unit implies; "": none (a setpoint is no
  // measurement of the room).
  const char* deviceClass;
  bool binary;  // two states, published as 1 and 0
};
const std::vector<MonitorFieldDescription>& MonitorFields();
const std::vector<std::string>& MonitorFieldNames();

// A field's text as the monitor keeps it: the number it shows; occupancy 1 for "occupied", 0 for
// "unoccupied"; nullopt for any other text.
std::optional<double> MonitorValue(std::size_t field, const std::string& text);

struct NodeReading {
  bool ok = false;                            // every read of the round answered
  std::vector<std::optional<double>> values;  // a value a field; all empty when !ok
  std::string why;                            // when !ok, one line
};

// One field set between rounds, as `kz3-host set` sets it.
struct FieldWrite {
  enum class Result { kWritten, kRefused, kNotKnown } result = Result::kNotKnown;
  // Why it was refused or is not known, for a program to tell apart (ReasonCode).
  enum class Reason {
    kNone,            // written
    kNotACommand,     // the topic names no node and field
    kTooMany,         // it came while too many others waited
    kRetained,        // a retained message: it would be carried out again at every start
    kUnknownNode,     // no such node in the list
    kNotWritable,     // not a field the rules let be written
    kNotANumber,      // the value is no plain number
    kShowsOtherwise,  // the page would show another value than the one sent
    kRefusedByNode,   // the node (or its gateway) refused the write: status says how
    kNotReached,      // the node could not be reached, or no worker took the write
    kBusy,            // another run on this machine holds the node
    kNoWrites,        // this monitor writes no node
    kStopped,         // the monitor stopped during the write
    kTimedOut,        // the write took too long: what the node took is not known
    kLinkLost,        // the link broke during a write: whether the node took it is not known
    kNotReadBack,     // the node took something, and does not show the value sent
    kFailed,          // anything else: why says what
  } reason = Reason::kFailed;
  std::string why;       // refused (nothing written) or not known: one line, in words
  std::string readBack;  // written: the field's text on a sheet opened afresh
  std::optional<std::int32_t> status = {};  // kRefusedByNode: the failed host call's status
};
FieldWrite Refusal(FieldWrite::Reason reason, std::string why);
FieldWrite NotKnown(FieldWrite::Reason reason, std::string why);
// "refused-by-node", "shows-otherwise", ...: the reason as an answer's "code".
const char* ReasonCode(FieldWrite::Reason reason);

// The write's result from a set's outcome: written when the field reads back as wanted; refused
// when the node took nothing (it refused, or nothing reached it); else not known (a write's
// answer lost with the link, or taken but not read back as wanted).
FieldWrite WriteOf(const std::string& error, const WriteLedger& writes,
                   const std::vector<FailedCall>& failedCalls, const std::string& after);

class Poller {
 public:
  virtual ~Poller() = default;
  // The fields with their units, known after the first round (empty before it).
  virtual std::vector<MonitorColumn> Fields() const = 0;
  // One reading a node of the list, in its order. Between nodes it may stop early when asked to
  // (a stop signal): the nodes not read are failed readings with why "not read".
  virtual std::vector<NodeReading> Poll() = 0;
  // Sets field (its full name) of node i to value through the field's page, as `kz3-host set`
  // does: refused, nothing written, when the page would show another value. Between rounds.
  virtual FieldWrite Write(std::size_t i, const std::string& field, const std::string& value);

  // Called with each node's reading as soon as it is final, before the round ends: what
  // watches a building from outside sees a change within a period, not a period and a round.
  using EachReading = std::function<void(std::size_t node, const NodeReading& reading)>;
  void OnEachReading(EachReading call) { each_ = std::move(call); }

 protected:
  void Tell(std::size_t node, const NodeReading& reading) const {
    if (each_) each_(node, reading);
  }

 private:
  EachReading each_;
};

// Reads the nodes one after the other in this process, each through the plug-in's pages opened
// headless (as trend reads them). A node whose session could not be had is tried again the next
// round. Simulated nodes are "sim:N" (N from 1), each a node of its own.
class SheetPoller : public Poller {
 public:
  SheetPoller(std::vector<ListedNode> nodes, std::string registryPath, NodeOptions options);
  ~SheetPoller() override;
  std::vector<MonitorColumn> Fields() const override;
  std::vector<NodeReading> Poll() override;
  // Simulated nodes only: the page's value is predicted on a twin holding the node's bytes.
  FieldWrite Write(std::size_t i, const std::string& field, const std::string& value) override;
  // The session of node i, once it has one (tests change simulated nodes through it).
  HostSession* Session(std::size_t i) {
    return i < sessions_.size() ? sessions_[i].get() : nullptr;
  }

 private:
  NodeReading Read(std::size_t i);
  HostSession* Open(std::size_t i, std::string& error);

  std::vector<ListedNode> nodes_;
  std::string registryPath_;
  NodeOptions options_;
  std::vector<std::unique_ptr<HostSession>> sessions_;
  std::vector<MonitorColumn> fields_;
  std::vector<FieldInfo> sheetFields_;  // every field of the sheet, listed at the first write
};

// The monitor's fields with their units, as the plug-in's pages show them on a simulated node (the
// units are the pages' own, the same on every node); empty when no sheet opens.
std::vector<MonitorColumn> MonitorColumns(const std::string& registryPath,
                                               const NodeOptions& options);

}  // namespace kz3

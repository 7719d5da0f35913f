/*
 * Reads rounds of nodes by opening the sheet headless on each node's session, and sets single
 * fields of simulated nodes. Poll walks the list, Read samples one node and judges the reading,
 * and Open makes a session when one is needed and keeps it for later rounds and writes. The first
 * sampler that opens also supplies the columns and units that Fields returns, so these are empty
 * before it. Write tries a value on a twin before it touches the node, and WriteOf turns the
 * outcome into written, refused or not known.
 */
#include "host/monitor/Poller.h"

#include "host/sheet/Dump.h"
#include "host/sheet/FieldAccess.h"
#include "host/session/StopSignals.h"
#include "host/trend/Trend.h"
#include "node/NodeCatalogue.h"
#include "link/LinkStatus.h"
#include "link/NodeUrl.h"

namespace kz3 {

// The index of a row is its MonitorField value: MonitorValue knows occupancy by index 7 alone. A
// row added before "Room is" without its enumerator would send the occupancy words to FieldNumber.
const std::vector<MonitorFieldDescription>& MonitorFields() {
  static const std::vector<MonitorFieldDescription> fields = {
      {"HVAC actual: Temperatures: Room temperature", "Room temperature", nullptr, false},
      {"HVAC actual: Temperatures: Heating", "Heating setpoint", nullptr, false},
      {"HVAC actual: Temperatures: Cooling", "Cooling setpoint", nullptr, false},
      {"HVAC actual: CO2 level", "CO2", nullptr, false},
      {"HVAC setpt: CO2 Setpoint", "CO2 setpoint", "", false},
      {"Sensor conf.: Humidity sensor: Humidity", "Humidity", nullptr, false},
      {"Light 1 and 2: Room lux level", "Illuminance", nullptr, false},
      {"Pir: Room is", "Occupancy", "occupancy", true},
  };
  return fields;
}

const std::vector<std::string>& MonitorFieldNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const MonitorFieldDescription& f : MonitorFields()) all.push_back(f.name);
    return all;
  }();
  return names;
}

// field is an index into MonitorFields. Only occupancy is matched as words, and exactly:
// "Occupied" gives nullopt.
std::optional<double> MonitorValue(std::size_t field, const std::string& text) {
  if (field != static_cast<std::size_t>(MonitorField::kOccupancy)) return FieldNumber(text);
  // The Pir page shows the room's state as one of two words; a number keeps it in the history
  // and on the broker beside the other fields. Any other text (a state the page does not know
  // leaves a fresh sheet's edit empty) is no sample: never a guess.
  if (text == "occupied") return 1;
  if (text == "unoccupied") return 0;
  return std::nullopt;
}

std::vector<MonitorColumn> MonitorColumns(const std::string& registryPath,
                                               const NodeOptions& options) {
  // Only the module path is taken over, so the probe polls one simulated node whatever URL the
  // caller's options hold.
  NodeOptions simulated;
  simulated.modulePath = options.modulePath;
  SheetPoller probe({{link::SimulatedUrl(1), ""}}, registryPath, simulated);
  probe.Poll();
  return probe.Fields();
}

// sessions_ is sized from nodes_, as the parameter has been moved from by then; this needs nodes_
// declared before sessions_.
SheetPoller::SheetPoller(std::vector<ListedNode> nodes, std::string registryPath,
                         NodeOptions options)
    : nodes_(std::move(nodes)),
      registryPath_(std::move(registryPath)),
      options_(std::move(options)),
      sessions_(nodes_.size()) {}

SheetPoller::~SheetPoller() = default;

std::vector<MonitorColumn> SheetPoller::Fields() const {
  return fields_;
}

// Makes node i's session at first use; sessions_ owns what the returned pointer shows. A failed
// one is dropped after its error is copied, so the next call tries again.
HostSession* SheetPoller::Open(std::size_t i, std::string& error) {
  std::unique_ptr<HostSession>& session = sessions_[i];
  if (!session) {
    NodeOptions options = options_;
    // The number in a simulated URL is left out here; nodes stay apart because each index has a
    // session of its own.
    options.url = link::IsSimulatedUrl(nodes_[i].url) ? "sim" : nodes_[i].url;
    session = std::make_unique<HostSession>(registryPath_, "", options);
    if (!session->Ok()) {
      error = session->Error();
      session.reset();
      return nullptr;
    }
    session->Node().SetLive(true);
  }
  return session.get();
}

// A reading is ok only with no error, no failed call of whatever kind and at least one value read.
// With 40 reads of which 2 fail it is not ok and says "2 reads failed".
NodeReading SheetPoller::Read(std::size_t i) {
  std::string error;
  HostSession* session = Open(i, error);
  if (!session) return NodeReading{false, {}, error};
  NodeReading reading;
  int failedReads = 0, reads = 0;
  NodeSite& site = session->Site();
  // The earlier observer is called from the new one and put back after the sheet is done: the new
  // one refers to local counters that end with this method.
  const auto before = site.Observer();
  site.SetObserver([&](const SiteCall& call) {
    if (call.kind == SiteCall::Kind::kReadValue) ++reads;
    if (call.status != 0) ++failedReads;
    if (before) before(call);
  });
  error = WithHeadlessSheet(*session, [&](SheetDriver& driver, auto&) {
    TrendSampler sampler(driver, site, MonitorFieldNames());
    if (!sampler.Ok()) {
      reading.why = sampler.Error();
      return;
    }
    // Filled by the first sampler that opens, on whichever node, even if that node's reads then
    // fail.
    if (fields_.empty())
      for (const kz3qt::TrendColumn& c : sampler.Columns()) fields_.push_back({c.name, c.unit});
    reading.values = sampler.Sample(0, MonitorValue).values;
  });
  site.SetObserver(before);
  if (!error.empty()) reading.why = error;
  reading.ok = reading.why.empty() && failedReads == 0 && reads > 0;
  if (!reading.ok && reading.why.empty())
    reading.why = reads == 0 ? "no value read" : std::to_string(failedReads) + " reads failed";
  return reading;
}

FieldWrite Refusal(FieldWrite::Reason reason, std::string why) {
  FieldWrite write;
  write.result = FieldWrite::Result::kRefused;
  write.reason = reason;
  write.why = std::move(why);
  return write;
}

FieldWrite NotKnown(FieldWrite::Reason reason, std::string why) {
  FieldWrite write = Refusal(reason, std::move(why));
  write.result = FieldWrite::Result::kNotKnown;
  return write;
}

const char* ReasonCode(FieldWrite::Reason reason) {
  using R = FieldWrite::Reason;
  // Programs tell reasons apart by these strings, so renaming one changes the answers they get.
  // kFailed leaves the switch for the last return.
  switch (reason) {
    case R::kNone:
      return "";
    case R::kNotACommand:
      return "not-a-command";
    case R::kTooMany:
      return "too-many-waiting";
    case R::kRetained:
      return "retained";
    case R::kUnknownNode:
      return "unknown-node";
    case R::kNotWritable:
      return "not-writable";
    case R::kNotANumber:
      return "not-a-number";
    case R::kShowsOtherwise:
      return "shows-otherwise";
    case R::kRefusedByNode:
      return "refused-by-node";
    case R::kNotReached:
      return "not-reached";
    case R::kBusy:
      return "busy";
    case R::kNoWrites:
      return "no-writes";
    case R::kStopped:
      return "stopped";
    case R::kTimedOut:
      return "timed-out";
    case R::kLinkLost:
      return "link-lost";
    case R::kNotReadBack:
      return "not-read-back";
    case R::kFailed:
      break;
  }
  return "failed";
}

// The order decides: a lost write or one taken outranks a refusal, since refused promises that
// nothing was written. If the node takes one value and refuses the next, the result is not known,
// with kNotReadBack.
FieldWrite WriteOf(const std::string& error, const WriteLedger& writes,
                   const std::vector<FailedCall>& failedCalls, const std::string& after) {
  if (error.empty()) return {FieldWrite::Result::kWritten, FieldWrite::Reason::kNone, "", after};
  if (!LostWrites(writes, failedCalls).empty()) return NotKnown(FieldWrite::Reason::kLinkLost, error);
  if (!writes.written.empty()) return NotKnown(FieldWrite::Reason::kNotReadBack, error);
  // The node's own refusal of a write, in words, with its status as a field of its own.
  for (const FailedCall& call : failedCalls)
    if (call.call == "WriteValue" && !LostLink(call.status)) {
      FieldWrite refused = Refusal(FieldWrite::Reason::kRefusedByNode,
                                   "the node did not take value " + std::to_string(call.index) +
                                       ": " + link::StatusText(call.status));
      refused.status = call.status;
      return refused;
    }
  return Refusal(FieldWrite::Reason::kFailed, error);
}

FieldWrite Poller::Write(std::size_t, const std::string&, const std::string&) {
  return Refusal(FieldWrite::Reason::kNoWrites, "this monitor writes no node");
}

// No field is set on the node until the name, the rules and the predicted text have passed, so
// each return before SetNodeFields is a refusal.
FieldWrite SheetPoller::Write(std::size_t i, const std::string& field, const std::string& value) {
  if (i >= nodes_.size() || !link::IsSimulatedUrl(nodes_[i].url))
    return Refusal(FieldWrite::Reason::kUnknownNode, "not a simulated node");
  std::string error;
  HostSession* session = Open(i, error);
  if (!session) return Refusal(FieldWrite::Reason::kNotReached, error);
  // The page decides what a value shows as by the node's other settings: a twin holding the
  // node's own bytes shows it before anything is written, as set does with a node's snapshot.
  NodeOptions twinOptions;
  twinOptions.modulePath = options_.modulePath;
  twinOptions.url = "sim";
  HostSession twin(registryPath_, "", twinOptions);
  if (!twin.Ok()) return Refusal(FieldWrite::Reason::kFailed, twin.Error());
  // A value without bytes is skipped, and the twin keeps its own for it.
  for (int v = 0; v < kNodeValueCount; ++v)
    if (const std::vector<std::uint8_t> bytes = session->Node().Bytes(v); !bytes.empty())
      twin.Node().SetBytes(v, 0, bytes);
  // Listed on the twin at the first write and then kept for later writes to whichever node.
  if (sheetFields_.empty()) {
    Result<std::vector<FieldInfo>> listed = ListSheetFields(twin);
    if (!listed) return Refusal(FieldWrite::Reason::kFailed, listed.Failure().message);
    sheetFields_ = std::move(*listed);
  }
  std::vector<FieldAssignment> assignments = {{field, value}};
  if (const std::string why = CheckAssignments(sheetFields_, assignments); !why.empty())
    return Refusal(FieldWrite::Reason::kNotWritable, why);
  const Result<std::vector<std::string>> shown = PredictShown(twin, sheetFields_, assignments);
  if (!shown) return Refusal(FieldWrite::Reason::kShowsOtherwise, shown.Failure().message);
  if (!ShowsTyped(value, shown->front()))
    return Refusal(FieldWrite::Reason::kShowsOtherwise,
                   "\"" + value + "\" would show as \"" + shown->front() + "\"");
  const SetOutcome outcome = SetNodeFields(*session, sheetFields_, assignments, *shown, false);
  return WriteOf(outcome.error, outcome.writes, outcome.failedCalls,
                 outcome.changes.empty() ? "" : outcome.changes.front().after);
}

// After a stop signal the remaining nodes still get a reading, so the result has one for each node
// and its indexes match the node list.
std::vector<NodeReading> SheetPoller::Poll() {
  std::vector<NodeReading> readings;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    NodeReading r = StopSignals::Requested() != 0 ? NodeReading{false, {}, "not read"} : Read(i);
    // A node that gave nothing is an empty sample of every field, never its values before.
    if (!r.ok) r.values.assign(MonitorFieldNames().size(), std::nullopt);
    // Told after the values are blanked and before the reading is moved away, so the listener sees
    // what the list will hold.
    Tell(i, r);
    readings.push_back(std::move(r));
  }
  return readings;
}

}  // namespace kz3

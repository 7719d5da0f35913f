/*
 * Finds what differs between two snapshots by letting the sheet decode them: each side's settings
 * go onto a simulated node, a headless sheet is opened on it, and the fields of its tabs are
 * collected and paired by position. A second pass tries the differing bytes one by one and reports
 * those that leave the sheet unchanged. RestoreChanges feeds the same comparison with the settings
 * before and after a restore. HeadlessRun holds the global backend and clock for as long as a
 * comparison lasts.
 */
#include "host/snapshot/SnapshotDiff.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "common/TextForms.h"
#include "clock/Clock.h"
#include "host/sheet/Dump.h"
#include "host/sheet/Dump.h"
#include "host/sheet/SheetFields.h"
#include "host/session/Trace.h"
#include "host/snapshot/Snapshot.h"
#include "ui/Backend.h"

namespace kz3 {

namespace {

using Field = SheetField;

// What the sheet shows on a simulated node holding settings (live values at factory).
std::optional<std::vector<Field>> SheetFields(const DiffRequest& request, const NodeState& settings,
                                              std::string& error) {
  // The copy keeps the caller's other options, such as the module, but forces the simulated node
  // with no state file, so a comparison of real nodes is not decoded on either of them.
  NodeOptions options = request.options;
  options.url = "sim";
  options.statePath.reset();
  HostSession session(request.registryPath, request.registryHint, options);
  if (!session.Ok()) {
    error = session.Error();
    return std::nullopt;
  }
  // The bytes must be in place before the sheet opens, so that its pages are filled from them.
  for (const auto& [index, bytes] : settings.settings) session.Node().SetBytes(index, 0, bytes);
  std::vector<Field> fields;
  error = WithHeadlessSheet(session, [&](SheetDriver& driver, std::vector<ShownMessage>&) {
    const std::vector<std::string> captions = driver.TabCaptions();
    for (std::size_t i = 0; i < captions.size(); ++i) {
      // The tab has to be in front before FrontPage is asked for its page. A tab without a page
      // adds no fields.
      driver.ShowTab(static_cast<int>(i));
      if (const Window* page = driver.FrontPage()) CollectFields(captions[i], *page, fields);
    }
  });
  if (!error.empty()) return std::nullopt;
  return fields;
}

// Whether field i reads differently on a page one side or the other shows.
bool Differs(const std::vector<Field>& a, const std::vector<Field>& b, std::size_t i) {
  // Text that differs but is hidden on both sides does not count; being visible on one side is
  // enough.
  return a[i].text != b[i].text && (a[i].visible || b[i].visible);
}

bool SameSheet(const std::vector<Field>& a, const std::vector<Field>& b) {
  // Must come first: Differs indexes both lists with the same i.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Differs(a, b, i)) return false;
  return true;
}

// A side: a snapshot file, or the settings read from a node now.
std::optional<Snapshot> LoadSide(const std::string& side, const DiffRequest& request,
                                 std::string& error) {
  if (side != "sim" && side.rfind("modbus://", 0) != 0) {
    Result<Snapshot> file = LoadSnapshot(side);
    if (file) return std::move(*file);
    error = file.Failure().message;
    return std::nullopt;
  }
  // Declared before the link, which may work on it, so that it is destroyed after the link.
  SimulatedNode node;
  const std::unique_ptr<NodeLink> link = MakeNodeLink(side, request.options.timeoutMs, node, error);
  if (!link) return std::nullopt;
  return ReadSnapshot(*link, error);
}

// The sheets decoded here are never shown and run on simulated time, whatever the caller (the
// host window) has installed; both are put back after.
class HeadlessRun {
 public:
  HeadlessRun() {
    SetBackend(nullptr);
    Clock::Instance().UseVirtual(true);
  }
  ~HeadlessRun() {
    SetBackend(&backend_);
    Clock::Instance().UseVirtual(virtualClock_);
  }
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

 private:
  // These two initialisers run before the constructor's body, so they catch the backend and clock
  // mode that the body then replaces.
  Backend& backend_ = CurrentBackend();
  bool virtualClock_ = Clock::Instance().IsVirtual();
};

}  // namespace

Result<DiffResult> DiffSnapshots(const DiffRequest& request) {
  std::string error;
  const std::optional<Snapshot> a = LoadSide(request.a, request, error);
  // The second side is loaded only when the first was, so error keeps the first failure. Both
  // loads come before HeadlessRun exists, so a node is read on the caller's own clock.
  const std::optional<Snapshot> b = a ? LoadSide(request.b, request, error) : std::nullopt;
  if (!a || !b) return Error{error};
  return DiffSnapshots(request, *a, *b);
}

Result<DiffResult> DiffSnapshots(const DiffRequest& request, const Snapshot& a, const Snapshot& b) {
  const HeadlessRun headless;
  // The settings are decoded on a simulated node, so both sides must be of its program, even when
  // they match each other.
  for (const Snapshot* side : {&a, &b}) {
    if (side->programId != SimulatedNode::kProgramId)
      return Error{"a snapshot of program " + HexBytes(side->programId) +
                   ", not of the simulated node's " + SimulatedNode::ProgramIdText()};
  }
  std::string error;
  const auto fieldsA = SheetFields(request, a.state, error);
  const auto fieldsB = fieldsA ? SheetFields(request, b.state, error) : std::nullopt;
  if (!fieldsA || !fieldsB) return Error{error};
  DiffResult result;
  std::vector<DiffRow>& rows = result.rows;
  const std::size_t common = std::min(fieldsA->size(), fieldsB->size());
  for (std::size_t i = 0; i < common; ++i) {
    const Field& fa = (*fieldsA)[i];
    const Field& fb = (*fieldsB)[i];
    if (!Differs(*fieldsA, *fieldsB, i)) continue;
    rows.push_back({fa.page, fa.label, ScriptString(fa.text), ScriptString(fb.text), fa.unit});
  }
  // A byte no page shows: putting B's byte into A's settings leaves the sheet as A's.
  for (const auto& [index, bytesA] : a.state.settings) {
    // A value that only one side has is passed over, and of two lengths the shorter sets the
    // limit.
    const auto other = b.state.settings.find(index);
    if (other == b.state.settings.end()) continue;
    const std::vector<std::uint8_t>& bytesB = other->second;
    for (std::size_t offset = 0; offset < bytesA.size() && offset < bytesB.size(); ++offset) {
      if (bytesA[offset] == bytesB[offset]) continue;
      // Starts from A afresh for each byte, so that exactly one byte differs and earlier trials
      // have no effect. Each trial opens a sheet of its own: 12 differing bytes mean 12 sheets on
      // top of the first two.
      NodeState mixed = a.state;
      mixed.settings[index][offset] = bytesB[offset];
      const auto fields = SheetFields(request, mixed, error);
      if (!fields) return Error{error};
      if (!SameSheet(*fields, *fieldsA)) continue;
      rows.push_back({"", "value " + std::to_string(index) + " offset " + std::to_string(offset),
                      HexBytes(std::span(&bytesA[offset], 1)),
                      HexBytes(std::span(&bytesB[offset], 1)), ""});
    }
  }
  return result;
}

Result<DiffResult> RestoreChanges(const DiffRequest& request, const Snapshot& snapshot,
                                  const RestoreResult& restored) {
  // Both sides start as the snapshot, so settings the restore did not record, being equal already,
  // give no difference.
  Snapshot before = snapshot;
  Snapshot after = snapshot;
  for (const RestoredValue& v : restored.values) {
    if (v.held.empty()) continue;  // unread: the sheet is shown with the snapshot's bytes
    before.state.settings[v.index] = v.held;
    std::vector<std::uint8_t>& now = after.state.settings[v.index];
    // The value found before the restore is the starting point, so a failed write shows no change.
    // With held 01, wanted 02 and back 03, the row compares 01 with 03, what the node really
    // holds.
    now = v.held;
    if (v.written && (restored.dryRun || v.fault == RestoredValue::Fault::kNone))
      now = v.wanted;
    else if (v.fault == RestoredValue::Fault::kReadsBackOther)
      now = v.back;
  }
  return DiffSnapshots(request, before, after);
}

// With page Times, label Start and unit min this gives Times: Start (min): "5" -> "6". The quotes
// are already part of the texts; a row without a page or unit drops that part with its
// punctuation.
std::string DiffLine(const DiffRow& row) {
  return (row.page.empty() ? "" : row.page + ": ") + row.label +
         (row.unit.empty() ? "" : " (" + row.unit + ")") + ": " + row.a + " -> " + row.b;
}

}  // namespace kz3

// The script's expectations: of the sheet's controls, the node's bytes, the message boxes shown
// and the failed calls; and, at the end, whatever failed or was shown that no line expected.
#include <algorithm>
#include <array>

#include "common/TextForms.h"
#include "host/script/ScriptRunner.h"
#include "link/LinkStatus.h"
#include "node/SimulatedNode.h"

namespace kz3 {
namespace {

using Kind = ScriptCommand::Kind;

}  // namespace

// Each case words the expectation, returns on a match and otherwise words what was found. Every
// test checks control first, so a missing control falls through to the end of the switch.
bool ScriptRunner::ExpectControl(const ScriptCommand& c) {
  if (!NeedSheet(c)) return false;
  const std::string id = std::to_string(c.number);
  const Window* control = driver_->Control(c.number);
  std::string expected, found;
  switch (c.kind) {
    case Kind::kExpectText:
      expected = id + " to show " + ScriptString(c.text);
      if (control && control->text == c.text) return true;
      found = control ? ScriptString(control->text) : "";
      break;
    case Kind::kExpectChecked:
      expected = id + (c.flag ? " checked" : " not checked");
      if (control && control->checked == c.flag) return true;
      found = control && control->checked ? "it checked" : "it not checked";
      break;
    case Kind::kExpectEnabled:
      expected = id + (c.flag ? " enabled" : " disabled");
      if (control && control->enabled == c.flag) return true;
      found = control && control->enabled ? "it enabled" : "it disabled";
      break;
    // Stands for kExpectVisible; whatever other kind were sent here would be judged by visibility.
    default:
      expected = id + (c.flag ? " visible" : " hidden");
      if (control && control->visible == c.flag) return true;
      found = control && control->visible ? "it visible" : "it hidden";
      break;
  }
  // For a missing control, found holds a word that means nothing and is not used. The message
  // names the front tab instead, because a control may well exist on another one.
  if (control == nullptr) {
    const int front = driver_->FrontTab();
    return FailBadReference(
        c, "expected " + expected + ", found no control " + id + " on tab " +
               ScriptString(driver_->TabCaptions()[static_cast<std::size_t>(front)]));
  }
  return Fail(c, "expected " + expected + ", found " + found);
}

bool ScriptRunner::ExpectNode(const ScriptCommand& c) {
  // Read through the link as it stands, not through the site: injected failures are for the
  // plug-in, and on a network link the node is only known by what it answers.
  const std::string expected =
      "expected node " + ScriptValueRef(c.number, c.offset) + " " + HexBytes(c.bytes);
  std::array<std::uint8_t, 2 * link::kRegistersPerValue> buffer{};
  std::size_t filled = 0;
  const std::int32_t status = site_.Link().ReadValue(c.number, buffer, filled);
  // Both statuses mean that the index names no value, so the fault lies in the script's reference.
  // The read is therefore not kept among the failed calls.
  if (status == SimulatedNode::kUnknownValue || status == link::kIllegalAddress)
    return FailBadReference(c,
                            expected + ", found no value with index " + std::to_string(c.number));
  if (status != 0) {
    // Kept with the plug-in's failed calls: a lost link shows here too.
    if (failedCalls_.size() < kMaxFailedCalls)
      failedCalls_.push_back({"ReadValue", c.number, status});
    return Fail(c, expected + ", found status " + link::StatusText(status));
  }
  // Must come before held is made, or the span would reach past the bytes that were read: offset 6
  // with 4 bytes needs 10, so a value of 8 bytes fails here.
  const std::size_t end = static_cast<std::size_t>(c.offset) + c.bytes.size();
  if (end > filled)
    return Fail(c, expected + ", found value " + std::to_string(c.number) + " has " +
                       std::to_string(filled) + " bytes");
  const std::span<const std::uint8_t> held(buffer.data() + c.offset, c.bytes.size());
  if (std::equal(held.begin(), held.end(), c.bytes.begin())) return true;
  return Fail(c, expected + ", found " + HexBytes(held));
}

bool ScriptRunner::ExpectMessage(const ScriptCommand& c) {
  if (c.kind == Kind::kExpectNoMessage) {
    if (messages_.empty()) return true;
    const std::string found = ScriptString(messages_.front().shown.text);
    const std::size_t more = messages_.size() - 1;
    // All the boxes go, not just the one named, so JudgeUnexpected does not report them a second
    // time.
    messages_.clear();
    return Fail(c, "expected no message, found message " + found +
                       (more ? " and " + std::to_string(more) + " more" : ""));
  }
  if (messages_.empty())
    return Fail(c, "expected message " + ScriptString(c.text) + ", found none");
  const ShownMessage shown = messages_.front().shown;
  // The box is used up even when its text differs, so the next expectation is held against the
  // next box and one wrong text does not shift the others.
  messages_.pop_front();
  if (shown.text == c.text) return true;
  return Fail(c, "expected message " + ScriptString(c.text) + ", found message " +
                     ScriptString(shown.text));
}

// Removes only the first match, so a value whose calls failed twice needs two such lines;
// JudgeUnexpected reports the one left over. Failed reads of the node's name are passed over,
// since they concern no value.
bool ScriptRunner::ExpectFailure(const ScriptCommand& c) {
  const auto it = std::find_if(refusals_.begin(), refusals_.end(), [&](const PendingCall& p) {
    return p.call.index == c.number && p.call.call != SiteCallName(SiteCall::Kind::kReadNodeName);
  });
  if (it == refusals_.end())
    return Fail(c, "expected a failed call on value " + std::to_string(c.number) + ", found none");
  refusals_.erase(it);
  return true;
}

// Makes one report of everything left over: the earliest item in full and the others as a count.
// Two calls and one message left give "(and 2 more)". The lists are emptied afterwards, so a
// second call finds nothing to report.
void ScriptRunner::JudgeUnexpected() {
  const std::size_t left = refusals_.size() + droppedRefusals_ + messages_.size();
  if (left == 0) return;
  const std::string more = left > 1 ? " (and " + std::to_string(left - 1) + " more)" : "";
  // Calls and messages wait in separate lists; order is what tells which of the two fronts came
  // first.
  const bool callFirst = !refusals_.empty() &&
                         (messages_.empty() || refusals_.front().order < messages_.front().order);
  if (callFirst) {
    Report(refusals_.front().line,
           "expected no failed call, found " + CallText(refusals_.front().call) + more, 1);
  } else if (!messages_.empty()) {
    Report(
        messages_.front().line,
        "expected no message, found message " + ScriptString(messages_.front().shown.text) + more,
        1);
  } else {
    // Here only refusals that were counted but not kept remain. There is no call to name and no
    // line of its own to give, so the current line stands in.
    Report(line_, "expected no failed call, found " + std::to_string(left) + " more", 1);
  }
  refusals_.clear();
  droppedRefusals_ = 0;
  messages_.clear();
}

}  // namespace kz3

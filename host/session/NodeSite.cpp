/*
 * Stands between the control and the node link. Each read or write passes the same stages:
 * argument check, failure rules, the link, then a report to the observer with the final status.
 * The rules are shared state that calls use up: failures count down their times, successes count
 * down their after. One reference count serves all the interfaces, and reaching 0 deletes nothing.
 */
#include "host/session/NodeSite.h"

#include <algorithm>

namespace kz3 {

HRESULT NodeSite::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // An interface held back by the offer ends in E_NOINTERFACE like an unknown one. Each cast picks
  // the base the caller will call through, and IUnknown gets the same pointer as IOleClientSite,
  // so the site keeps one COM identity.
  const bool reader = offer_ == SiteOffer::kBoth || offer_ == SiteOffer::kReader;
  const bool writer = offer_ == SiteOffer::kBoth || offer_ == SiteOffer::kWriter;
  if (iid == IID_IUnknown || iid == IID_IOleClientSite)
    *object = static_cast<IOleClientSite*>(this);
  else if (iid == IID_INodeValueReader && reader)
    *object = static_cast<INodeValueReader*>(this);
  else if (iid == IID_INodeValueWriter && writer)
    *object = static_cast<INodeValueWriter*>(this);
  if (*object == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG NodeSite::AddRef() {
  return static_cast<ULONG>(++references_);
}

ULONG NodeSite::Release() {
  // The host owns the site; a control giving back more than it took must not wrap the count.
  if (references_ > 0) --references_;
  return static_cast<ULONG>(references_);
}

// An empty index stands for the name call. It never equals a number, so a rule for value 0 does
// not catch a name read, while kAny catches both.
bool NodeSite::Matches(const FailureRule& rule, FailureRule::Operation operation,
                       std::optional<int> index) const {
  if (rule.operation != operation) return false;
  switch (rule.target) {
    case FailureRule::Target::kAny:
      return true;
    case FailureRule::Target::kName:
      return !index.has_value();
    case FailureRule::Target::kValue:
      return index == rule.index;
  }
  return false;
}

bool NodeSite::InjectFailure(FailureRule::Operation operation, std::optional<int> index) {
  // The first matching rule in the order of adding takes the failure, and later ones keep their
  // counts.
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (!Matches(*it, operation, index) || it->after > 0) continue;
    // With times 2, the first call leaves 1, the second brings it to 0 and removes the rule, and
    // the third gets past it. Without times the rule stays until Heal. The erase invalidates the
    // iterator, so the loop must not go on after it.
    if (it->times && --*it->times <= 0) rules_.erase(it);
    return true;
  }
  return false;
}

// With after 3, three successful writes bring a write rule to 0 and the fourth write fails. Calls
// that the node itself refuses do not count.
void NodeSite::CountSuccess(FailureRule::Operation operation, std::optional<int> index) {
  for (FailureRule& rule : rules_)
    if (rule.after > 0 && Matches(rule, operation, index)) --rule.after;
}

void NodeSite::Report(const SiteCall& call) {
  // The observer is optional, and calling an empty std::function would throw.
  if (observer_) observer_(call);
}

LONG NodeSite::ReadValue(LONG index, BYTE* buffer, LONG capacity) {
  SiteCall call{SiteCall::Kind::kReadValue, index, capacity, 0, {}};
  // Checked before the rules, so a bad call uses up no injected failure, and before the cast
  // below, which would turn a negative capacity into a huge size.
  if (buffer == nullptr || capacity <= 0) {
    call.status = E_INVALIDARG;
  } else if (InjectFailure(FailureRule::Operation::kRead, index)) {
    call.status = kInjectedFailure;
  } else {
    std::size_t filled = 0;
    call.status = link_.ReadValue(index, {buffer, static_cast<std::size_t>(capacity)}, filled);
    if (call.status == 0) {
      call.bytes.assign(buffer, buffer + filled);
      CountSuccess(FailureRule::Operation::kRead, index);
    }
  }
  Report(call);
  return call.status;
}

LONG NodeSite::ReadNodeName(BYTE* buffer, LONG capacity) {
  SiteCall call{SiteCall::Kind::kReadNodeName, -1, capacity, 0, {}};
  if (buffer == nullptr || capacity <= 0) {
    call.status = E_INVALIDARG;
  } else if (InjectFailure(FailureRule::Operation::kRead, std::nullopt)) {
    call.status = kInjectedFailure;
  } else {
    call.status = link_.ReadName({buffer, static_cast<std::size_t>(capacity)});
    if (call.status == 0) {
      // The name through its terminating zero; the rest of the buffer is only padding.
      BYTE* end = buffer + capacity;
      // With a capacity of 8, a two-letter name is recorded as 3 bytes; a name that fills the
      // buffer without a zero is recorded as all 8.
      BYTE* zero = std::find(buffer, end, BYTE{0});
      call.bytes.assign(buffer, zero == end ? end : zero + 1);
      CountSuccess(FailureRule::Operation::kRead, std::nullopt);
    }
  }
  Report(call);
  return call.status;
}

LONG NodeSite::WriteValue(LONG index, const BYTE* bytes, LONG length) {
  SiteCall call{SiteCall::Kind::kWriteValue, index, length, 0, {}};
  if (bytes == nullptr || length <= 0) {
    call.status = E_INVALIDARG;
  } else {
    // Copied before the rules are asked, so the observer sees what the control tried to write even
    // when the write is made to fail.
    call.bytes.assign(bytes, bytes + length);
    if (InjectFailure(FailureRule::Operation::kWrite, index)) {
      call.status = kInjectedFailure;
    } else {
      call.status = link_.WriteValue(index, call.bytes);
      if (call.status == 0) CountSuccess(FailureRule::Operation::kWrite, index);
    }
  }
  Report(call);
  return call.status;
}

const char* SiteCallName(SiteCall::Kind kind) {
  switch (kind) {
    case SiteCall::Kind::kReadValue:
      return "ReadValue";
    case SiteCall::Kind::kReadNodeName:
      return "ReadNodeName";
    case SiteCall::Kind::kWriteValue:
      return "WriteValue";
  }
  return "ReadValue";
}

}  // namespace kz3

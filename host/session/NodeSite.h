// The client site the host gives the control: it offers INodeValueReader and INodeValueWriter
// over a node link, fails calls on request (scripts test the pages' failure paths with it) and
// reports every call to an observer (the trace).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/session/NodeLink.h"
#include "ole/OleControl.h"
#include "plugin/access/NodeValueAccess.h"

namespace kz3 {

// One call of the plug-in on the site, as it returned.
struct SiteCall {
  enum class Kind { kReadValue, kReadNodeName, kWriteValue };
  Kind kind = Kind::kReadValue;
  int index = -1;  // -1 for ReadNodeName
  int size = 0;    // capacity (reads) or length (writes)
  std::int32_t status = 0;
  std::vector<std::uint8_t> bytes;  // returned (reads) or received (writes)
};

// "ReadValue", "ReadNodeName", "WriteValue": a call by its interface method's name.
const char* SiteCallName(SiteCall::Kind kind);

// Which interfaces the site answers to.
enum class SiteOffer { kBoth, kReader, kWriter, kNone };

// "The next N reads of value V fail", "every write fails once 3 more writes have succeeded"...
struct FailureRule {
  enum class Operation { kRead, kWrite };
  enum class Target { kValue, kName, kAny };  // kName: reads only; kAny: every such call
  Operation operation = Operation::kRead;
  Target target = Target::kAny;
  int index = 0;                      // kValue
  std::optional<std::int64_t> times;  // nullopt: all of them
  std::int64_t after = 0;             // successful matching calls to let through first
};

class NodeSite final : public IOleClientSite, public INodeValueReader, public INodeValueWriter {
 public:
  // What an injected failure returns.
  static constexpr std::int32_t kInjectedFailure = -1;

  explicit NodeSite(NodeLink& link) : link_(link) {}
  NodeSite(const NodeSite&) = delete;
  NodeSite& operator=(const NodeSite&) = delete;

  NodeLink& Link() { return link_; }
  void SetOffer(SiteOffer offer) { offer_ = offer; }
  SiteOffer Offer() const { return offer_; }
  void AddFailure(const FailureRule& rule) { rules_.push_back(rule); }
  void Heal() { rules_.clear(); }
  void SetObserver(std::function<void(const SiteCall&)> observer) {
    observer_ = std::move(observer);
  }
  const std::function<void(const SiteCall&)>& Observer() const { return observer_; }
  // References held on the site and its interfaces together; 0 once the control let go.
  int References() const { return references_; }

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  LONG ReadValue(LONG index, BYTE* buffer, LONG capacity) override;
  LONG ReadNodeName(BYTE* buffer, LONG capacity) override;
  LONG WriteValue(LONG index, const BYTE* bytes, LONG length) override;

 private:
  // Slots the plug-in never calls.
  LONG Reserved3() override { return E_NOTIMPL; }
  LONG Reserved4() override { return E_NOTIMPL; }
  LONG Reserved5() override { return E_NOTIMPL; }
  LONG Reserved6() override { return E_NOTIMPL; }
  LONG Reserved7() override { return E_NOTIMPL; }
  LONG Reserved8() override { return E_NOTIMPL; }

  bool Matches(const FailureRule& rule, FailureRule::Operation operation,
               std::optional<int> index) const;
  // True when a rule fails this call now; it then counts the failure against that rule.
  bool InjectFailure(FailureRule::Operation operation, std::optional<int> index);
  // A call that went through counts towards every matching rule still waiting ("after K").
  void CountSuccess(FailureRule::Operation operation, std::optional<int> index);
  void Report(const SiteCall& call);

  NodeLink& link_;
  SiteOffer offer_ = SiteOffer::kBoth;
  std::vector<FailureRule> rules_;
  std::function<void(const SiteCall&)> observer_;
  int references_ = 0;
};

}  // namespace kz3

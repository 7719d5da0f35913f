/*
 * Collects a tab's fields and records the calls a node site reports while a CallWatch is alive.
 * Watches nest by passing each call on to the observer they replaced, so they must end in reverse
 * order of creation.
 */
#include "host/sheet/SheetWatch.h"

namespace kz3 {

std::vector<SheetField> TabFields(SheetDriver& driver, int tab) {
  std::vector<SheetField> fields;
  const CPropertyPage* page = driver.Sheet().GetPage(tab);
  if (page != nullptr && page->m_hWnd != nullptr)
    CollectFields(page->Caption(), *page->m_hWnd, fields);
  return fields;
}

CallWatch::CallWatch(NodeSite& site) : site_(site), previous_(site.Observer()) {
  site_.SetObserver([this](const SiteCall& call) {
    if (call.kind == SiteCall::Kind::kWriteValue) {
      writes.Note(call.index, call.status == 0);
      if (call.status == 0) ++acknowledged;
    }
    if (call.status != 0) {
      const FailedCall failedCall{SiteCallName(call.kind), call.index, call.status};
      if (failed.size() < kMaxFailed) failed.push_back(failedCall);
      if (failure_.empty()) failure_ = CallText(failedCall);
    }
    if (previous_) previous_(call);
  });
}

CallWatch::~CallWatch() {
  site_.SetObserver(previous_);
}

// The first failed call since the last Take wins over the first message. Both are cleared so the
// next step starts afresh, while writes, acknowledged and failed keep accumulating.
std::string CallWatch::Take(std::vector<ShownMessage>& messages) {
  std::string what = std::move(failure_);
  failure_.clear();
  if (what.empty() && !messages.empty()) what = "message \"" + messages.front().text + "\"";
  messages.clear();
  return what;
}

}  // namespace kz3

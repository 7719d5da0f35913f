/*
 * Stands in for a screen: dialogs go to a handler and message boxes are stored and answered at
 * once. It is also the fallback when no other backend is set, and the observer list kept here is
 * separate from the backend in use.
 */
#include "headless/HeadlessBackend.h"

#include <map>
#include <utility>

#include "ui/WinApi.h"

HeadlessBackend& HeadlessBackend::Instance() {
  static HeadlessBackend backend;
  return backend;
}

void HeadlessBackend::RunModal(Window& dialog) {
  if (modalHandler_) modalHandler_(dialog);
}

int HeadlessBackend::MessageBox(Window*, const ShownMessage& message) {
  messages_.push_back(message);
  // The low four bits hold the button set; masking keeps icon flags from hiding MB_YESNO.
  switch (message.type & 0x0F) {
    case MB_YESNO:
      return IDYES;
    default:
      return IDOK;
  }
}

std::vector<ShownMessage> HeadlessBackend::TakeMessages() { return std::exchange(messages_, {}); }

// ---- the current backend and message observers

namespace {
Backend* g_backend = nullptr;
std::map<int, MessageObserver>& Observers() {
  static std::map<int, MessageObserver> observers;
  return observers;
}
int g_nextObserver = 1;
}  // namespace

Backend& CurrentBackend() { return g_backend ? *g_backend : HeadlessBackend::Instance(); }
// The backend is not owned and must outlive its use; null brings the headless one back.
void SetBackend(Backend* backend) { g_backend = backend; }

int AddMessageObserver(MessageObserver observer) {
  // Handles count up from 1 and are not reused, so a stale handle cannot remove a later observer.
  Observers()[g_nextObserver] = std::move(observer);
  return g_nextObserver++;
}
void RemoveMessageObserver(int handle) { Observers().erase(handle); }
void NotifyMessageShown(const ShownMessage& message) {
  for (auto& [handle, observer] : Observers()) observer(message);
}

/*
 * Plays typing, clicks and tab changes into the platform's own window state. Typing and clicking
 * first pass through Reachable and a check of the control's kind, so a refused one returns before
 * anything has changed. An accepted action updates the state or calls the owner's handler, then
 * has the message loop deliver the timers that are due.
 */
#include "ui/Input.h"

#include <string>

#include "ui/Afx.h"
#include "ui/MessageLoop.h"

const char* Describe(InputResult result) {
  switch (result) {
    case InputResult::Ok:
      return "ok";
    case InputResult::NoControl:
      return "no such control";
    case InputResult::Hidden:
      return "the control is hidden";
    case InputResult::Disabled:
      return "the control is disabled";
    case InputResult::ReadOnly:
      return "the edit is read-only";
    case InputResult::NotEditable:
      return "the control is not an edit";
    case InputResult::NotClickable:
      return "the control is not a button";
  }
  return "?";
}

namespace {
// The order decides the answer: a control both hidden and disabled reports Hidden. The flags read
// are the control's own, not its parent's.
InputResult Reachable(const Window* control) {
  if (control == nullptr) return InputResult::NoControl;
  if (!control->visible) return InputResult::Hidden;
  if (!control->enabled) return InputResult::Disabled;
  return InputResult::Ok;
}
}  // namespace

InputResult UserType(Window* control, std::string_view text) {
  if (InputResult r = Reachable(control); r != InputResult::Ok) return r;
  if (control->kind != ControlKind::Edit) return InputResult::NotEditable;
  if (control->ReadOnly()) return InputResult::ReadOnly;
  ::SetWindowTextA(control, std::string(text).c_str());
  MessageLoop::Instance().RunUntilIdle();
  return InputResult::Ok;
}

InputResult UserClick(Window* control) {
  if (InputResult r = Reachable(control); r != InputResult::Ok) return r;
  if (control->kind != ControlKind::PushButton && control->kind != ControlKind::RadioButton)
    return InputResult::NotClickable;
  // Automatic radio buttons with the group style check themselves and uncheck nothing else.
  if (control->kind == ControlKind::RadioButton) ::SendMessageA(control, BM_SETCHECK, BST_CHECKED, 0);
  // With no framework object behind the parent no handler runs, yet the click still counts as Ok
  // and a radio button stays checked.
  if (CWnd* owner = CWnd::FromHandle(control->parent)) {
    // Keeps timers out while the click handler runs. The scope must close before RunUntilIdle
    // below, which returns at once while a handler is active.
    MessageLoop::HandlerScope scope;
    owner->DispatchClick(control->id);
  }
  MessageLoop::Instance().RunUntilIdle();
  return InputResult::Ok;
}

bool UserSelectTab(Window& sheet, int index) {
  // The cast gives null both for a window without an object and for one that is not a property
  // sheet.
  auto* frame = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(&sheet));
  if (frame == nullptr || !frame->SetActivePage(index)) return false;
  MessageLoop::Instance().RunUntilIdle();
  return true;
}

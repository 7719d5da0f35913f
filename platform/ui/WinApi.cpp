/*
 * Implements the window calls by reading and changing the fields of Window directly. Setters
 * compare first and tell the backend only about a real change, so repeating a value causes no
 * redraw request. Timers, message boxes and sleeping are passed on to the message loop, the
 * backend and the clock. Window calls given a null handle return zero, FALSE or null instead of
 * touching it.
 */
#include "ui/WinApi.h"

#include <algorithm>
#include <cstring>

#include "clock/Clock.h"
#include "ui/Backend.h"
#include "ui/MessageLoop.h"

// Looks at direct children, not deeper. Dialogs are skipped, so a nested page whose id equals a
// control's is not returned in its place.
Window* Window::Child(int controlId) const {
  for (const auto& c : children)
    if (c->id == controlId && c->kind != ControlKind::Dialog) return c.get();
  return nullptr;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (window == nullptr) return FALSE;
  std::string value = text ? text : "";
  if (window->text != value) {
    window->text = std::move(value);
    CurrentBackend().Changed(*window);
  }
  return TRUE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int capacity) {
  if (window == nullptr || buffer == nullptr || capacity <= 0) return 0;
  // One place is kept for the terminator: "12.50" with capacity 5 gives min(5, 4) = 4, so the
  // buffer gets "12.5" and a zero.
  const int n = std::min(static_cast<int>(window->text.size()), capacity - 1);
  std::memcpy(buffer, window->text.data(), static_cast<std::size_t>(n));
  buffer[n] = '\0';
  return n;
}

int GetWindowTextLengthA(HWND window) {
  return window ? static_cast<int>(window->text.size()) : 0;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (window == nullptr) return 0;
  switch (message) {
    case BM_GETCHECK:
      return window->checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK: {
      // A wParam other than BST_CHECKED unchecks the control.
      const bool checked = wParam == BST_CHECKED;
      if (window->checked != checked) {
        window->checked = checked;
        CurrentBackend().Changed(*window);
      }
      return 0;
    }
    default:
      return 0;
  }
}

BOOL EnableWindow(HWND window, BOOL enable) {
  if (window == nullptr) return FALSE;
  // Taken before the change below, since the result describes the earlier state.
  const bool wasDisabled = !window->enabled;
  if (window->enabled != (enable != FALSE)) {
    window->enabled = enable != FALSE;
    CurrentBackend().Changed(*window);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) { return window && window->enabled ? TRUE : FALSE; }

BOOL ShowWindow(HWND window, int command) {
  if (window == nullptr) return FALSE;
  const bool wasVisible = window->visible;
  const bool visible = command != SW_HIDE;
  if (window->visible != visible) {
    window->visible = visible;
    CurrentBackend().Changed(*window);
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) { return window && window->visible ? TRUE : FALSE; }

HWND GetDlgItem(HWND dialog, int id) { return dialog ? dialog->Child(id) : nullptr; }

HWND GetParent(HWND window) { return window ? window->parent : nullptr; }

// The callback is ignored; ticks reach the window's framework object through MessageLoop::Deliver.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC) {
  if (window == nullptr) return 0;
  MessageLoop::Instance().SetTimer(window, id, elapseMs);
  return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  return MessageLoop::Instance().KillTimer(window, id) ? TRUE : FALSE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  ShownMessage message{text ? text : "", caption ? caption : "Error", type};
  // Runs before the backend is asked, so the message is reported before an answer exists.
  NotifyMessageShown(message);
  return CurrentBackend().MessageBox(owner, message);
}

void Sleep(DWORD ms) { Clock::Instance().Sleep(ms); }

#pragma once
// A backend shows the platform's windows and feeds user input back in (see ui/Input.h). The
// headless backend, the default, shows nothing; the Qt front end shows real windows.
#include <functional>
#include <string>
#include <vector>

#include "com/Types.h"
#include "ui/Window.h"

struct ShownMessage {
  std::string text;
  std::string caption;
  UINT type = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // A top-level window (sheet, dialog) or a property page's window now exists.
  virtual void Created(Window&) {}
  // Text, visibility, enabling or check state of a window changed.
  virtual void Changed(Window&) {}
  // The window and its children are about to go.
  virtual void Destroyed(Window&) {}
  // The sheet brought page index to the front.
  virtual void PageShown(Window& /*sheet*/, int /*index*/) {}
  // Runs a modal dialog or sheet until it has ended (CDialog/CPropertySheet::EndDialog).
  virtual void RunModal(Window& dialog) = 0;
  // Shows a modal message box and returns the button pressed.
  virtual int MessageBox(Window* owner, const ShownMessage& message) = 0;
};

Backend& CurrentBackend();
// Installs a backend (nullptr: back to the headless one). The caller keeps ownership.
void SetBackend(Backend* backend);

// Observers of every message box shown (traces, tests), whatever the backend.
using MessageObserver = std::function<void(const ShownMessage&)>;
int AddMessageObserver(MessageObserver observer);
void RemoveMessageObserver(int handle);
void NotifyMessageShown(const ShownMessage& message);

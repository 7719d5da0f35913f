#pragma once
// The state of every window and control, kept by the platform itself. A backend shows this state
// and feeds user input back in; page code never knows which backend runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CWnd;

enum class ControlKind {
  Dialog,         // a dialog or a property page
  PropertySheet,  // the sheet frame with its tabs
  PushButton,
  RadioButton,  // automatic, with the group style: a click checks it and unchecks nothing else
  Edit,
  Static,
  GroupBox,
  Icon,
};

// Style bits of a control, as a dialog template gives them.
namespace ControlStyle {
constexpr unsigned kNone = 0;
constexpr unsigned kHidden = 1u << 0;
constexpr unsigned kDisabled = 1u << 1;
constexpr unsigned kReadOnly = 1u << 2;
constexpr unsigned kNoBorder = 1u << 3;
constexpr unsigned kAutoHScroll = 1u << 4;
constexpr unsigned kDefault = 1u << 5;  // the default push button
constexpr unsigned kCenter = 1u << 6;
constexpr unsigned kRight = 1u << 7;
}  // namespace ControlStyle

// A rectangle in dialog units, relative to the parent's client area.
struct DialogRect {
  int x = 0, y = 0, cx = 0, cy = 0;
};

struct Window {
  ControlKind kind = ControlKind::Dialog;
  int id = 0;  // control ID; -1 for labels and group boxes without one
  std::string text;
  unsigned style = ControlStyle::kNone;
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  DialogRect rect;
  int resource = 0;        // dialog template of a dialog, icon of an icon control
  std::string fontName;    // dialogs: the dialog font
  int fontPointSize = 0;
  Window* parent = nullptr;
  std::vector<std::unique_ptr<Window>> children;
  CWnd* object = nullptr;  // the framework object that owns this window, if any

  bool ReadOnly() const { return (style & ControlStyle::kReadOnly) != 0; }
  Window* Child(int controlId) const;
};
using HWND = Window*;

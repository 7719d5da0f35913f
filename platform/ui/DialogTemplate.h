#pragma once
// Dialog templates: every control with its ID, kind, text, position in dialog units and style.
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/Window.h"

constexpr int IDC_STATIC = -1;

struct ControlTemplate {
  ControlKind kind;
  int id;
  std::string text;
  DialogRect rect;
  unsigned style = ControlStyle::kNone;
  int resource = 0;  // icon resource of an icon control
};

struct DialogTemplate {
  int id;
  int cx, cy;  // dialog units
  std::string caption;
  std::vector<ControlTemplate> controls;
  std::string fontName = "MS Sans Serif";
  int fontPointSize = 8;
};

// Declarative helpers, so a template reads as a list of controls.
namespace dlg {
inline ControlTemplate PushButton(int id, std::string text, DialogRect r,
                                  unsigned style = ControlStyle::kNone) {
  return {ControlKind::PushButton, id, std::move(text), r, style};
}
inline ControlTemplate Radio(int id, std::string text, DialogRect r,
                             unsigned style = ControlStyle::kNone) {
  return {ControlKind::RadioButton, id, std::move(text), r, style};
}
inline ControlTemplate Edit(int id, DialogRect r, unsigned style = ControlStyle::kNone) {
  return {ControlKind::Edit, id, "", r, style | ControlStyle::kAutoHScroll};
}
inline ControlTemplate ReadOnlyEdit(int id, DialogRect r, unsigned style = ControlStyle::kNone) {
  return Edit(id, r, style | ControlStyle::kReadOnly);
}
inline ControlTemplate Label(std::string text, DialogRect r, unsigned style = ControlStyle::kNone) {
  return {ControlKind::Static, IDC_STATIC, std::move(text), r, style};
}
inline ControlTemplate Group(std::string text, DialogRect r, unsigned style = ControlStyle::kNone) {
  return {ControlKind::GroupBox, IDC_STATIC, std::move(text), r, style};
}
inline ControlTemplate IconControl(int resource, DialogRect r) {
  return {ControlKind::Icon, IDC_STATIC, "", r, ControlStyle::kNone, resource};
}
}  // namespace dlg

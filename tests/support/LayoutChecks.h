#pragma once
// Checks of a page's controls as its template lays them out, shared by the page tests.
#include <span>
#include <string>

#include "ui/DialogTemplate.h"
#include "ui/Window.h"

// A control of the page: what it is, what it says (not checked for edits), whether it is
// read-only, and the caption of the group box holding it whole ("" for none). Every one is visible.
struct ExpectedControl {
  int id;
  ControlKind kind;
  const char* text;
  const char* group;
  bool readOnly = false;
};
void ExpectControlsInGroups(const Window& page, std::span<const ExpectedControl> controls);

// The caption of the group box on page that holds control whole; "" when none does.
std::string GroupOf(const Window& page, const Window& control);

// Every control within the dialog; no two overlap, and a group box holds a control whole or not.
void ExpectTidyLayout(const DialogTemplate& dialog);

#pragma once
// What a user can do to the windows, whichever backend shows them. Each action runs the handlers
// it causes and then lets the loop deliver what is due, so both backends behave alike.
#include <string_view>

#include "ui/Window.h"

enum class InputResult { Ok, NoControl, Hidden, Disabled, ReadOnly, NotEditable, NotClickable };
const char* Describe(InputResult result);

// A user can type only into a visible, enabled, non-read-only edit...
InputResult UserType(Window* control, std::string_view text);
// ...and click only a visible, enabled button.
InputResult UserClick(Window* control);
// Brings a tab to the front (creating its page the first time).
bool UserSelectTab(Window& sheet, int index);

// The sheet's fields by the words on their pages: what snapshot diff compares and trend samples,
// named the same way everywhere.
#pragma once

#include <string>
#include <vector>

#include "ui/Window.h"

namespace kz3 {

// One thing a page shows: an edit's text, or which radio button of a run of them is checked.
struct SheetField {
  std::string page;
  std::string label;
  std::string text;
  bool visible = false;
  bool radio = false;
  bool readOnly = false;  // an edit the user cannot type into: a live value
  std::string unit;       // the static text right after an edit ("°C"), when there is one
};

// The fields of a page, in order. A field's label is the group box it comes after, joined with
// the static text nearest before it inside that group; a static text right after another field
// is that field's unit, not a label. Fields a label names together are numbered in page order
// ("Heating #3"). A run of radio buttons is one field: the texts of the checked ones.
void CollectFields(const std::string& caption, const Window& page, std::vector<SheetField>& fields);

}  // namespace kz3

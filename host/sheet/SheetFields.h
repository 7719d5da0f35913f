// The sheet's fields by the words on their pages: what snapshot diff compares and trend samples,
// named the same way everywhere.
#pragma once

#include <string>
#include <utility>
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
  int id = 0;             // the edit's control ID; a radio run's first button's
  // A run of radio buttons: each button's ID and text, for picking one by its words.
  std::vector<std::pair<int, std::string>> choices = {};
};

// The fields of a page, in order, each labelled from where its texts stand in the dialog:
//  - a cell of a table by its row and column ("Saturday: Stop 2", "Heating: Occupied"): the row
//    label is the text left of it on its row, the column header the text above it, aligned;
//  - else by its group box and the text left of it or above it ("Current time in NODE: Seconds");
//  - else by its group box and the text before it in the page.
// A static text right after an edit on its row is that edit's unit, not a label. A label is
// unique on its page and the same whatever the node shows. A run of radio buttons is one field:
// the texts of the checked ones.
void CollectFields(const std::string& caption, const Window& page, std::vector<SheetField>& fields);

// "PAGE: LABEL", the name snapshot diff prints and trend --field takes.
std::string FieldName(const SheetField& field);

}  // namespace kz3

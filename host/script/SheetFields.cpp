/*
 * Walks a page's controls once, carrying the current group, label and previous control along, then
 * goes over the new fields again to number repeated labels.
 */
#include "host/script/SheetFields.h"

#include <map>

namespace kz3 {

void CollectFields(const std::string& caption, const Window& page,
                   std::vector<SheetField>& fields) {
  // Fields are appended, so the later passes start here and leave the fields of earlier pages
  // alone.
  const std::size_t first = fields.size();
  std::string group, label;
  const Window* previous = nullptr;
  for (const auto& child : page.children) {
    const Window& c = *child;
    if (c.kind == ControlKind::GroupBox) {
      group = c.text;
      // A label from the group before must not name fields in this one.
      label.clear();
    } else if (c.kind == ControlKind::Static) {
      const bool unit = previous != nullptr && previous->kind == ControlKind::Edit;
      if (unit) fields.back().unit = c.text;
      if (!unit && !c.text.empty()) label = c.text;
    } else if (c.kind == ControlKind::Edit) {
      fields.push_back({caption, "", c.text, c.visible, false, c.ReadOnly(), ""});
    } else if (c.kind == ControlKind::RadioButton) {
      // Any other control in between, even a static text, ends the run and makes the next radio
      // button start a new field.
      const bool continues = previous != nullptr && previous->kind == ControlKind::RadioButton;
      if (!continues) fields.push_back({caption, "", "", false, true, false, ""});
      SheetField& field = fields.back();
      field.visible = field.visible || c.visible;
      if (c.checked)
        field.text += (field.text.empty() ? "" : ", ") + (c.text.empty() ? "checked" : c.text);
    } else {
      previous = &c;
      continue;
    }
    if (c.kind == ControlKind::Edit || c.kind == ControlKind::RadioButton) {
      std::string& name = fields.back().label;
      // Group "Heating" and label "Day" give "Heating / Day". The label stays in force after a
      // field, which is how several fields come to share one.
      name = group.empty() ? label : label.empty() ? group : group + " / " + label;
    }
    previous = &c;
  }
  // Fields a label names together (a row of a table: "Heating" for three columns) are told
  // apart by their place in the row: "Heating #3".
  std::map<std::string, int> count, seen;
  // Filled in only now, since a later button of the run could still have been the checked one.
  for (std::size_t i = first; i < fields.size(); ++i)
    if (fields[i].radio && fields[i].text.empty()) fields[i].text = "(none checked)";
  for (std::size_t i = first; i < fields.size(); ++i) ++count[fields[i].label];
  for (std::size_t i = first; i < fields.size(); ++i)
    if (count[fields[i].label] > 1)
      fields[i].label += " #" + std::to_string(++seen[fields[i].label]);
}

}  // namespace kz3

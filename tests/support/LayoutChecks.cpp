/*
 * Compares rectangles to check where controls sit, both on a live page and in a dialog template.
 * Mismatches are reported through gtest expectations, so one run can list several.
 */
#include "support/LayoutChecks.h"

#include <gtest/gtest.h>

namespace {
// Strict comparisons let edges touch: x 0 with cx 10 beside x 10 gives 10 < 10, so no overlap.
bool Overlap(DialogRect a, DialogRect b) {
  return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}
bool Inside(DialogRect a, DialogRect outer) {
  return a.x >= outer.x && a.y >= outer.y && a.x + a.cx <= outer.x + outer.cx &&
         a.y + a.cy <= outer.y + outer.cy;
}
}  // namespace

std::string GroupOf(const Window& page, const Window& control) {
  // The first match in child order wins, which decides the caption when boxes are nested.
  for (const auto& g : page.children)
    if (g->kind == ControlKind::GroupBox && Inside(control.rect, g->rect)) return g->text;
  return "";
}

void ExpectControlsInGroups(const Window& page, std::span<const ExpectedControl> controls) {
  for (const ExpectedControl& e : controls) {
    const Window* c = page.Child(e.id);
    // Ends the whole function, because c is dereferenced below; later entries then go unchecked.
    ASSERT_NE(c, nullptr) << e.id;
    EXPECT_EQ(c->kind, e.kind) << e.id;
    if (e.kind != ControlKind::Edit) {
      EXPECT_EQ(c->text, e.text) << e.id;
    }
    EXPECT_EQ(c->ReadOnly(), e.readOnly) << e.id;
    EXPECT_TRUE(c->visible) << e.id;
    EXPECT_EQ(GroupOf(page, *c), e.group) << e.id;
  }
}

void ExpectTidyLayout(const DialogTemplate& d) {
  for (const ControlTemplate& c : d.controls) {
    EXPECT_TRUE(Inside(c.rect, {0, 0, d.cx, d.cy})) << c.text << " " << c.id;
    for (const ControlTemplate& o : d.controls) {
      if (&o == &c) continue;
      const bool cGroup = c.kind == ControlKind::GroupBox, oGroup = o.kind == ControlKind::GroupBox;
      if (!cGroup && !oGroup) {
        EXPECT_FALSE(Overlap(c.rect, o.rect)) << c.id << c.text << " / " << o.id << o.text;
      } else if (oGroup && !cGroup) {
        // Pairs come up in both orders, so this runs once, from the control's side.
        EXPECT_TRUE(Inside(c.rect, o.rect) || !Overlap(c.rect, o.rect)) << c.id << c.text;
      }
    }
  }
}

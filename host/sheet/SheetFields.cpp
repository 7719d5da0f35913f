#include "host/sheet/SheetFields.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace kz3 {
namespace {

// Some slack for texts placed by hand: a header "above" may touch its edit, "aligned" columns
// may be a few dialog units apart.
constexpr int kSlack = 2;
constexpr int kAligned = 3;

struct Placed {
  DialogRect rect;
  int group = -1;  // innermost group box holding it; -1 for none
};

struct Text : Placed {
  std::string words;
  bool label = false;  // has a letter and is not a unit
  std::size_t order = 0;
};

struct Spot : Placed {
  std::size_t order = 0;
  const Text* header = nullptr;
  bool aligned = false;  // the header stands right above it, as a table's column header
};

int CentreX(const DialogRect& r) {
  return r.x + r.cx / 2;
}
int CentreY(const DialogRect& r) {
  return r.y + r.cy / 2;
}
bool Inside(int v, int from, int size) {
  return v >= from && v <= from + size;
}
bool Contains(const DialogRect& outer, const DialogRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.cx <= outer.x + outer.cx &&
         inner.y + inner.cy <= outer.y + outer.cy;
}
bool SameRow(const DialogRect& a, const DialogRect& b) {
  return Inside(CentreY(a), b.y, b.cy) || Inside(CentreY(b), a.y, a.cy);
}
DialogRect Union(const DialogRect& a, const DialogRect& b) {
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, std::max(a.x + a.cx, b.x + b.cx) - x, std::max(a.y + a.cy, b.y + b.cy) - y};
}

// One line, single spaces: "When PIR times \nout" -> "When PIR times out".
std::string Words(const std::string& text) {
  std::string words;
  for (char c : text) {
    const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    if (space && (words.empty() || words.back() == ' ')) continue;
    words += space ? ' ' : c;
  }
  if (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

bool HasLetter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

class PageLayout {
 public:
  explicit PageLayout(std::vector<DialogRect> groups) : groups_(std::move(groups)) {}

  // The smallest group box holding the centre of r.
  int GroupOf(const DialogRect& r) const {
    int best = -1;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      const DialogRect& b = groups_[g];
      if (!Inside(CentreX(r), b.x, b.cx) || !Inside(CentreY(r), b.y, b.cy)) continue;
      if (best < 0 || b.cx * b.cy < groups_[best].cx * groups_[best].cy) best = static_cast<int>(g);
    }
    return best;
  }
  // Whether a text in group outer may name a field in group inner: the same box or one around it.
  bool Encloses(int outer, int inner) const {
    return outer < 0 || outer == inner || (inner >= 0 && Contains(groups_[outer], groups_[inner]));
  }

 private:
  std::vector<DialogRect> groups_;
};

// The nearest label above a field that overlaps it; none when two stand equally near.
void FindHeader(Spot& spot, const std::vector<Text>& texts, const PageLayout& layout) {
  int nearest = 0;
  bool tie = false;
  for (const Text& t : texts) {
    const DialogRect &r = spot.rect, &h = t.rect;
    if (!t.label || !layout.Encloses(t.group, spot.group) || h.y + h.cy > r.y + kSlack) continue;
    if (h.x > r.x + r.cx || r.x > h.x + h.cx) continue;
    const int gap = r.y - (h.y + h.cy);
    if (spot.header != nullptr && gap == nearest) tie = true;
    if (spot.header != nullptr && gap >= nearest) continue;
    spot.header = &t;
    nearest = gap;
    tie = false;
  }
  if (tie) spot.header = nullptr;
  if (spot.header != nullptr)
    spot.aligned = std::abs(spot.header->rect.x - spot.rect.x) <= kAligned ||
                   std::abs(CentreX(spot.header->rect) - CentreX(spot.rect)) <= kAligned;
}

// The nearest label left of a field on its row, when every field between is a column of a table.
const Text* FindRowLabel(const Spot& spot, const std::vector<Spot>& spots,
                         const std::vector<Text>& texts, const PageLayout& layout) {
  const Text* row = nullptr;
  for (const Text& t : texts) {
    if (!t.label || !layout.Encloses(t.group, spot.group) || !SameRow(t.rect, spot.rect)) continue;
    const int right = t.rect.x + t.rect.cx;
    if (right > spot.rect.x + kSlack) continue;
    if (row == nullptr || right > row->rect.x + row->rect.cx) row = &t;
  }
  if (row == nullptr) return nullptr;
  for (const Spot& other : spots) {
    const bool between = &other != &spot && SameRow(other.rect, spot.rect) &&
                         other.rect.x >= row->rect.x + row->rect.cx && other.rect.x < spot.rect.x;
    if (between && !other.aligned) return nullptr;
  }
  return row;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    joined += (joined.empty() ? "" : ": ") + p;
  }
  return joined;
}

}  // namespace

void CollectFields(const std::string& caption, const Window& page,
                   std::vector<SheetField>& fields) {
  const std::size_t first = fields.size();
  std::vector<DialogRect> groupRects;
  std::vector<std::string> groupNames;
  for (const auto& child : page.children)
    if (child->kind == ControlKind::GroupBox) {
      groupRects.push_back(child->rect);
      groupNames.push_back(Words(child->text));
    }
  const PageLayout layout(groupRects);

  std::vector<Text> texts;
  std::vector<Spot> spots;
  const Window* previous = nullptr;
  std::size_t order = 0;
  for (const auto& child : page.children) {
    const Window& c = *child;
    ++order;
    if (c.kind == ControlKind::Static) {
      const bool unit = previous != nullptr && previous->kind == ControlKind::Edit &&
                        SameRow(previous->rect, c.rect) && c.rect.x >= previous->rect.x;
      if (unit) fields.back().unit = c.text;
      Text t;
      t.rect = c.rect;
      t.group = layout.GroupOf(c.rect);
      t.words = Words(c.text);
      t.label = !unit && HasLetter(t.words);
      t.order = order;
      texts.push_back(t);
    } else if (c.kind == ControlKind::Edit) {
      fields.push_back({caption, "", c.text, c.visible, false, c.ReadOnly(), "", c.id});
      spots.push_back({{c.rect, -1}, order});
    } else if (c.kind == ControlKind::RadioButton) {
      const bool continues = previous != nullptr && previous->kind == ControlKind::RadioButton;
      if (!continues) {
        fields.push_back({caption, "", "", false, true, false, "", c.id});
        spots.push_back({{c.rect, -1}, order});
      }
      SheetField& field = fields.back();
      spots.back().rect = Union(spots.back().rect, c.rect);
      field.visible = field.visible || c.visible;
      field.choices.emplace_back(c.id, c.text);
      if (c.checked)
        field.text += (field.text.empty() ? "" : ", ") + (c.text.empty() ? "checked" : c.text);
    }
    previous = &c;
  }
  for (Spot& s : spots) {
    s.group = layout.GroupOf(s.rect);
    FindHeader(s, texts, layout);
  }

  // Each field's label with its group box and, for a table's cell, without it.
  std::vector<std::string> full, cell;
  for (const Spot& s : spots) {
    const Text* row = FindRowLabel(s, spots, texts, layout);
    const Text* header = s.header != nullptr && (s.aligned || row == nullptr) ? s.header : nullptr;
    std::string words = Joined({row ? row->words : "", header ? header->words : ""});
    if (words.empty()) {
      // The last label before it in its group box: "Debounce time" for the minutes beside it.
      for (const Text& t : texts)
        if (t.label && t.order < s.order && t.group == s.group) words = t.words;
    }
    const std::string group = s.group >= 0 ? groupNames[static_cast<std::size_t>(s.group)] : "";
    full.push_back(Joined({group, words}));
    cell.push_back(row && header ? words : "");
  }
  std::map<std::string, int> count;
  for (std::size_t i = 0; i < spots.size(); ++i) ++count[full[i]], ++count[cell[i]];
  for (std::size_t i = 0; i < spots.size(); ++i)
    fields[first + i].label = !cell[i].empty() && count[cell[i]] == 1 ? cell[i] : full[i];

  // Fields still named alike (a value and the same value in other units) by their units, and
  // in page order as a last resort.
  count.clear();
  for (std::size_t i = first; i < fields.size(); ++i) ++count[fields[i].label];
  for (std::size_t i = first; i < fields.size(); ++i)
    if (count[fields[i].label] > 1 && !fields[i].unit.empty())
      fields[i].label += " [" + fields[i].unit + "]";
  std::map<std::string, int> seen;
  for (std::size_t i = first; i < fields.size(); ++i)
    if (int n = ++seen[fields[i].label]; n > 1) fields[i].label += " (" + std::to_string(n) + ")";
  for (std::size_t i = first; i < fields.size(); ++i)
    if (fields[i].radio && fields[i].text.empty()) fields[i].text = "(none checked)";
}

std::string FieldName(const SheetField& field) {
  return field.page + ": " + field.label;
}

}  // namespace kz3

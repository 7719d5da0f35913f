/*
 * Finds dialogs, strings and images by number in the spans a module supplies, and holds the set
 * that is current. Searches are linear, so the first of two equal ids wins.
 */
#include "ui/ModuleResources.h"

#include <algorithm>

namespace {
// Borrowed, not owned: a set must outlive its time as the current one. While this is null,
// AfxLoadString returns an empty string.
const ResourceSet* g_current = nullptr;

template <class Range>
auto FindById(const Range& range, unsigned id) -> decltype(&*range.begin()) {
  auto it = std::find_if(range.begin(), range.end(), [&](const auto& r) { return r.id == id; });
  return it == range.end() ? nullptr : &*it;
}
}  // namespace

// Searched by hand because this span holds pointers, while FindById reads id from the elements
// themselves.
const DialogTemplate* ResourceSet::FindDialog(unsigned id) const {
  for (const DialogTemplate* d : dialogs)
    if (static_cast<unsigned>(d->id) == id) return d;
  return nullptr;
}

const char* ResourceSet::FindString(unsigned id) const {
  const StringResource* s = FindById(strings, id);
  return s ? s->text : nullptr;
}

const BinaryResource* ResourceSet::FindBitmap(unsigned id) const { return FindById(bitmaps, id); }
const BinaryResource* ResourceSet::FindIcon(unsigned id) const { return FindById(icons, id); }

const ResourceSet* AfxGetResourceSet() { return g_current; }
void AfxSetResourceSet(const ResourceSet* resources) { g_current = resources; }

std::string AfxLoadString(unsigned id) {
  const char* text = g_current ? g_current->FindString(id) : nullptr;
  return text ? text : "";
}

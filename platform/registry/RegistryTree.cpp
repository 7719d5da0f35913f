/*
 * Keeps keys and values in sorted vectors and finds them by binary search, with names compared by
 * their ASCII-folded bytes. Lookups, insertions and removals all go through the same lower bound,
 * so the order set by NameLess must hold in each list at all times; changing a name in place would
 * break it. The path functions split a path into names, and the tree walks these from the root one
 * level at a time. Keys are stored by value, so adding or removing one can move its siblings and
 * make pointers and references to them invalid.
 */
#include "registry/RegistryTree.h"

#include <algorithm>

namespace {
// The unsigned type makes bytes from 0x80 up sort after ASCII on every platform, whether char is
// signed or not. They are not folded.
unsigned char Fold(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Gives the first item whose name is not less than the one sought. That may be the end or merely
// the next larger name, so callers still test with NamesEqual.
template <class Vector, class NameOf>
auto LowerBound(Vector& items, std::string_view name, NameOf nameOf) {
  return std::lower_bound(
      items.begin(), items.end(), name,
      [&](const auto& item, std::string_view n) { return NameLess(nameOf(item), n); });
}

const std::string& KeyName(const RegistryKey& k) {
  return k.name;
}
const std::string& ValueName(const std::pair<std::string, std::string>& v) {
  return v.first;
}
}  // namespace

bool NameLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Fold(x) < Fold(y); });
}

// Names hold no byte below 0x20, so a separator read as 0 orders paths name by name.
bool KeyPathLess(std::string_view a, std::string_view b) {
  // By plain bytes "a b" would sort before "a\z", because a space (0x20) is less than a backslash
  // (0x5C), and so would come between "a" and its subkeys. With the separator as 0, "a\z" comes
  // first.
  auto byte = [](char c) { return c == '\\' ? 0 : Fold(c); };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return byte(x) < byte(y); });
}

bool NamesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Fold(x) == Fold(y); });
}

// ---- keys

const RegistryKey* RegistryKey::Subkey(std::string_view child) const {
  auto it = LowerBound(subkeys, child, KeyName);
  return it != subkeys.end() && NamesEqual(it->name, child) ? &*it : nullptr;
}

RegistryKey* RegistryKey::Subkey(std::string_view child) {
  return const_cast<RegistryKey*>(std::as_const(*this).Subkey(child));
}

// An existing key is returned with its old spelling: asking for "clsid" when "CLSID" is there adds
// nothing. The reference holds until the parent's list of subkeys changes.
RegistryKey& RegistryKey::AddSubkey(std::string_view child) {
  auto it = LowerBound(subkeys, child, KeyName);
  if (it != subkeys.end() && NamesEqual(it->name, child)) return *it;
  RegistryKey key;
  key.name = std::string(child);
  return *subkeys.insert(it, std::move(key));
}

bool RegistryKey::RemoveSubkey(std::string_view child) {
  auto it = LowerBound(subkeys, child, KeyName);
  if (it == subkeys.end() || !NamesEqual(it->name, child)) return false;
  subkeys.erase(it);
  return true;
}

// A value that is set but empty gives a pointer to an empty string; nullptr means there is no such
// value.
const std::string* RegistryKey::Value(std::string_view valueName) const {
  if (valueName.empty()) return defaultValue ? &*defaultValue : nullptr;
  auto it = LowerBound(values, valueName, ValueName);
  return it != values.end() && NamesEqual(it->first, valueName) ? &it->second : nullptr;
}

void RegistryKey::SetValue(std::string_view valueName, std::string data) {
  if (valueName.empty()) {
    defaultValue = std::move(data);
    return;
  }
  auto it = LowerBound(values, valueName, ValueName);
  if (it != values.end() && NamesEqual(it->first, valueName))
    it->second = std::move(data);
  else
    values.insert(it, {std::string(valueName), std::move(data)});
}

bool RegistryKey::RemoveValue(std::string_view valueName) {
  // Clears the default value and reports whether there was one, in a single step.
  if (valueName.empty()) return std::exchange(defaultValue, std::nullopt).has_value();
  auto it = LowerBound(values, valueName, ValueName);
  if (it == values.end() || !NamesEqual(it->first, valueName)) return false;
  values.erase(it);
  return true;
}

// ---- paths

std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> names;
  // Without this the loop would return one empty name for the root, and Find("") would look for a
  // subkey instead of returning the root.
  if (path.empty()) return names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('\\', start);
    // The views point into the caller's text, which must outlive them. Empty names are kept, so
    // "a\" gives "a" and "", for CheckKeyPath to refuse.
    names.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return names;
    start = end + 1;
  }
}

std::string JoinKeyPath(std::string_view parent, std::string_view child) {
  if (parent.empty()) return std::string(child);
  if (child.empty()) return std::string(parent);
  std::string path(parent);
  path += '\\';
  path += child;
  return path;
}

std::string CheckKeyPath(std::string_view path) {
  const auto names = SplitKeyPath(path);
  if (names.size() > kMaxKeyDepth) return "key path is deeper than 512 keys";
  for (std::string_view name : names) {
    if (name.empty()) return "key path has an empty key name";
    if (name.size() > kMaxKeyNameLength) return "key name is longer than 255 characters";
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // for control characters.
    for (char c : name)
      if (static_cast<unsigned char>(c) < 0x20) return "key name contains a control character";
  }
  return "";
}

std::string CheckValueText(std::string_view text) {
  // The registry file holds one value a line.
  for (char c : text)
    if (c == '\n' || c == '\r' || c == '\0') return "value contains a line break or a NUL";
  return "";
}

// ---- the tree

const RegistryKey* RegistryTree::Find(std::string_view path) const {
  const RegistryKey* key = &root_;
  for (std::string_view name : SplitKeyPath(path)) {
    key = key->Subkey(name);
    if (key == nullptr) return nullptr;
  }
  return key;
}

RegistryKey* RegistryTree::Find(std::string_view path) {
  return const_cast<RegistryKey*>(std::as_const(*this).Find(path));
}

RegistryKey& RegistryTree::Create(std::string_view path) {
  RegistryKey* key = &root_;
  // Going down a level leaves the keys above in place, so key stays valid through the loop.
  // References to other keys from earlier calls may not survive an insertion.
  for (std::string_view name : SplitKeyPath(path)) key = &key->AddSubkey(name);
  return *key;
}

bool RegistryTree::RemoveTree(std::string_view path) {
  if (path.empty()) return false;
  const std::size_t split = path.rfind('\\');
  // For "a\b\c" the parent is "a\b" and the name "c". A path without a separator is a child of the
  // root, and a missing parent counts as nothing removed.
  RegistryKey* parent = split == std::string_view::npos ? &root_ : Find(path.substr(0, split));
  const std::string_view name = split == std::string_view::npos ? path : path.substr(split + 1);
  return parent != nullptr && parent->RemoveSubkey(name);
}

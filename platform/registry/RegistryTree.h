#pragma once
// HKEY_CLASSES_ROOT as a tree of keys with string values. Key and value names compare without
// regard to ASCII case, as the operating system's registry does; each keeps the spelling it was
// created with.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Limits of the operating system's registry, which also keep every walk of the tree shallow.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxKeyDepth = 512;

struct RegistryKey {
  std::string name;
  std::optional<std::string> defaultValue;
  std::vector<std::pair<std::string, std::string>> values;  // named values, ordered by name
  std::vector<RegistryKey> subkeys;                         // ordered by name

  const RegistryKey* Subkey(std::string_view child) const;
  RegistryKey* Subkey(std::string_view child);
  // Finds the subkey or adds it.
  RegistryKey& AddSubkey(std::string_view child);
  bool RemoveSubkey(std::string_view child);

  // Value name "" is the default value.
  const std::string* Value(std::string_view valueName) const;
  void SetValue(std::string_view valueName, std::string data);
  bool RemoveValue(std::string_view valueName);

  bool Empty() const { return !defaultValue && values.empty() && subkeys.empty(); }
  friend bool operator==(const RegistryKey&, const RegistryKey&) = default;
};

bool NamesEqual(std::string_view a, std::string_view b);
// The order of keys and values among their siblings.
bool NameLess(std::string_view a, std::string_view b);
// Key paths in the order of a walk of the tree: a key before its subkeys, siblings by NameLess.
// Keys and values added in this order go to the end of their lists, at no cost.
bool KeyPathLess(std::string_view a, std::string_view b);

// Key paths are relative to HKEY_CLASSES_ROOT, with '\' between the names; "" is the root.
// "" when the path is acceptable, else what is wrong with it.
std::string CheckKeyPath(std::string_view path);
// "" when a value's text can be stored (and written to the registry file), else what is wrong.
std::string CheckValueText(std::string_view text);
std::vector<std::string_view> SplitKeyPath(std::string_view path);
std::string JoinKeyPath(std::string_view parent, std::string_view child);

class RegistryTree {
 public:
  RegistryKey& Root() { return root_; }
  const RegistryKey& Root() const { return root_; }

  // The key at path, or nullptr. The path is not checked: a bad one is simply not found.
  const RegistryKey* Find(std::string_view path) const;
  RegistryKey* Find(std::string_view path);
  // Creates the key and any missing parents; the path must pass CheckKeyPath.
  RegistryKey& Create(std::string_view path);
  // Removes a key with everything below it; false when there is none (or path is the root).
  bool RemoveTree(std::string_view path);

  friend bool operator==(const RegistryTree&, const RegistryTree&) = default;

 private:
  RegistryKey root_;
};

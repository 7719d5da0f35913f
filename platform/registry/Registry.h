#pragma once
// The process's HKEY_CLASSES_ROOT: the tree that every registry call works on. By default it is
// a tree kept in memory only; a RegistryScope (a session on the registry file, a scratch tree)
// puts another tree in its place for as long as it lives. One thread uses the registry.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/Types.h"
#include "registry/RegistryTree.h"

// Status codes of registry calls.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_KEY_DELETED = 1018;

class RegistryScope {
 public:
  explicit RegistryScope(RegistryTree& tree);
  ~RegistryScope();
  RegistryScope(const RegistryScope&) = delete;
  RegistryScope& operator=(const RegistryScope&) = delete;

 private:
  RegistryTree* previous_;
};

RegistryTree& CurrentRegistry();

// Keys the process may read but not change, each with everything below it, as for a user
// without the right to change them. Empty (the default): every key can be changed.
void SetReadOnlyRegistryKeys(std::vector<std::string> paths);

// Path-based operations on the current tree, checked, and refused under read-only keys. The
// Reg* calls and the framework's registration routines are built on them.
namespace registry {
LONG CreateKey(std::string_view path);
// The key must exist; value name "" is the default value.
LONG SetValue(std::string_view path, std::string_view valueName, std::string_view data);
LONG DeleteValue(std::string_view path, std::string_view valueName);
// Removes a key that has no subkeys.
LONG DeleteKey(std::string_view path);
// Removes a key with everything below it.
LONG DeleteTree(std::string_view path);
bool KeyExists(std::string_view path);
std::optional<std::string> GetValue(std::string_view path, std::string_view valueName = "");
std::vector<std::string> SubkeyNames(std::string_view path);
}  // namespace registry

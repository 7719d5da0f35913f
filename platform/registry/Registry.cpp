/*
 * Carries out registry operations on the current tree and reports them as status codes. The
 * current tree is the one a RegistryScope has installed, or else an in-memory tree that lasts as
 * long as the process. A change has to pass CheckChange, which refuses bad paths and read-only
 * keys, before the tree is touched. Reading skips that check and reports what is missing as absent
 * or empty.
 */
#include "registry/Registry.h"

#include <algorithm>

namespace {
// Null means that no scope is active, and CurrentRegistry then falls back to MemoryTree.
RegistryTree* g_current = nullptr;
std::vector<std::string> g_readOnly;

RegistryTree& MemoryTree() {
  static RegistryTree tree;
  return tree;
}

// True when path is key or lies below it.
bool AtOrBelow(std::string_view path, std::string_view key) {
  const auto p = SplitKeyPath(path);
  const auto k = SplitKeyPath(key);
  // Whole key names are compared, so A\BC does not count as below A\B. The size test keeps
  // std::equal from running past the end of p.
  return p.size() >= k.size() &&
         std::equal(k.begin(), k.end(), p.begin(), [](auto a, auto b) { return NamesEqual(a, b); });
}

// A change at path; removing a whole tree also touches every read-only key below it.
LONG CheckChange(std::string_view path, bool wholeTree = false) {
  if (!CheckKeyPath(path).empty()) return ERROR_INVALID_PARAMETER;
  // With A\B read-only, changing A\B\C is denied and creating A\D is not. Deleting the tree A is
  // denied as well, because it would take A\B with it.
  for (const std::string& key : g_readOnly)
    if (AtOrBelow(path, key) || (wholeTree && AtOrBelow(key, path))) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}
}  // namespace

// Scopes nest: each restores the tree it found, so they must end in reverse order, and the tree
// must outlive its scope.
RegistryScope::RegistryScope(RegistryTree& tree) : previous_(g_current) {
  g_current = &tree;
}
RegistryScope::~RegistryScope() {
  g_current = previous_;
}

RegistryTree& CurrentRegistry() {
  return g_current ? *g_current : MemoryTree();
}

void SetReadOnlyRegistryKeys(std::vector<std::string> paths) {
  g_readOnly = std::move(paths);
}

namespace registry {

LONG CreateKey(std::string_view path) {
  if (!CheckKeyPath(path).empty()) return ERROR_INVALID_PARAMETER;
  if (CurrentRegistry().Find(path)) return ERROR_SUCCESS;  // opening needs no right to change
  if (LONG status = CheckChange(path); status != ERROR_SUCCESS) return status;
  CurrentRegistry().Create(path);
  return ERROR_SUCCESS;
}

LONG SetValue(std::string_view path, std::string_view valueName, std::string_view data) {
  if (LONG status = CheckChange(path); status != ERROR_SUCCESS) return status;
  if (!CheckValueText(data).empty() || !CheckValueText(valueName).empty())
    return ERROR_INVALID_PARAMETER;
  RegistryKey* key = CurrentRegistry().Find(path);
  // The key must already exist; callers create it with CreateKey first.
  if (key == nullptr) return ERROR_FILE_NOT_FOUND;
  key->SetValue(valueName, std::string(data));
  return ERROR_SUCCESS;
}

LONG DeleteValue(std::string_view path, std::string_view valueName) {
  if (LONG status = CheckChange(path); status != ERROR_SUCCESS) return status;
  RegistryKey* key = CurrentRegistry().Find(path);
  return key && key->RemoveValue(valueName) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG DeleteKey(std::string_view path) {
  if (path.empty()) return ERROR_ACCESS_DENIED;
  if (LONG status = CheckChange(path); status != ERROR_SUCCESS) return status;
  const RegistryKey* key = CurrentRegistry().Find(path);
  if (key == nullptr) return ERROR_FILE_NOT_FOUND;
  // Only a key without subkeys goes this way, so RemoveTree takes just the key and its values.
  // DeleteTree is the one for whole branches.
  if (!key->subkeys.empty()) return ERROR_ACCESS_DENIED;
  CurrentRegistry().RemoveTree(path);
  return ERROR_SUCCESS;
}

LONG DeleteTree(std::string_view path) {
  if (path.empty()) return ERROR_ACCESS_DENIED;
  if (LONG status = CheckChange(path, /*wholeTree=*/true); status != ERROR_SUCCESS) return status;
  return CurrentRegistry().RemoveTree(path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

bool KeyExists(std::string_view path) {
  return CurrentRegistry().Find(path) != nullptr;
}

std::optional<std::string> GetValue(std::string_view path, std::string_view valueName) {
  const RegistryKey* key = CurrentRegistry().Find(path);
  const std::string* value = key ? key->Value(valueName) : nullptr;
  // The text is copied out, so it stays valid when the key changes. A missing key and a missing
  // value both give nullopt.
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::vector<std::string> SubkeyNames(std::string_view path) {
  std::vector<std::string> names;
  if (const RegistryKey* key = CurrentRegistry().Find(path))
    for (const RegistryKey& child : key->subkeys) names.push_back(child.name);
  return names;
}

}  // namespace registry

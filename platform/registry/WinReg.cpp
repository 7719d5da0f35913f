/*
 * Offers the registry as handle-based calls on top of the path-based operations in namespace
 * registry. A handle stands for a path, not for a node of the tree: each call that works on a key
 * turns its handle back into a path, checks that the key is still there and then acts on the
 * current tree. Opened handles are owned by one list until RegCloseKey removes them, while the
 * root handle is a fixed object outside that list.
 */
#include "registry/WinReg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

// An open key remembers its path, so it stays valid while the tree under it changes.
struct RegistryHandle {
  // Since only the path is kept, a key that is deleted and created again is reachable once more
  // through a handle opened before.
  std::string path;
};

namespace {
// Serves by its address alone; PathOf answers "" for it without reading the path.
RegistryHandle g_classesRoot;

// Each handle is allocated on its own because its address is what callers hold as HKEY; it must
// not move when the vector grows.
std::vector<std::unique_ptr<RegistryHandle>>& OpenHandles() {
  static std::vector<std::unique_ptr<RegistryHandle>> handles;
  return handles;
}

// The key path of a handle, or nullopt for a handle that is not open.
std::optional<std::string> PathOf(HKEY key) {
  if (key == &g_classesRoot) return std::string();
  const auto& handles = OpenHandles();
  // Compares addresses only. key is dereferenced after a match, so a null or already closed handle
  // is turned down without being read.
  const bool open =
      std::any_of(handles.begin(), handles.end(), [&](const auto& h) { return h.get() == key; });
  return open ? std::optional<std::string>(key->path) : std::nullopt;
}

std::string_view Text(LPCSTR text) {
  return text ? std::string_view(text) : std::string_view();
}

// Resolves key + subKey; status is set when the handle is bad or its key has gone.
std::optional<std::string> Resolve(HKEY key, LPCSTR subKey, LONG& status) {
  std::optional<std::string> base = PathOf(key);
  if (!base) {
    status = ERROR_INVALID_HANDLE;
    return std::nullopt;
  }
  // Only the handle's own key has to exist. The joined path is neither looked up nor checked here;
  // that is left to the caller.
  if (!registry::KeyExists(*base)) {
    status = ERROR_KEY_DELETED;
    return std::nullopt;
  }
  status = ERROR_SUCCESS;
  return JoinKeyPath(*base, Text(subKey));
}

LONG Open(HKEY key, LPCSTR subKey, PHKEY result, bool create) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  LONG status;
  std::optional<std::string> path = Resolve(key, subKey, status);
  if (!path) return status;
  // An ill-formed path is told apart from a missing key: under the root, "a\" gives
  // ERROR_INVALID_PARAMETER, while a well-formed name that is not there gives
  // ERROR_FILE_NOT_FOUND.
  status = create ? registry::CreateKey(*path)
                  : (!CheckKeyPath(*path).empty() ? ERROR_INVALID_PARAMETER
                     : registry::KeyExists(*path) ? ERROR_SUCCESS
                                                  : ERROR_FILE_NOT_FOUND);
  if (status != ERROR_SUCCESS) return status;
  auto handle = std::make_unique<RegistryHandle>();
  handle->path = std::move(*path);
  *result = handle.get();
  // The list takes ownership here; the pointer already stored in result stays good, as moving a
  // unique_ptr does not move its object.
  OpenHandles().push_back(std::move(handle));
  return ERROR_SUCCESS;
}
}  // namespace

HKEY const HKEY_CLASSES_ROOT = &g_classesRoot;

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  return Open(key, subKey, result, true);
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  return Open(key, subKey, result, false);
}

LONG RegCloseKey(HKEY key) {
  if (key == &g_classesRoot) return ERROR_SUCCESS;
  auto& handles = OpenHandles();
  auto it =
      std::find_if(handles.begin(), handles.end(), [&](const auto& h) { return h.get() == key; });
  if (it == handles.end()) return ERROR_INVALID_HANDLE;
  handles.erase(it);
  return ERROR_SUCCESS;
}

LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD length) {
  if (type != REG_SZ || data == nullptr) return ERROR_INVALID_PARAMETER;
  LONG status;
  std::optional<std::string> path = Resolve(key, subKey, status);
  if (!path) return status;
  // registry::SetValue needs an existing key, so the key is created first.
  if ((status = registry::CreateKey(*path)) != ERROR_SUCCESS) return status;
  // Stops at the first NUL or after length bytes, whichever comes first: "abc" is stored as "ab"
  // with length 2 and as "abc" with length 10.
  return registry::SetValue(*path, "", std::string_view(data, strnlen(data, length)));
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  // Null data is accepted with size 0 and stores an empty string, whereas RegSetValueA refuses
  // null data outright.
  if (type != REG_SZ || (data == nullptr && size != 0)) return ERROR_INVALID_PARAMETER;
  LONG status;
  std::optional<std::string> path = Resolve(key, nullptr, status);
  if (!path) return status;
  const char* text = reinterpret_cast<const char*>(data);
  return registry::SetValue(
      *path, Text(valueName),
      text ? std::string_view(text, strnlen(text, size)) : std::string_view());
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  LONG status;
  std::optional<std::string> path = Resolve(key, nullptr, status);
  if (!path) return status;
  std::optional<std::string> value = registry::GetValue(*path, Text(valueName));
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (type) *type = REG_SZ;
  // Counts the closing NUL, so "abc" needs 4. With null data the caller just learns that size;
  // with a buffer of 3 it gets ERROR_MORE_DATA, the size 4 and an untouched buffer.
  const DWORD needed = static_cast<DWORD>(value->size() + 1);
  if (size == nullptr) return ERROR_SUCCESS;
  const DWORD capacity = *size;
  *size = needed;
  if (data == nullptr) return ERROR_SUCCESS;
  if (capacity < needed) return ERROR_MORE_DATA;
  std::memcpy(data, value->c_str(), needed);
  return ERROR_SUCCESS;
}

LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD capacity) {
  if (name == nullptr) return ERROR_INVALID_PARAMETER;
  LONG status;
  std::optional<std::string> path = Resolve(key, nullptr, status);
  if (!path) return status;
  // The names are listed afresh on each call, so an index is good only while the subkeys stay the
  // same. After deleting the subkey at index 0, the next one is found at 0 again.
  const std::vector<std::string> names = registry::SubkeyNames(*path);
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& child = names[index];
  if (capacity < child.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(name, child.c_str(), child.size() + 1);
  return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  // An empty name would resolve to the handle's own key, so it is refused before it can delete
  // that key.
  if (Text(subKey).empty()) return ERROR_INVALID_PARAMETER;
  LONG status;
  std::optional<std::string> path = Resolve(key, subKey, status);
  return path ? registry::DeleteKey(*path) : status;
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  LONG status;
  std::optional<std::string> path = Resolve(key, nullptr, status);
  return path ? registry::DeleteValue(*path, Text(valueName)) : status;
}

/*
 * Turns a module's type library or a control class into registry keys and takes them out again.
 * Each registering function checks its input and looks up its texts first, then builds a list of
 * entries and hands it to Write, which stops at the first one that fails. The unregistering
 * functions delete whole subtrees through Remove. Both sides have to arrive at the same key names,
 * which is why the type library's version key comes from one shared helper.
 */
#include "ole/Registration.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "registry/Registry.h"

namespace {
struct Entry {
  std::string key;
  std::optional<std::string> value;  // the default value; none: the key alone
  const char* name = "";             // a named value instead
};

bool Write(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    // The key comes first because SetValue does not create it. Several entries may share a key,
    // since creating an existing one succeeds.
    if (registry::CreateKey(e.key) != ERROR_SUCCESS) return false;
    if (e.value && registry::SetValue(e.key, e.name, *e.value) != ERROR_SUCCESS) return false;
  }
  return true;
}

// Removing what is not there is not a failure.
bool Remove(const std::string& key) {
  const LONG status = registry::DeleteTree(key);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// Drops key when nothing is left in it.
bool RemoveIfEmpty(const std::string& key) {
  const RegistryKey* k = CurrentRegistry().Find(key);
  // A key that is absent or still holds something counts as success; only a failed removal does
  // not.
  return k == nullptr || !k->Empty() || Remove(key);
}

// Lower-case hexadecimal without prefix or padding: 10 gives "a" and locale 1033 gives "409".
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

std::string TypeLibVersionKey(REFGUID tlid, WORD major, WORD minor) {
  return "TypeLib\\" + GuidToString(tlid) + "\\" + Hex(major) + "." + Hex(minor);
}

// A program identifier is one key name.
bool ValidProgId(LPCSTR progId) {
  // The identifier becomes a top-level key that AfxOleUnregisterClass deletes with its subtree, so
  // an empty one or one containing a backslash is refused. CheckKeyPath returns empty text for a
  // path it accepts.
  return progId != nullptr && *progId != '\0' && CheckKeyPath(progId).empty() &&
         std::string_view(progId).find('\\') == std::string_view::npos;
}
}  // namespace

BOOL AfxOleRegisterTypeLib(HINSTANCE instance, REFGUID tlid, LPCSTR fileName, LPCSTR helpDir) {
  const TypeLibrary* library =
      instance && instance->typeLibrary ? instance->typeLibrary() : nullptr;
  // The caller names the library it expects; if the module carries another one or none, nothing is
  // written.
  if (library == nullptr || library->guid != tlid) return FALSE;
  const std::string file = fileName ? fileName : AfxGetModuleFileName(instance);
  if (file.empty()) return FALSE;
  const std::string folder = helpDir ? helpDir : std::filesystem::path(file).parent_path().string();

  const std::string version = Hex(library->majorVersion) + "." + Hex(library->minorVersion);
  const std::string versionKey =
      TypeLibVersionKey(tlid, library->majorVersion, library->minorVersion);
  // For version 1.0 and locale 1033 the file is entered under TypeLib\{tlid}\1.0\409\linux.
  std::vector<Entry> entries = {
      {versionKey, library->helpString ? library->helpString : ""},
      {versionKey + "\\" + Hex(library->lcid) + "\\" + kTypeLibPlatform, file},
      {versionKey + "\\FLAGS", std::to_string(library->flags)},
      {versionKey + "\\HELPDIR", folder},
  };
  for (const TypeInfo& type : library->types) {
    if (type.kind != TypeInfo::Kind::DispatchInterface) continue;
    const std::string key = "Interface\\" + GuidToString(type.guid);
    entries.push_back({key, type.name});
    entries.push_back({key + "\\TypeLib", GuidToString(tlid)});
    // AfxOleUnregisterTypeLib compares this text and the library identifier to find the interfaces
    // it owns, so both functions must format them alike.
    entries.push_back({key + "\\TypeLib", version, "Version"});
  }
  return Write(entries) ? TRUE : FALSE;
}

BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD major, WORD minor, LCID lcid) {
  const std::string versionKey = TypeLibVersionKey(tlid, major, minor);
  const RegistryKey* version = CurrentRegistry().Find(versionKey);
  // An absent version counts as already removed, and the interfaces are then left alone.
  if (version == nullptr) return TRUE;
  // With locales 409 and 407 entered, lcid 1033 removes 409 and returns because 407 remains. A
  // later call with 1031 finds only FLAGS and HELPDIR and goes on to drop the version.
  if (lcid != 0) {
    if (!Remove(versionKey + "\\" + Hex(lcid))) return FALSE;
    // The version stays while another locale is registered.
    for (const RegistryKey& child : CurrentRegistry().Find(versionKey)->subkeys)
      if (!NamesEqual(child.name, "FLAGS") && !NamesEqual(child.name, "HELPDIR")) return TRUE;
  }
  if (!Remove(versionKey)) return FALSE;

  const std::string libraryText = GuidToString(tlid);
  const std::string versionText = Hex(major) + "." + Hex(minor);
  // SubkeyNames returns copies, so deleting interface keys does not disturb this loop.
  for (const std::string& iid : registry::SubkeyNames("Interface")) {
    const std::string key = "Interface\\" + iid;
    const auto owner = registry::GetValue(key + "\\TypeLib");
    const auto ownerVersion = registry::GetValue(key + "\\TypeLib", "Version");
    // An interface entered since by another library or another version is kept.
    if (owner && NamesEqual(*owner, libraryText) && ownerVersion == versionText && !Remove(key))
      return FALSE;
  }
  // The library's own key stays while another version is registered below it.
  return RemoveIfEmpty("TypeLib\\" + libraryText) ? TRUE : FALSE;
}

BOOL AfxOleRegisterControlClass(HINSTANCE instance, REFCLSID clsid, LPCSTR progId, UINT typeNameId,
                                UINT bitmapId, int flags, DWORD miscStatus, REFGUID tlid,
                                WORD major, WORD minor) {
  if (instance == nullptr || !ValidProgId(progId)) return FALSE;
  const char* typeName = instance->resources().FindString(typeNameId);
  const std::string file = AfxGetModuleFileName(instance);
  if (typeName == nullptr || file.empty()) return FALSE;

  const std::string clsidText = GuidToString(clsid);
  const std::string key = "CLSID\\" + clsidText;
  std::vector<Entry> entries = {
      {key, typeName},
      {key + "\\InprocServer32", file},
  };
  // The two threading bits select the model: 0x2 gives Apartment, 0x4 Free and 0x6 Both. With
  // neither set, no ThreadingModel value is written.
  const int threading = flags & (afxRegApartmentThreading | afxRegFreeThreading);
  if (threading != 0) {
    const char* model = threading == afxRegApartmentThreading ? "Apartment"
                        : threading == afxRegFreeThreading    ? "Free"
                                                              : "Both";
    entries.push_back({key + "\\InprocServer32", model, "ThreadingModel"});
  }
  // The Version entry is decimal, unlike the type library's key: 1.10 stays "1.10" here and
  // becomes "1.a" there.
  entries.insert(entries.end(),
                 {
                     {key + "\\ProgID", progId},
                     {key + "\\Control", std::nullopt},
                     {key + "\\ToolboxBitmap32", file + ", " + std::to_string(bitmapId)},
                     {key + "\\MiscStatus", "0"},
                     {key + "\\MiscStatus\\1", std::to_string(miscStatus)},
                     {key + "\\TypeLib", GuidToString(tlid)},
                     {key + "\\Version", std::to_string(major) + "." + std::to_string(minor)},
                     {progId, typeName},
                     {std::string(progId) + "\\CLSID", clsidText},
                 });
  if (flags & afxRegInsertable) {
    entries.push_back({key + "\\Insertable", std::nullopt});
    entries.push_back({std::string(progId) + "\\Insertable", std::nullopt});
  }
  return Write(entries) ? TRUE : FALSE;
}

BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCSTR progId) {
  // A null progId removes the class key alone. A given one is checked before anything is deleted.
  if (progId != nullptr && !ValidProgId(progId)) return FALSE;
  if (!Remove("CLSID\\" + GuidToString(clsid))) return FALSE;
  return progId == nullptr || Remove(progId) ? TRUE : FALSE;
}

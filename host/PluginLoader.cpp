/*
 * Finds plug-in classes in a registry tree and drives one loaded module through its four exports.
 * The lookup walks the CLSID key and yields a module path; the LoadedPlugin constructor opens that
 * path and ends either with a handle or with a text in error_. Later calls test Ok() before they
 * touch an export. Controls made here stay in controls_ until Unload closes and releases them,
 * asks the module whether it may go, and only then closes the library.
 */
#include "host/PluginLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "registry/Registry.h"

namespace kz3 {

namespace {
// Goes down from key one subkey at a time. A missing subkey and a key without a default value both
// give "", so callers cannot tell the two apart.
std::string DefaultValue(const RegistryKey& key, std::string_view path) {
  const RegistryKey* k = &key;
  for (std::string_view name : SplitKeyPath(path)) {
    k = k->Subkey(name);
    if (k == nullptr) return "";
  }
  return k->defaultValue.value_or("");
}

// Looks an export up by name; nullptr when the module has none.
template <class Function>
Function Export(void* handle, const char* name) {
  return reinterpret_cast<Function>(::dlsym(handle, name));
}
}  // namespace

// The cast makes a negative HRESULT print as plain hex: E_UNEXPECTED gives 0x8000FFFF, ten
// characters and a zero, which fit in text.
std::string HresultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// ---- registry lookup

std::vector<PluginClass> PluginLoader::List(const RegistryTree& registry) {
  std::vector<PluginClass> plugins;
  const RegistryKey* classes = registry.Find("CLSID");
  if (classes == nullptr) return plugins;
  for (const RegistryKey& key : classes->subkeys) {
    const std::optional<GUID> clsid = GuidFromString(key.name);
    const RegistryKey* node = key.Subkey("Node");
    // A class without InprocServer32 is still listed, with an empty modulePath that the
    // LoadedPlugin constructor refuses.
    if (!clsid || node == nullptr || node->Subkey("ProgramID") == nullptr) continue;
    plugins.push_back({*clsid, DefaultValue(key, "ProgID"), DefaultValue(*node, "ProgramID"),
                       DefaultValue(key, "InprocServer32")});
  }
  return plugins;
}

// The first match in the order of the CLSID subkeys wins when several classes name the same
// program.
std::optional<PluginClass> PluginLoader::FindForNode(const RegistryTree& registry,
                                                     std::string_view programId) {
  for (PluginClass& plugin : List(registry))
    if (plugin.nodeProgramId == programId) return std::move(plugin);
  return std::nullopt;
}

// No value means no class serves the node; an empty string means the class is there but names no
// module.
std::optional<std::string> PluginLoader::FindModuleForNode(const RegistryTree& registry,
                                                           const std::string& programId) {
  std::optional<PluginClass> plugin = FindForNode(registry, programId);
  return plugin ? std::optional<std::string>(plugin->modulePath) : std::nullopt;
}

// ---- the loaded module

LoadedPlugin::LoadedPlugin(const std::string& modulePath) {
  if (modulePath.empty()) {
    error_ = "no module path given";
    return;
  }
  std::error_code ec;
  // dlopen searches the library path for a name without a slash; made absolute, "x.so" means the
  // file in the working directory.
  path_ = std::filesystem::absolute(modulePath, ec).lexically_normal().string();
  if (ec) path_ = modulePath;
  // With an error code this does not throw; a status that cannot be read counts as "no such file"
  // below.
  const auto status = std::filesystem::status(path_, ec);
  if (!std::filesystem::exists(status)) {
    error_ = modulePath + ": no such file";
    return;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error_ = modulePath + ": not a file";
    return;
  }
  // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
  // exports, which have the same names in each plug-in, out of other modules' lookups.
  void* handle = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error_ = modulePath + ": not a loadable module (" + (why ? why : "unknown reason") + ")";
    return;
  }
  register_ = Export<DllRegisterServerFn>(handle, "DllRegisterServer");
  unregister_ = Export<DllUnregisterServerFn>(handle, "DllUnregisterServer");
  getClassObject_ = Export<DllGetClassObjectFn>(handle, "DllGetClassObject");
  canUnloadNow_ = Export<DllCanUnloadNowFn>(handle, "DllCanUnloadNow");
  for (auto [name, found] : {std::pair{"DllRegisterServer", register_ != nullptr},
                             std::pair{"DllUnregisterServer", unregister_ != nullptr},
                             std::pair{"DllGetClassObject", getClassObject_ != nullptr},
                             std::pair{"DllCanUnloadNow", canUnloadNow_ != nullptr}}) {
    if (!found) {
      error_ = modulePath + ": not a plug-in module (it has no export " + name + ")";
      ::dlclose(handle);
      return;
    }
  }
  // Stored only once all four exports are found; the failing path above closes the handle itself.
  handle_ = handle;
}

LoadedPlugin::~LoadedPlugin() {
  Unload();
}

HRESULT LoadedPlugin::RegisterServer() {
  return Ok() ? register_() : E_UNEXPECTED;
}
HRESULT LoadedPlugin::UnregisterServer() {
  return Ok() ? unregister_() : E_UNEXPECTED;
}
HRESULT LoadedPlugin::CanUnloadNow() {
  return Ok() ? canUnloadNow_() : E_UNEXPECTED;
}

// Lets the module register into an empty tree, so that List finds its classes and no others. Any
// result but S_OK, S_FALSE included, gives an empty list.
std::vector<PluginClass> LoadedPlugin::OwnClasses() {
  RegistryTree scratch;
  HRESULT hr;
  {
    RegistryScope scope(scratch);
    hr = RegisterServer();
  }
  return hr == S_OK ? PluginLoader::List(scratch) : std::vector<PluginClass>();
}

// The pointer returned is borrowed: controls_ holds the reference, and Unload ends it. error is
// written only on failure.
IOleObject* LoadedPlugin::CreateControl(REFCLSID clsid, std::string& error) {
  if (!Ok()) {
    error = error_;
    return nullptr;
  }
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject_(clsid, IID_IClassFactory, factory.put_void());
  if (hr != S_OK || !factory) {
    error = path_ + ": no class object for " + GuidToString(clsid) + " (" + HresultText(hr) + ")";
    return nullptr;
  }
  ComPtr<IOleObject> control;
  hr = factory->CreateInstance(nullptr, IID_IOleObject, control.put_void());
  if (hr != S_OK || !control) {
    error =
        path_ + ": cannot create the control " + GuidToString(clsid) + " (" + HresultText(hr) + ")";
    return nullptr;
  }
  controls_.push_back(control);
  return control.get();
}

// False also when nothing is loaded. When the module declines, it stays loaded and a later call
// may ask again, but its controls are already closed and released.
bool LoadedPlugin::Unload() {
  if (!Ok()) return false;
  for (const ComPtr<IOleObject>& control : controls_) control->Close();
  // Released before the question below, since a control still referenced would keep the module
  // from answering S_OK.
  controls_.clear();
  if (canUnloadNow_() != S_OK) return false;
  ::dlclose(handle_);
  handle_ = nullptr;
  error_ = path_ + ": unloaded";
  return true;
}

// The site goes first so that the control has its host when the verb runs; a failing SetClientSite
// is returned and the verb is not run.
HRESULT RunPropertiesVerb(IOleObject& control, IOleClientSite* site) {
  const HRESULT hr = control.SetClientSite(site);
  return FAILED(hr) ? hr : control.DoVerb(OLEIVERB_PROPERTIES, nullptr);
}

}  // namespace kz3

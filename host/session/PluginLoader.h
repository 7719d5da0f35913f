// Finding and loading a plug-in as a host does: the registry names the class whose
// Node\ProgramID is the node's program identifier and the module that serves it; the module is
// loaded with dlopen and only its four exports are called.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/Unknown.h"
#include "ole/OleInterfaces.h"
#include "registry/RegistryTree.h"

namespace kz3 {

// A registered class that serves a node type.
struct PluginClass {
  CLSID clsid{};
  std::string progId;         // CLSID\{...}\ProgID; "" when absent
  std::string nodeProgramId;  // CLSID\{...}\Node\ProgramID
  std::string modulePath;     // CLSID\{...}\InprocServer32
};

struct PluginLoader {
  // Every class with a Node\ProgramID entry, in CLSID order.
  static std::vector<PluginClass> List(const RegistryTree& registry);
  // The first class whose Node\ProgramID equals programId ("93 4B 5A 33 5F 31 45 2E").
  static std::optional<PluginClass> FindForNode(const RegistryTree& registry,
                                                std::string_view programId);
  // Its module's path.
  static std::optional<std::string> FindModuleForNode(const RegistryTree& registry,
                                                      const std::string& programId);
};

// A module loaded with dlopen (RTLD_NOW | RTLD_LOCAL), its four exports resolved. Construction
// never throws: check Ok(), or Error() for one line naming the file and what is wrong.
// Controls made by CreateControl belong to the plug-in: Unload (or destruction) closes and
// releases them, then unloads the module if DllCanUnloadNow allows it.
class LoadedPlugin {
 public:
  explicit LoadedPlugin(const std::string& modulePath);
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  bool Ok() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }
  // The module's absolute path, as the loader opened it.
  const std::string& Path() const { return path_; }

  // The exports; E_UNEXPECTED when the module is not loaded.
  HRESULT RegisterServer();
  HRESULT UnregisterServer();
  HRESULT CanUnloadNow();

  // The classes the module's own registration enters, found by running it against a scratch
  // registry (the process's registry is not touched). Empty when that registration fails.
  std::vector<PluginClass> OwnClasses();

  // Creates a control of class clsid through the module's class object; nullptr, with error
  // set to one line, when it cannot.
  IOleObject* CreateControl(REFCLSID clsid, std::string& error);

  // Closes and releases the controls, then unloads the module when DllCanUnloadNow returns
  // S_OK. True when the module was unloaded; controls still held elsewhere keep it loaded.
  bool Unload();

 private:
  std::string path_;
  std::string error_;
  void* handle_ = nullptr;
  DllRegisterServerFn register_ = nullptr;
  DllUnregisterServerFn unregister_ = nullptr;
  DllGetClassObjectFn getClassObject_ = nullptr;
  DllCanUnloadNowFn canUnloadNow_ = nullptr;
  std::vector<ComPtr<IOleObject>> controls_;
};

// Gives the control its client site and runs its Properties verb (the modal sheet).
HRESULT RunPropertiesVerb(IOleObject& control, IOleClientSite* site);

// "0x80040200".
std::string HresultText(HRESULT hr);

}  // namespace kz3

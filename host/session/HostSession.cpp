/*
 * Brings up a node, a link to it, the site, the plug-in module and its control, in that order,
 * because each step needs the ones before. Construction stops at the first step that fails and
 * does not throw for the failures handled here; error_ holds the reason. The program ID read from
 * the node decides which class is created, whether the module comes from a given path or from the
 * registry. Run, About and Draw then work on that control and answer with an error code when it is
 * absent.
 */
#include "host/session/HostSession.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>

#include "common/TextForms.h"
#include "host/session/RegistryLocations.h"
#include "host/session/Trace.h"

namespace kz3 {

// Finds the module from the running executable's own path, not the current directory. The bare
// file name is the fallback when that path cannot be read or neither place holds the file.
std::string ModuleBesideHost() {
  std::array<char, 4096> self{};
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return "KZ3.OCX";
  const std::filesystem::path folder =
      std::filesystem::path(std::string(self.data(), static_cast<std::size_t>(n))).parent_path();
  // Beside the host in the build; in lib/kz3 beside bin when installed.
  for (const char* relative : {"KZ3.OCX", "../lib/kz3/KZ3.OCX"}) {
    // Normalizing removes the "..": from /usr/bin the second place becomes /usr/lib/kz3/KZ3.OCX.
    const std::filesystem::path module = (folder / relative).lexically_normal();
    std::error_code ec;
    if (std::filesystem::is_regular_file(module, ec)) return module.string();
  }
  return "KZ3.OCX";
}

namespace {
// Counts constructions, including sessions that fail later, and does not go down when a session
// ends.
std::atomic<int> g_opened{0};
}  // namespace

int HostSession::Opened() {
  return g_opened.load();
}

HostSession::HostSession(const std::string& registryPath, const std::string& registryHint,
                         const NodeOptions& options)
    : registryPath_(registryPath), registryHint_(registryHint) {
  ++g_opened;
  if (options.statePath) {
    if (auto error = node_.AttachStateFile(*options.statePath)) {
      error_ = *error;
      return;
    }
  }
  link_ = MakeNodeLink(options.url, options.timeoutMs, node_, error_);
  if (!link_) return;
  site_.emplace(*link_);
  // The plug-in is found by what the node says it runs.
  kz3::ProgramId id{};
  if (const std::int32_t status = link_->ReadProgramId(id); status != 0) {
    error_ = "cannot reach the node at " + link_->Url() + ": " + link::StatusText(status);
    // Set for this failure alone, so a node that does not answer can be told from a plug-in that
    // is not found.
    unreachable_ = true;
    return;
  }
  // Both lookups compare program IDs in this text form, so it must be set before either runs.
  programId_ = HexBytes(id);
  CLSID clsid{};
  const bool loaded = options.modulePath ? LoadModule(*options.modulePath, clsid)
                                         : LoadFromRegistry(registryPath, registryHint, clsid);
  if (!loaded) return;
  control_ = plugin_->CreateControl(clsid, error_);
}

// Fills clsid and returns true only when the registered module has loaded; otherwise error_ says
// why and clsid is left as it was.
bool HostSession::LoadFromRegistry(const std::string& registryPath, const std::string& registryHint,
                                   CLSID& clsid) {
  const std::vector<RegistryLocation> order = LookupOrder(registryPath);
  const std::string& programId = programId_;
  RegistryLookup lookup = FindRegisteredPlugin(order, programId);
  if (!lookup.error.empty()) {
    error_ = lookup.error;
    return false;
  }
  if (!lookup.found) {
    error_ = "no plug-in for the KZ3_1E node (program ID " + programId + ") is registered in " +
             DescribeLocations(order) + "; register it with: kz3-host " +
             (registryHint.empty() ? "" : registryHint + " ") + "register " + ModuleBesideHost();
    return false;
  }
  const RegisteredPlugin& found = *lookup.found;
  plugin_ = std::make_unique<LoadedPlugin>(found.plugin.modulePath);
  if (!plugin_->Ok()) {
    error_ = plugin_->Error() + " (registered in " + found.location.path + " for " +
             GuidToString(found.plugin.clsid) + ")";
    return false;
  }
  // Moves just the tree out of the lookup, so found.plugin can still be read below. The scope
  // refers to the tree now held by registry_, hence this order, and it is in place before the
  // constructor creates the control.
  registry_ = std::move(lookup.found->tree);
  registryScope_.emplace(*registry_);
  clsid = found.plugin.clsid;
  return true;
}

bool HostSession::LoadModule(const std::string& modulePath, CLSID& clsid) {
  plugin_ = std::make_unique<LoadedPlugin>(modulePath);
  if (!plugin_->Ok()) {
    error_ = plugin_->Error();
    return false;
  }
  const std::string& programId = programId_;
  // The first class whose program ID equals the node's is taken. A module that loads but has no
  // such class is still an error.
  for (const PluginClass& c : plugin_->OwnClasses()) {
    if (c.nodeProgramId == programId) {
      clsid = c.clsid;
      return true;
    }
  }
  error_ = modulePath + ": registers no plug-in for the KZ3_1E node (program ID " + programId + ")";
  return false;
}

HRESULT HostSession::Run() {
  // A control exists only if the site was set up before it, so this one test also covers the use
  // of site_ below.
  if (control_ == nullptr) return E_UNEXPECTED;
  return RunPropertiesVerb(*control_, &*site_);
}

namespace {
// Asks the control for one of its interfaces, with the reference the query hands back.
template <class Interface>
ComPtr<Interface> Query(IOleObject* control, REFIID iid) {
  ComPtr<Interface> result;
  // Only S_OK counts; a missing control and a refused query both come back as null, which the
  // callers turn into E_NOINTERFACE.
  if (control == nullptr || control->QueryInterface(iid, result.put_void()) != S_OK) return nullptr;
  return result;
}
}  // namespace

HRESULT HostSession::About() {
  ComPtr<IDispatch> dispatch = Query<IDispatch>(control_, IID_IDispatch);
  return dispatch ? dispatch->Invoke(DISPID_ABOUTBOX) : E_NOINTERFACE;
}

HRESULT HostSession::Draw(HDC target, const RECT& bounds) {
  ComPtr<IViewObject> view = Query<IViewObject>(control_, IID_IViewObject);
  return view ? view->Draw(target, &bounds) : E_NOINTERFACE;
}

}  // namespace kz3

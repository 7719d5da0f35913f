/*
 * Finds plug-in classes in a registry tree and runs the module behind one. A lookup lists the
 * classes under CLSID, matches a node's program identifier and yields a module path. LoadedPlugin
 * checks that file, maps it and resolves its four exports, leaving a message in error_ when a step
 * fails. Controls made through its class factory are held by the LoadedPlugin until Unload, which
 * must let go of them before the module can be unmapped.
 */
#include "host/session/PluginLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "registry/Registry.h"

namespace kz3 {

namespace {
// A missing key on the way and a key without a default value both give an empty string, so callers
// that care must look for the key themselves, as List does for ProgramID.
std::string DefaultValue(const RegistryKey& key, std::string_view path) {
  const RegistryKey* k = &key;
  for (std::string_view name : SplitKeyPath(path)) {
    k = k->Subkey(name);
    if (k == nullptr) return "";
  }
  return k->defaultValue.value_or("");
}

// What makes the file no module this process can map; empty when it may go to dlopen. dlopen
// maps the segments the file's headers name without checking they are there, so a module cut
// short would kill the process with a bus error on its first touch of a missing page.
std::string ModuleFileProblem(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; this way the open returns and the
  // file type check turns it down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Asks about the open descriptor rather than the path, so type and size belong to the very file
  // read below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return "not a regular file";
  const auto size = static_cast<std::uint64_t>(info.st_size);
  auto readAt = [fd, size](void* to, std::uint64_t bytes, std::uint64_t at) {
    // Written as a subtraction because at + bytes could wrap around with offsets taken from the
    // file. For a size of 100, 20 bytes at 90 fail, since only 10 are left. A short read counts as
    // failure too.
    return at <= size && bytes <= size - at &&
           ::pread(fd, to, bytes, static_cast<off_t>(at)) == static_cast<ssize_t>(bytes);
  };
  ElfW(Ehdr) header{};
  if (!readAt(&header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return "not an ELF file";
  // The entry size must match as well, because the program headers are read below straight into an
  // array of this struct.
  if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_phentsize != sizeof(ElfW(Phdr)))
    return "an ELF file of another word size";
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!readAt(segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff))
    return "the file ends before its program headers (cut short?)";
  // In a file of 4096 bytes, a segment at offset 4000 with 200 file bytes is refused, as 96
  // remain. The file size counts here and not the memory size, whose excess is zero-filled and
  // needs no bytes in the file.
  for (const ElfW(Phdr) & s : segments)
    if (s.p_type == PT_LOAD && (s.p_offset > size || s.p_filesz > size - s.p_offset))
      return "the file ends inside its loadable segments (cut short?)";
  return {};
}

// Looks an export up by name; nullptr when the module has none.
template <class Function>
Function Export(void* handle, const char* name) {
  // The lookup goes by name alone, so the function type given by the caller must be the export's
  // real one.
  return reinterpret_cast<Function>(::dlsym(handle, name));
}
}  // namespace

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
    // Keys that are no GUID or have no Node\ProgramID are passed over silently. A class without
    // ProgID or InprocServer32 is still listed, with that text empty.
    if (!clsid || node == nullptr || node->Subkey("ProgramID") == nullptr) continue;
    plugins.push_back({*clsid, DefaultValue(key, "ProgID"), DefaultValue(*node, "ProgramID"),
                       DefaultValue(key, "InprocServer32")});
  }
  return plugins;
}

std::optional<PluginClass> PluginLoader::FindForNode(const RegistryTree& registry,
                                                     std::string_view programId) {
  // The texts must be equal to the letter, spacing included, and the first class in registry order
  // wins.
  for (PluginClass& plugin : List(registry))
    if (plugin.nodeProgramId == programId) return std::move(plugin);
  return std::nullopt;
}

std::optional<std::string> PluginLoader::FindModuleForNode(const RegistryTree& registry,
                                                           const std::string& programId) {
  std::optional<PluginClass> plugin = FindForNode(registry, programId);
  // No value means no class matched; an empty string means one matched but names no module, which
  // LoadedPlugin then reports as no path given.
  return plugin ? std::optional<std::string>(plugin->modulePath) : std::nullopt;
}

// ---- the loaded module

LoadedPlugin::LoadedPlugin(const std::string& modulePath) {
  if (modulePath.empty()) {
    error_ = "no module path given";
    return;
  }
  std::error_code ec;
  // dlopen searches the library directories for a name without a slash; an absolute path makes it
  // load exactly the file checked here.
  path_ = std::filesystem::absolute(modulePath, ec).lexically_normal().string();
  if (ec) path_ = modulePath;
  const auto status = std::filesystem::status(path_, ec);
  if (!std::filesystem::exists(status)) {
    error_ = modulePath + ": no such file";
    return;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error_ = modulePath + ": not a file";
    return;
  }
  if (const std::string problem = ModuleFileProblem(path_); !problem.empty()) {
    error_ = modulePath + ": not a loadable module: " + problem;
    return;
  }
  // RTLD_NOW makes an unresolved function fail here, with a message, rather than at its first
  // call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
  void* handle = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so it is asked once and the result kept.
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
  // Set only once all four exports are there; on the failing paths the handle is closed or was
  // never had.
  handle_ = handle;
}

LoadedPlugin::~LoadedPlugin() {
  // The result is dropped: a module that refuses to unload simply stays mapped.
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

std::vector<PluginClass> LoadedPlugin::OwnClasses() {
  // The module registers itself into a throwaway tree, and its classes are read back from there,
  // so the registry in use gains no entries. The inner block ends the scope before the tree is
  // read.
  RegistryTree scratch;
  HRESULT hr;
  {
    RegistryScope scope(scratch);
    hr = RegisterServer();
  }
  return hr == S_OK ? PluginLoader::List(scratch) : std::vector<PluginClass>();
}

// The pointer returned is borrowed: controls_ holds the reference, so the caller must not release
// it or use it after Unload.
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

bool LoadedPlugin::Unload() {
  if (!Ok()) return false;
  // The order matters: controls are closed, then released, and only then is the module asked,
  // since live objects would make it refuse. Unmapping it under a live control would leave that
  // control's methods pointing at missing code. Even when the module refuses and false is
  // returned, the controls are already gone.
  for (const ComPtr<IOleObject>& control : controls_) control->Close();
  controls_.clear();
  if (canUnloadNow_() != S_OK) return false;
  ::dlclose(handle_);
  handle_ = nullptr;
  error_ = path_ + ": unloaded";
  return true;
}

HRESULT RunPropertiesVerb(IOleObject& control, IOleClientSite* site) {
  // The site must be in place before the verb runs, as the control reaches the node through it. It
  // is not taken back afterwards, so it has to outlive the control's use of it.
  const HRESULT hr = control.SetClientSite(site);
  return FAILED(hr) ? hr : control.DoVerb(OLEIVERB_PROPERTIES, nullptr);
}

}  // namespace kz3

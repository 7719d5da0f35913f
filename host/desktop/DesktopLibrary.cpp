#include "host/desktop/DesktopLibrary.h"

#include <dlfcn.h>

#include <cstdlib>

#include "ui/Backend.h"

namespace kz3 {

namespace {

#if defined(KZ3_DESKTOP_LIBRARY)
const kz3qt::DesktopEntries* g_entries = nullptr;

// The desktop library lies beside the platform library, in a build (bin/) and once installed
// (lib/kz3/). Its full path is asked for, not its name: a sanitizer's dlopen searches from
// itself, not from the program, and would miss the program's RUNPATH.
std::string DesktopLibraryPath() {
  Dl_info platform{};
  const auto inPlatform = reinterpret_cast<void*>(&CurrentBackend);
  if (::dladdr(inPlatform, &platform) == 0 || platform.dli_fname == nullptr)
    return KZ3_DESKTOP_LIBRARY;
  const std::string path = platform.dli_fname;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return KZ3_DESKTOP_LIBRARY;
  return path.substr(0, slash + 1) + KZ3_DESKTOP_LIBRARY;
}
#endif

}  // namespace

const kz3qt::DesktopEntries* LoadDesktop(std::string& why) {
#if defined(KZ3_DESKTOP_LIBRARY)
  if (g_entries) return g_entries;
  // It stays loaded to the end of the process.
  void* library = ::dlopen(DesktopLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entries = library ? ::dlsym(library, "kz3qt_desktop_entries") : nullptr;
  if (!entries) {
    why = std::string("the desktop front end cannot be loaded: ") + ::dlerror();
    return nullptr;
  }
  g_entries = reinterpret_cast<const kz3qt::DesktopEntries* (*)()>(entries)();
  return g_entries;
#else
  why = "this kz3-host was built without the desktop front end (Qt 6)";
  return nullptr;
#endif
}

const kz3qt::DesktopEntries& LoadedDesktop() {
  std::string why;
  const kz3qt::DesktopEntries* entries = LoadDesktop(why);
  if (!entries) std::abort();  // only called while a window shows, which loaded the library
  return *entries;
}

}  // namespace kz3

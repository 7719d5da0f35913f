#include "host/DesktopLibrary.h"

#include <dlfcn.h>

#include <cstdlib>

namespace kz3 {

namespace {

const kz3qt::DesktopEntries* g_entries = nullptr;

}  // namespace

const kz3qt::DesktopEntries* LoadDesktop(std::string& why) {
#if defined(KZ3_DESKTOP_LIBRARY)
  if (g_entries) return g_entries;
  // Found as a linked library would be: beside the programs in a build, through the programs'
  // RUNPATH once installed. It stays loaded to the end of the process.
  void* library = ::dlopen(KZ3_DESKTOP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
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

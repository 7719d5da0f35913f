/*
 * Keeps a list of the live control modules, which add themselves on construction and leave on
 * destruction. AfxGetInstanceHandle searches it for the module whose resources are current.
 */
#include "ole/ControlModule.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {
std::vector<const COleControlModule*>& Modules() {
  // Built on first use, so a module constructed during static initialisation finds the list ready.
  static std::vector<const COleControlModule*> modules;
  return modules;
}
}  // namespace

std::string AfxGetModuleFileName(HINSTANCE instance) {
  Dl_info info{};
  // dladdr finds the loaded file that contains this address, so the instance must lie inside the
  // module's own image.
  if (instance == nullptr || ::dladdr(instance, &info) == 0 || info.dli_fname == nullptr ||
      *info.dli_fname == '\0')
    return "";
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, ec);
  return ec ? "" : file.lexically_normal().string();
}

COleControlModule::COleControlModule(HINSTANCE instance, const char* appName)
    : CWinApp(appName), m_hInstance(instance) {
  Modules().push_back(this);
}

COleControlModule::~COleControlModule() {
  std::erase(Modules(), this);
}

HINSTANCE AfxGetInstanceHandle() {
  const ResourceSet* current = AfxGetResourceSet();
  if (current == nullptr) return nullptr;
  // Sets are compared by address, not content, so two modules with equal resources stay distinct.
  for (const COleControlModule* module : Modules())
    if (module->m_hInstance && &module->m_hInstance->resources() == current)
      return module->m_hInstance;
  return nullptr;
}

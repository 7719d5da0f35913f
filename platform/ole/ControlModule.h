#pragma once
// A control module's identity and its application object. A module describes itself with one
// constant ModuleInstance: the platform finds the module's file from that object's address, and
// its resources and type library through it.
#include <string>

#include "ui/Afx.h"

struct TypeLibrary;

struct ModuleInstance {
  const ResourceSet& (*resources)();
  const TypeLibrary* (*typeLibrary)();  // nullptr when the module carries none
};
using HINSTANCE = const ModuleInstance*;

// The absolute path of the file the module was loaded from; "" when it cannot be found.
std::string AfxGetModuleFileName(HINSTANCE instance);

// The application object of a control module: created when the module is loaded, destroyed when
// it is unloaded.
class COleControlModule : public CWinApp {
 public:
  explicit COleControlModule(HINSTANCE instance, const char* appName = nullptr);
  ~COleControlModule() override;
  COleControlModule(const COleControlModule&) = delete;
  COleControlModule& operator=(const COleControlModule&) = delete;

  HINSTANCE m_hInstance;
};

// The instance of the module whose code is running (whose resources are current); nullptr
// outside every module.
HINSTANCE AfxGetInstanceHandle();

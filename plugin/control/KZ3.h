#pragma once
// The module KZ3.OCX: its application object and its four exports.
#include "ole/ControlModule.h"
#include "ole/OleInterfaces.h"

// This module's identity (HINSTANCE): its file, resources and type library.
extern const ModuleInstance kKZ3Instance;

class CKZ3App : public COleControlModule {
 public:
  CKZ3App();
  ~CKZ3App() override;
  BOOL InitInstance() override;
  int ExitInstance() override;
};

// What a host calls; each runs with the module's resources current.
extern "C" {
// Enters the type library, then the control class and its Node key: 0, SELFREG_E_TYPELIB
// (the class is then not entered) or SELFREG_E_CLASS.
__attribute__((visibility("default"))) HRESULT DllRegisterServer();
// Removes the same, with the same results.
__attribute__((visibility("default"))) HRESULT DllUnregisterServer();
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                 void** object);
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow();
}

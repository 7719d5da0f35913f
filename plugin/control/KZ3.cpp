/*
 * Starts and stops the control module and provides the entry points through which COM registers
 * it, gets its class factory and asks whether it may be unloaded. One static application object
 * ties InitInstance and ExitInstance to its own construction and destruction. Each export runs
 * inside GuardedCall, with a state scope that lasts for the call.
 */
#include "control/KZ3.h"

#include "ole/Guard.h"
#include "ole/ObjectFactory.h"
#include "ole/Registration.h"
#include "res/Resources.h"
#include "res/TypeLib.h"

// Constant-initialised, so it is ready before the constructors of static objects that take its
// address, such as theApp and the control's factory, in whatever order they run.
constinit const ModuleInstance kKZ3Instance{
    &KZ3Resources, +[]() -> const TypeLibrary* { return &KZ3TypeLibrary(); }};

// Loading the module starts it; unloading ends it.
CKZ3App::CKZ3App() : COleControlModule(&kKZ3Instance, "KZ3") {
  InitInstance();
}
CKZ3App::~CKZ3App() {
  ExitInstance();
}

BOOL CKZ3App::InitInstance() {
  return COleControlModule::InitInstance();
}
int CKZ3App::ExitInstance() {
  return COleControlModule::ExitInstance();
}

namespace {
CKZ3App theApp;
}  // namespace

HRESULT DllRegisterServer() {
  return GuardedCall([] {
    AfxModuleStateScope state(&KZ3Resources());
    if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_KZ3Lib)) return SELFREG_E_TYPELIB;
    // Reaches CKZ3CtrlFactory::UpdateRegistry, which writes the class's own entries.
    if (!COleObjectFactory::UpdateRegistryAll(TRUE)) return SELFREG_E_CLASS;
    return S_OK;
  });
}

HRESULT DllUnregisterServer() {
  return GuardedCall([] {
    AfxModuleStateScope state(&KZ3Resources());
    if (!AfxOleUnregisterTypeLib(LIBID_KZ3Lib, kKZ3LibMajor, kKZ3LibMinor))
      return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(FALSE)) return SELFREG_E_CLASS;
    return S_OK;
  });
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return GuardedCall([&] {
    AfxModuleStateScope state(&KZ3Resources());
    return AfxDllGetClassObject(clsid, iid, object);
  });
}

HRESULT DllCanUnloadNow() {
  return GuardedCall([] {
    AfxModuleStateScope state(&KZ3Resources());
    return AfxDllCanUnloadNow();
  });
}

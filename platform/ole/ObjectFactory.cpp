/*
 * Keeps one process-wide list of class factories and serves objects from it. Constructing a
 * factory enters it in the list and destroying it takes it out, while AfxDllGetClassObject and
 * UpdateRegistryAll pick out the entries that belong to the module now running. CreateInstance
 * then makes the control with the factory's module resources current. Factory references and
 * server locks both feed the lock count that AfxDllCanUnloadNow reads.
 */
#include "ole/ObjectFactory.h"

#include <algorithm>
#include <vector>

#include "ole/Guard.h"

namespace {
// A function-local static exists before the first factory registers, whatever order static
// factories in different source files are constructed in.
std::vector<COleObjectFactory*>& Factories() {
  static std::vector<COleObjectFactory*> factories;
  return factories;
}
}  // namespace

COleObjectFactory::COleObjectFactory(HINSTANCE module, REFCLSID clsid, LPCSTR progId,
                                     BOOL multiInstance, CreateFunction create)
    : m_module(module),
      m_clsid(clsid),
      m_progId(progId),
      m_multiInstance(multiInstance),
      m_create(create) {
  Factories().push_back(this);
}

COleObjectFactory::~COleObjectFactory() {
  std::erase(Factories(), this);
}

BOOL COleObjectFactory::UpdateRegistry(BOOL) {
  return TRUE;
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL bRegister) {
  const HINSTANCE module = AfxGetInstanceHandle();
  BOOL ok = TRUE;
  // One failure does not end the loop: the remaining factories are still updated.
  for (COleObjectFactory* factory : Factories())
    if (factory->m_module == module && !factory->UpdateRegistry(bRegister)) ok = FALSE;
  return ok;
}

HRESULT COleObjectFactory::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid != IID_IUnknown && iid != IID_IClassFactory) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  *object = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG COleObjectFactory::AddRef() {
  AfxOleLockApp();
  return ++m_references;
}

ULONG COleObjectFactory::Release() {
  if (m_references == 0) return 0;  // more releases than references: ignore the extra ones
  AfxOleUnlockApp();
  return --m_references;
}

HRESULT COleObjectFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return GuardedCall([&] {
    AfxModuleStateScope scope(m_module ? &m_module->resources() : AfxGetResourceSet());
    COleControl* control = m_create();
    if (control == nullptr) return E_OUTOFMEMORY;
    // If the query fails, the release below drops the creation's reference and the control deletes
    // itself.
    const HRESULT hr = control->QueryInterface(iid, object);
    control->Release();  // the creation's reference: the query's is the caller's
    return hr;
  });
}

HRESULT COleObjectFactory::LockServer(BOOL lock) {
  // m_locks counts this factory's own locks, so a surplus unlock cannot lower the count shared by
  // the process.
  if (lock) {
    ++m_locks;
    AfxOleLockApp();
  } else if (m_locks > 0) {
    --m_locks;
    AfxOleUnlockApp();
  }
  return S_OK;
}

HRESULT AfxDllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const HINSTANCE module = AfxGetInstanceHandle();
  for (COleObjectFactory* factory : Factories())
    if (factory->GetModule() == module && factory->GetClassID() == clsid)
      return factory->QueryInterface(iid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT AfxDllCanUnloadNow() {
  return AfxOleLockCount() == 0 ? S_OK : S_FALSE;
}

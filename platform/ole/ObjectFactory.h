#pragma once
// The framework's object factory: one static instance per control class of a module, serving the
// class's objects and writing or removing its registry entries.
#include "ole/ControlModule.h"
#include "ole/OleControl.h"

class COleObjectFactory : public IClassFactory {
 public:
  using CreateFunction = COleControl* (*)();

  // module: the module the class belongs to; multiInstance: an out-of-process server would
  // start one process per object (an in-process module ignores it).
  COleObjectFactory(HINSTANCE module, REFCLSID clsid, LPCSTR progId, BOOL multiInstance,
                    CreateFunction create);
  virtual ~COleObjectFactory();
  COleObjectFactory(const COleObjectFactory&) = delete;
  COleObjectFactory& operator=(const COleObjectFactory&) = delete;

  REFCLSID GetClassID() const { return m_clsid; }
  LPCSTR GetProgID() const { return m_progId; }
  HINSTANCE GetModule() const { return m_module; }
  BOOL IsMultiInstance() const { return m_multiInstance; }

  // Writes (TRUE) or removes (FALSE) the class's registry entries. The default writes nothing.
  virtual BOOL UpdateRegistry(BOOL bRegister);
  // UpdateRegistry of every factory of the current module; FALSE when one of them failed.
  static BOOL UpdateRegistryAll(BOOL bRegister);

  // IClassFactory. The factory is static: references only keep the module loaded.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  HINSTANCE m_module;
  CLSID m_clsid;
  LPCSTR m_progId;
  BOOL m_multiInstance;
  CreateFunction m_create;
  ULONG m_references = 0;
  ULONG m_locks = 0;
};

// The class object of clsid among the current module's factories.
HRESULT AfxDllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
// S_OK when no control, class object reference or server lock is outstanding, else S_FALSE.
HRESULT AfxDllCanUnloadNow();

#pragma once
// The framework's control class. A control is a reference-counted object that a container
// embeds through IOleObject (client site, verbs), draws through IViewObject and calls through
// IDispatch. Each of these entries runs with the resources of the control's module current.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ole/ControlModule.h"
#include "ole/OleInterfaces.h"
#include "ui/Afx.h"
#include "ui/Gdi.h"

struct MSG;
using LPMSG = MSG*;

// Saved state: property name to text.
using PropertyBag = std::map<std::string, std::string>;

// One exchange of a control's saved state, loading from or saving to a bag.
class CPropExchange {
 public:
  CPropExchange(PropertyBag& bag, bool loading) : bag_(bag), loading_(loading) {}
  BOOL IsLoading() const { return loading_; }
  // Exchanges one number; when loading, a missing or unreadable entry gives defaultValue.
  void ExchangeNumber(const char* name, DWORD& value, DWORD defaultValue);

 private:
  PropertyBag& bag_;
  bool loading_;
};

class COleControl;

// One line of a dispatch map: a method without parameters or result.
struct DispatchEntry {
  const char* name;
  DISPID id;
  std::function<void(COleControl&)> invoke;
};
using DispatchMap = std::vector<DispatchEntry>;

namespace disp {
template <class T>
DispatchEntry Method(const char* name, DISPID id, void (T::*method)()) {
  return {name, id, [method](COleControl& c) { (static_cast<T&>(c).*method)(); }};
}
}  // namespace disp

// Saved-state versions: major in the high word, minor in the low word.
constexpr DWORD MakeVersion(WORD major, WORD minor) {
  return (static_cast<DWORD>(major) << 16) | minor;
}

class COleControl : public CWnd, public IOleObject, public IViewObject, public IDispatch {
 public:
  // Starts with one reference, which its creator owns (or never releases, for a control that
  // lives on the stack or as a member).
  COleControl();
  ~COleControl() override;

  // IUnknown: one count for every interface; the control deletes itself when it reaches 0.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IOleObject. The control keeps one reference on its site.
  HRESULT SetClientSite(IOleClientSite* site) override;
  HRESULT GetClientSite(IOleClientSite** site) override;
  HRESULT DoVerb(LONG verb, HWND parent) override;
  HRESULT Close() override;

  // IViewObject: OnDraw on the target's bounds (also the invalid area).
  HRESULT Draw(HDC target, const RECT* bounds) override;

  // IDispatch, through the dispatch map.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetIDOfName(LPCSTR name, DISPID* id) override;
  HRESULT Invoke(DISPID id) override;

  // The site the container gave this control, or nullptr; no reference is added for the caller.
  IOleClientSite* GetClientSite() const { return m_pClientSite; }

  // The class's identity, as its registration gives it.
  virtual HRESULT GetClassID(CLSID* clsid);
  virtual UINT GetUserTypeNameID() const { return 0; }
  virtual DWORD GetMiscStatus() const { return 0; }

  // The saved state, through DoPropExchange.
  void SaveState(PropertyBag& bag);
  void LoadState(PropertyBag& bag);
  // The saved-state version last loaded (0 until a state was loaded or reset).
  DWORD GetVersionLoaded() const { return m_dwVersionLoaded; }

 protected:
  // The primary dispatch interface (answered like IDispatch) and the events interface.
  void InitializeIIDs(const IID* primary, const IID* events);

  virtual void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid);
  // The default exchanges the stock properties (this platform has none to exchange).
  virtual void DoPropExchange(CPropExchange* exchange);
  // Back to the defaults: DoPropExchange loading from an empty bag.
  virtual void OnResetState();
  // The properties verb; FALSE when the control has none.
  virtual BOOL OnProperties(LPMSG message, HWND parent, LPCRECT rect);
  virtual const DispatchMap* GetDispatchMap() const { return nullptr; }
  // The type library that describes the control; nullptr when there is none.
  virtual const TypeLibrary* GetTypeLib() const;

  // Exchanges the saved-state version. Loading records the stored one; saving stores
  // currentVersion when convert is set (older states are converted), else the one loaded.
  BOOL ExchangeVersion(CPropExchange* exchange, DWORD currentVersion, BOOL convert = TRUE);
  void ExchangeStockProps(CPropExchange* exchange);

  IOleClientSite* m_pClientSite = nullptr;
  const IID* m_piidPrimary = nullptr;
  const IID* m_piidEvents = nullptr;
  DWORD m_dwVersionLoaded = 0;

 private:
  // The module the control was created in, whose resources its entries make current.
  const ResourceSet* m_resources;
  HINSTANCE m_hInstance;
  ULONG m_references = 1;
};

// The process's count of live controls, outstanding class objects and server locks; a module
// may be unloaded only when it is 0.
void AfxOleLockApp();
void AfxOleUnlockApp();
long AfxOleLockCount();

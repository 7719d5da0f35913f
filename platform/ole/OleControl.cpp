/*
 * Implements a control's lifetime, the calls a host makes on it and its saved state. The
 * constructor captures the current module's resources and instance and raises the process lock
 * count, which the destructor lowers again. DoVerb, Draw and Invoke run inside GuardedCall and
 * make the captured resources current before they reach the overridable handler or the dispatch
 * map entry. SaveState, LoadState and OnResetState go through DoPropExchange, where the
 * CPropExchange object decides the direction, so one function describes the properties both ways.
 */
#include "ole/OleControl.h"

#include <cstdlib>
#include <string_view>

#include "ole/Guard.h"
#include "ole/TypeLibrary.h"
#include "registry/RegistryTree.h"

namespace {
long g_lockCount = 0;

// The module's resources for the span of one entry; a control made outside every module (a
// test's) keeps whatever is current.
class EntryScope {
 public:
  explicit EntryScope(const ResourceSet* resources)
      : scope_(resources ? resources : AfxGetResourceSet()) {}

 private:
  AfxModuleStateScope scope_;
};

constexpr const char* kVersionProperty = "_Version";
}  // namespace

void AfxOleLockApp() {
  ++g_lockCount;
}
void AfxOleUnlockApp() {
  --g_lockCount;
}
long AfxOleLockCount() {
  return g_lockCount;
}

// ---- saved state

void CPropExchange::ExchangeNumber(const char* name, DWORD& value, DWORD defaultValue) {
  if (!loading_) {
    bag_[name] = std::to_string(value);
    return;
  }
  // The default goes in first, so a missing or rejected entry simply leaves it in place.
  value = defaultValue;
  auto it = bag_.find(name);
  // Empty text has to be caught here: strtoull would stop at its end at once and it would pass as
  // 0.
  if (it == bag_.end() || it->second.empty()) return;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(it->second.c_str(), &end, 10);
  // The whole text must be digits that fit 32 bits: "65538" is taken, "12x" and "4294967296" are
  // not. The minus sign is tested separately because strtoull accepts it and negates the result as
  // an unsigned number.
  if (*end == '\0' && it->second[0] != '-' && parsed <= 0xFFFFFFFFull)
    value = static_cast<DWORD>(parsed);
}

// ---- the control

COleControl::COleControl() : m_resources(AfxGetResourceSet()), m_hInstance(AfxGetInstanceHandle()) {
  AfxOleLockApp();
}

COleControl::~COleControl() {
  if (m_pClientSite) m_pClientSite->Release();
  AfxOleUnlockApp();
}

HRESULT COleControl::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // COM identifies an object by its IUnknown pointer, so that query must give the same pointer
  // each time. The control inherits IUnknown through three interfaces, and the IOleObject one is
  // the choice here.
  if (iid == IID_IUnknown || iid == IID_IOleObject) {
    *object = static_cast<IOleObject*>(this);
  } else if (iid == IID_IViewObject) {
    *object = static_cast<IViewObject*>(this);
  } else if (iid == IID_IDispatch || (m_piidPrimary && iid == *m_piidPrimary)) {
    *object = static_cast<IDispatch*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG COleControl::AddRef() {
  return ++m_references;
}

ULONG COleControl::Release() {
  // The count is copied to a local because m_references is gone once the object has deleted
  // itself.
  const ULONG left = --m_references;
  if (left == 0) delete this;
  return left;
}

HRESULT COleControl::SetClientSite(IOleClientSite* site) {
  // Referencing the new site before releasing the old one keeps the site alive when the same one
  // is set again.
  if (site) site->AddRef();
  if (m_pClientSite) m_pClientSite->Release();
  m_pClientSite = site;
  return S_OK;
}

HRESULT COleControl::GetClientSite(IOleClientSite** site) {
  if (site == nullptr) return E_POINTER;
  *site = m_pClientSite;
  if (m_pClientSite) m_pClientSite->AddRef();
  return S_OK;
}

HRESULT COleControl::DoVerb(LONG verb, HWND parent) {
  return GuardedCall([&] {
    if (verb != OLEIVERB_PROPERTIES) return E_NOTIMPL;
    EntryScope scope(m_resources);
    // A control whose OnProperties returns FALSE answers as if it did not know the verb.
    return OnProperties(nullptr, parent, nullptr) ? S_OK : E_NOTIMPL;
  });
}

HRESULT COleControl::Close() {
  return SetClientSite(nullptr);
}

HRESULT COleControl::Draw(HDC target, const RECT* bounds) {
  if (target == nullptr || bounds == nullptr) return E_INVALIDARG;
  return GuardedCall([&] {
    EntryScope scope(m_resources);
    CDC dc(target);
    const CRect rect(*bounds);
    OnDraw(&dc, rect, rect);
    return S_OK;
  });
}

HRESULT COleControl::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = GetTypeLib() ? 1 : 0;
  return S_OK;
}

HRESULT COleControl::GetIDOfName(LPCSTR name, DISPID* id) {
  if (name == nullptr || id == nullptr) return E_POINTER;
  *id = DISPID_UNKNOWN;
  if (const DispatchMap* map = GetDispatchMap())
    for (const DispatchEntry& e : *map)
      if (NamesEqual(e.name, name)) {
        *id = e.id;
        return S_OK;
      }
  return DISP_E_UNKNOWNNAME;
}

HRESULT COleControl::Invoke(DISPID id) {
  return GuardedCall([&] {
    const DispatchMap* map = GetDispatchMap();
    if (map == nullptr) return DISP_E_MEMBERNOTFOUND;
    for (const DispatchEntry& e : *map)
      if (e.id == id) {
        EntryScope scope(m_resources);
        e.invoke(*this);
        return S_OK;
      }
    return DISP_E_MEMBERNOTFOUND;
  });
}

HRESULT COleControl::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = GUID_NULL;
  return E_NOTIMPL;
}

void COleControl::SaveState(PropertyBag& bag) {
  CPropExchange exchange(bag, /*loading=*/false);
  DoPropExchange(&exchange);
}

void COleControl::LoadState(PropertyBag& bag) {
  CPropExchange exchange(bag, /*loading=*/true);
  DoPropExchange(&exchange);
}

void COleControl::InitializeIIDs(const IID* primary, const IID* events) {
  m_piidPrimary = primary;
  m_piidEvents = events;
}

void COleControl::OnDraw(CDC*, const CRect&, const CRect&) {}

void COleControl::DoPropExchange(CPropExchange* exchange) {
  ExchangeStockProps(exchange);
}

void COleControl::OnResetState() {
  PropertyBag empty;
  LoadState(empty);
}

BOOL COleControl::OnProperties(LPMSG, HWND, LPCRECT) {
  return FALSE;
}

const TypeLibrary* COleControl::GetTypeLib() const {
  // Null both for a control created outside every module and for a module that carries no library.
  return m_hInstance && m_hInstance->typeLibrary ? m_hInstance->typeLibrary() : nullptr;
}

BOOL COleControl::ExchangeVersion(CPropExchange* exchange, DWORD currentVersion, BOOL convert) {
  if (exchange->IsLoading()) {
    // A state without a version entry counts as currentVersion. Version 1.2 is 0x00010002 and is
    // stored as the text "65538".
    exchange->ExchangeNumber(kVersionProperty, m_dwVersionLoaded, currentVersion);
  } else {
    // Saving works on a local copy, so m_dwVersionLoaded still tells what was last loaded after a
    // newer version is written.
    DWORD version = convert ? currentVersion : m_dwVersionLoaded;
    exchange->ExchangeNumber(kVersionProperty, version, currentVersion);
  }
  return TRUE;
}

void COleControl::ExchangeStockProps(CPropExchange*) {}

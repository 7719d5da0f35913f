/*
 * Implements the control a host places for a node: it draws a bitmap, offers an about box and
 * opens the node property sheet. Its static factory creates instances and, at registration, writes
 * the class entries and the Node key. OnProperties hands over to the sheet by publishing this
 * control in g_pPropertiesControl, from which CSheet's constructor reaches the client site.
 */
#include "control/KZ3Ctrl.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "access/Sheet.h"
#include "control/KZ3.h"
#include "ole/Registration.h"
#include "registry/WinReg.h"
#include "res/TypeLib.h"

namespace {
// The three identifiers can share the number 1 because strings, bitmaps and dialogs are numbered
// separately by resource type.
constexpr UINT IDS_KZ3 = 1;
constexpr UINT IDB_KZ3 = 1;
constexpr UINT IDD_ABOUTBOX_KZ3 = 1;

constexpr const char* kProgId = "KZ3.KZ3Ctrl.1";
constexpr int kRegistrationFlags = afxRegApartmentThreading;  // and not insertable
constexpr DWORD kMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE |
                              OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE |
                              OLEMISC_RECOMPOSEONRESIZE;
constexpr DWORD kSavedStateVersion = MakeVersion(1, 0);

// Bitmap 1 is 31 x 31; the control shows its top-left 30 x 30 pixels.
constexpr int kDrawnSourceSide = 30;

// How the host finds this plug-in for a node: the default value of each subkey of
// CLSID\{...}\Node. ProgramID is the node type's 8-byte program identifier.
struct NodeSubkey {
  const char* name;
  const char* value;
};
constexpr NodeSubkey kNodeSubkeys[] = {
    {"ProgramID", "93 4B 5A 33 5F 31 45 2E"},
    {"TestID", "%1"},
};

// "CLSID\{...}\Node"; "" when the CLSID does not give its 38-character text.
std::string NodeKeyPath(REFCLSID clsid) {
  // Room for 38 characters and the ending zero. StringFromGUID2 counts that zero, so success is
  // 39.
  char clsidText[39];
  if (StringFromGUID2(clsid, clsidText, sizeof clsidText) != 39) return "";
  // The longest result is 6 + 38 + 5 = 49 characters and the ending zero, which fits.
  char path[64];
  std::snprintf(path, sizeof path, "CLSID\\%s\\%s", clsidText, "Node");
  return path;
}

bool WriteNodeSubkeys(REFCLSID clsid) {
  const std::string path = NodeKeyPath(clsid);
  HKEY key = nullptr;
  // The path is tested first so that a failed CLSID conversion never reaches the registry as an
  // empty name.
  if (path.empty() || RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS)
    return false;
  bool written = true;
  for (const NodeSubkey& entry : kNodeSubkeys) {
    // RegSetValueA creates the subkey when it is absent and sets its default value, so no handle
    // per entry is needed. The length leaves out the ending zero.
    if (RegSetValueA(key, entry.name, REG_SZ, entry.value,
                     static_cast<DWORD>(std::strlen(entry.value))) != ERROR_SUCCESS) {
      // Leaves the loop instead of returning, so that the key is still closed below.
      written = false;
      break;
    }
  }
  RegCloseKey(key);
  return written;
}

void RemoveNodeSubkeys(REFCLSID clsid) {
  const std::string path = NodeKeyPath(clsid);
  HKEY key = nullptr;
  // RegCreateKeyA opens the key or creates it when absent; a key created here is deleted again
  // below.
  if (path.empty() || RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) return;
  // Subkeys go first, because RegDeleteKeyA does not delete a key that still has some.
  for (const NodeSubkey& entry : kNodeSubkeys) RegDeleteKeyA(key, entry.name);
  RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str());
  RegCloseKey(key);
}
}  // namespace

// ---- class factory

CKZ3Ctrl::CKZ3CtrlFactory CKZ3Ctrl::factory;

CKZ3Ctrl::CKZ3CtrlFactory::CKZ3CtrlFactory()
    : COleObjectFactory(&kKZ3Instance, CLSID_KZ3, kProgId, FALSE, &CKZ3Ctrl::CreateObject) {}

BOOL CKZ3Ctrl::CKZ3CtrlFactory::UpdateRegistry(BOOL bRegister) {
  // Only the class registration decides the result: a Node key that could not be written or
  // removed is not reported.
  if (bRegister) {
    WriteNodeSubkeys(GetClassID());
    return AfxOleRegisterControlClass(GetModule(), GetClassID(), GetProgID(), IDS_KZ3, IDB_KZ3,
                                      kRegistrationFlags, kMiscStatus, LIBID_KZ3Lib, kKZ3LibMajor,
                                      kKZ3LibMinor);
  }
  // Done before the class is unregistered, because the Node key lies beneath the class's own key.
  RemoveNodeSubkeys(GetClassID());
  return AfxOleUnregisterClass(GetClassID(), GetProgID());
}

// ---- the control

CKZ3Ctrl::CKZ3Ctrl() {
  InitializeIIDs(&DIID_DKZ3, &DIID_DKZ3Events);
}

CKZ3Ctrl::~CKZ3Ctrl() = default;

COleControl* CKZ3Ctrl::CreateObject() {
  return new CKZ3Ctrl;
}

HRESULT CKZ3Ctrl::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_KZ3;
  return S_OK;
}

UINT CKZ3Ctrl::GetUserTypeNameID() const {
  return IDS_KZ3;
}
DWORD CKZ3Ctrl::GetMiscStatus() const {
  return kMiscStatus;
}

const DispatchMap* CKZ3Ctrl::GetDispatchMap() const {
  // Static, so the returned pointer stays valid after the call and all instances share one map.
  static const DispatchMap map{disp::Method("AboutBox", DISPID_ABOUTBOX, &CKZ3Ctrl::AboutBox)};
  return &map;
}

const TypeLibrary* CKZ3Ctrl::GetTypeLib() const {
  return &KZ3TypeLibrary();
}

void CKZ3Ctrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect&) {
  CRect bounds = rcBounds;
  // Bounds may arrive with their edges swapped; normalising makes width and height non-negative,
  // so StretchBlt does not mirror the picture.
  bounds.NormalizeRect();

  CBitmap bitmap;
  if (!bitmap.LoadBitmap(IDB_KZ3)) return;
  HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return;
  CDC screenDC(screen);
  CDC memDC;
  if (memDC.CreateCompatibleDC(&screenDC)) {
    HBITMAP previous = memDC.SelectObject(&bitmap);
    pdc->StretchBlt(bounds.left, bounds.top, bounds.Width(), bounds.Height(), &memDC, 0, 0,
                    kDrawnSourceSide, kDrawnSourceSide, SRCCOPY);
    // The bitmap must be selected out of the device context before it can be deleted, so the
    // previous one is put back first.
    memDC.SelectObject(previous);
    memDC.DeleteDC();
  }
  ::ReleaseDC(nullptr, screen);
  bitmap.DeleteObject();
}

void CKZ3Ctrl::DoPropExchange(CPropExchange* pPX) {
  // The version is exchanged before the base class's properties, so loading and saving keep the
  // same order.
  ExchangeVersion(pPX, kSavedStateVersion);
  COleControl::DoPropExchange(pPX);
}

void CKZ3Ctrl::OnResetState() {
  COleControl::OnResetState();
}

void CKZ3Ctrl::AboutBox() {
  CDialog dlgAbout(IDD_ABOUTBOX_KZ3);
  dlgAbout.DoModal();
}

BOOL CKZ3Ctrl::OnProperties(LPMSG, HWND, LPCRECT) {
  // Must be set before the sheet is constructed, since the constructor already queries the
  // interfaces.
  g_pPropertiesControl = this;
  CSheet sheet("KZ3", nullptr, 0);
  // Returns only once the sheet is closed; the interfaces are released when the local sheet object
  // is destroyed on leaving the method.
  sheet.DoModal();
  return TRUE;
}

#pragma once
// The interfaces between a container (the host) and an embedded control, as far as this system
// uses them: embedding and verbs, drawing, and the dispatch of methods.
#include "com/Unknown.h"
#include "ui/Gdi.h"
#include "ui/Window.h"

inline constexpr IID IID_IOleClientSite{0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleObject{0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IViewObject{0x0000010D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr LONG OLEIVERB_PROPERTIES = -7;

// Miscellaneous status bits a control class declares.
constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;

constexpr DISPID DISPID_ABOUTBOX = -552;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);

// The container's side of an embedded control. The plug-in asks it only for other interfaces.
struct IOleClientSite : IUnknown {
 protected:
  ~IOleClientSite() = default;
};

struct IOleObject : IUnknown {
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  // Hands out the site with one reference added.
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT DoVerb(LONG verb, HWND parent) = 0;
  // The container is done with the control: it lets go of its site.
  virtual HRESULT Close() = 0;

 protected:
  ~IOleObject() = default;
};

struct IViewObject : IUnknown {
  virtual HRESULT Draw(HDC target, const RECT* bounds) = 0;

 protected:
  ~IViewObject() = default;
};

struct IDispatch : IUnknown {
  // 1 when the object describes itself with a type library.
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetIDOfName(LPCSTR name, DISPID* id) = 0;
  // Methods without parameters or result, by dispatch identifier.
  virtual HRESULT Invoke(DISPID id) = 0;

 protected:
  ~IDispatch() = default;
};

// The module's exports, as a host looks them up by name.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

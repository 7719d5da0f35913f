#pragma once
// The interfaces between a container (the host) and an embedded control, as far as this system
// uses them: embedding and verbs, drawing, and the dispatch of methods.
#include "com/Unknown.h"
#include "ole/OleControl.h"
#include "ui/Gdi.h"

inline constexpr IID IID_IOleObject{0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IViewObject{0x0000010D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr LONG OLEIVERB_PROPERTIES = -7;
constexpr DISPID DISPID_ABOUTBOX = -552;

struct IOleObject : IUnknown {
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  // Hands out the site with one reference added.
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT DoVerb(LONG verb, HWND parent) = 0;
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

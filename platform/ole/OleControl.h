#pragma once
// The framework's control class: what the property sheet needs of it (the client site).
#include "com/Unknown.h"
#include "ui/Afx.h"

inline constexpr IID IID_IOleClientSite{0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The container's side of an embedded control. The plug-in asks it only for other interfaces.
struct IOleClientSite : IUnknown {
 protected:
  ~IOleClientSite() = default;
};

class COleControl : public CWnd {
 public:
  COleControl() = default;
  ~COleControl() override;
  // The site the container gave this control, or nullptr; no reference is added for the caller.
  IOleClientSite* GetClientSite() const { return m_pClientSite; }
  // The container hands over its site (the control keeps one reference).
  void SetClientSite(IOleClientSite* site);

 protected:
  IOleClientSite* m_pClientSite = nullptr;
};

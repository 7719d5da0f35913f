#pragma once
// The control the host embeds for a KZ3_1E node: it draws bitmap 1, shows its About box and
// answers the Properties verb with the node property sheet.
#include "ole/ObjectFactory.h"
#include "ole/OleControl.h"

class CKZ3Ctrl : public COleControl {
 public:
  CKZ3Ctrl();
  ~CKZ3Ctrl() override;

  // Dynamic creation, for the class factory.
  static COleControl* CreateObject();

  // Dispatch method AboutBox: runs dialog 1 modally.
  void AboutBox();

  HRESULT GetClassID(CLSID* clsid) override;
  UINT GetUserTypeNameID() const override;
  DWORD GetMiscStatus() const override;

 protected:
  void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
  void DoPropExchange(CPropExchange* pPX) override;
  void OnResetState() override;
  BOOL OnProperties(LPMSG pMsg, HWND hWndParent, LPCRECT lpRect) override;
  const DispatchMap* GetDispatchMap() const override;
  const TypeLibrary* GetTypeLib() const override;

 private:
  class CKZ3CtrlFactory : public COleObjectFactory {
   public:
    CKZ3CtrlFactory();
    BOOL UpdateRegistry(BOOL bRegister) override;
  };
  static CKZ3CtrlFactory factory;
};

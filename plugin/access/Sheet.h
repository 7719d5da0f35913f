#pragma once
// The node property sheet: holds the host's reader and writer for its whole life and owns the
// nineteen device pages. Every page reaches the host only through it.
#include "access/NodeValueAccess.h"
#include "ole/OleControl.h"
#include "pages/Pages.h"
#include "ui/Afx.h"

// The control whose Properties verb ran last; set by the control, never cleared.
extern COleControl* g_pPropertiesControl;

class CSheet : public CPropertySheet {
 public:
  CSheet(LPCSTR caption, CWnd* parent, UINT selectPage);
  ~CSheet() override;
  CSheet(const CSheet&) = delete;
  CSheet& operator=(const CSheet&) = delete;

  BOOL OnInitDialog() override;

  // What the pages use; null when absent.
  INodeValueWriter* m_pWriter;
  INodeValueReader* m_pReader;

 private:
  void ObtainInterfaces();

  // Filled by the queries; each holds exactly one reference until destruction.
  INodeValueWriter* m_pObtainedWriter;
  INodeValueReader* m_pObtainedReader;
  IOleClientSite* m_pClientSite;

  CKZ3PropPage m_page1;
  CPage2PropPage m_page2;
  CPage3PropPage m_page3;
  CPage4PropPage m_page4;
  CPage5PropPage m_page5;
  CPage6PropPage m_page6;
  CPage7PropPage m_page7;
  CPage8PropPage m_page8;
  CPage9PropPage m_page9;
  CPage10PropPage m_page10;
  CPage11PropPage m_page11;
  CPage12PropPage m_page12;
  CPage13PropPage m_page13;
  CPage14PropPage m_page14;
  CPage15PropPage m_page15;
  CPage16PropPage m_page16;
  CPage17PropPage m_page17;
  CPage18PropPage m_page18;
  CPage19PropPage m_page19;
};

/*
 * Builds the node's property sheet and lends its pages the host's value interfaces. The
 * constructor asks the client site of the control in g_pPropertiesControl for a reader and a
 * writer, then adds the pages, so that pointer must be set before a sheet is constructed. Either
 * interface may be missing on its own, which leaves its pointers null. The destructor gives back
 * the references the queries returned.
 */
#include "access/Sheet.h"

COleControl* g_pPropertiesControl = nullptr;

CSheet::CSheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : CPropertySheet(caption, parent, selectPage),
      m_pWriter(nullptr),
      m_pReader(nullptr),
      m_pObtainedWriter(nullptr),
      m_pObtainedReader(nullptr),
      m_pClientSite(nullptr) {
  // Without a control or a client site, the interface pointers keep the nulls of the initialiser
  // list and the sheet is still built.
  ObtainInterfaces();
  // "Node information" first, then the pages in their numbering.
  for (CPropertyPage* page :
       {static_cast<CPropertyPage*>(&m_page19), static_cast<CPropertyPage*>(&m_page1),
        static_cast<CPropertyPage*>(&m_page2), static_cast<CPropertyPage*>(&m_page3),
        static_cast<CPropertyPage*>(&m_page4), static_cast<CPropertyPage*>(&m_page5),
        static_cast<CPropertyPage*>(&m_page6), static_cast<CPropertyPage*>(&m_page7),
        static_cast<CPropertyPage*>(&m_page8), static_cast<CPropertyPage*>(&m_page9),
        static_cast<CPropertyPage*>(&m_page10), static_cast<CPropertyPage*>(&m_page11),
        static_cast<CPropertyPage*>(&m_page12), static_cast<CPropertyPage*>(&m_page13),
        static_cast<CPropertyPage*>(&m_page14), static_cast<CPropertyPage*>(&m_page15),
        static_cast<CPropertyPage*>(&m_page16), static_cast<CPropertyPage*>(&m_page17),
        static_cast<CPropertyPage*>(&m_page18)}) {
    // AddPage keeps the pointer and makes no copy, so each page must stay alive while the sheet
    // uses it; being members, they do.
    AddPage(page);
  }
}

void CSheet::ObtainInterfaces() {
  if (g_pPropertiesControl == nullptr) return;
  m_pClientSite = g_pPropertiesControl->GetClientSite();
  if (m_pClientSite == nullptr) return;
  // One reference per interface obtained (the query's), none on the site.
  if (m_pClientSite->QueryInterface(IID_INodeValueReader,
                                    reinterpret_cast<void**>(&m_pObtainedReader)) == S_OK)
    m_pReader = m_pObtainedReader;
  else
    m_pObtainedReader = nullptr;
  // Asked for independently of the reader, so a failure here does not affect a reader already
  // obtained.
  if (m_pClientSite->QueryInterface(IID_INodeValueWriter,
                                    reinterpret_cast<void**>(&m_pObtainedWriter)) == S_OK)
    m_pWriter = m_pObtainedWriter;
  else
    m_pObtainedWriter = nullptr;
}

CSheet::~CSheet() {
  // Only the obtained pointers are released. m_pWriter and m_pReader are aliases of the same
  // references, and releasing them too would drop each count twice.
  if (m_pObtainedWriter) {
    m_pObtainedWriter->Release();
    m_pObtainedWriter = nullptr;
  }
  if (m_pObtainedReader) {
    m_pObtainedReader->Release();
    m_pObtainedReader = nullptr;
  }
  m_pClientSite = nullptr;
  m_pWriter = nullptr;
  m_pReader = nullptr;
  // Pages are members: they go after this body, in reverse order of construction.
  DestroyWindow();
}

BOOL CSheet::OnInitDialog() {
  CPropertySheet::OnInitDialog();
  // With Apply and Cancel hidden below, OK is the button left for closing the sheet.
  if (HWND exit = ::GetDlgItem(m_hWnd, IDOK)) ::SetWindowTextA(exit, "Exit");
  ::ShowWindow(::GetDlgItem(m_hWnd, ID_APPLY_NOW), SW_HIDE);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDCANCEL), SW_HIDE);
  // One interface is enough to suppress the message, and the sheet opens either way.
  if (m_pWriter == nullptr && m_pReader == nullptr)
    MessageBox("Node not available!", "Plugin", MB_OK | MB_ICONEXCLAMATION);
  return TRUE;
}

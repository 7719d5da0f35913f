/*
 * Puts the framework's string, window, dialog and property sheet classes on top of plain Window
 * trees. A CWnd and its Window point at each other through m_hWnd and object, and both links are
 * cleared before the Window is freed. Dialogs are built from a template, announced to the backend,
 * initialised through OnInitDialog and, when modal, run by the backend until EndDialog sets a
 * flag. Clicks and timers are looked up in the message map first and fall back to built-in
 * handling. Sheets own their frame window and create page windows inside it on first activation.
 */
#include "ui/Afx.h"

#include <cstdio>

#include "ui/Backend.h"
#include "ui/MessageLoop.h"

// ---- CString

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures, on a copy, because a va_list cannot be walked twice. For "%d"
  // with 42 it gives 2, so three bytes are allocated and the string is then cut back to two.
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) {
    s_.clear();
  } else {
    // vsnprintf writes a terminator as well, so the buffer needs one byte more than the text until
    // the resize below drops it.
    s_.assign(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(s_.data(), s_.size(), format, args);
    s_.resize(static_cast<std::size_t>(needed));
  }
  va_end(args);
}

// ---- message maps

const MessageEntry* CCmdTarget::FindEntry(MessageEntry::Kind kind, int id) const {
  const MessageMap* map = GetMessageMap();
  if (map == nullptr) return nullptr;
  // The first matching entry wins. A timer entry matches whatever id is passed, since one handler
  // serves every timer of the window.
  for (const MessageEntry& e : *map)
    if (e.kind == kind && (kind == MessageEntry::Kind::Timer || e.id == id)) return &e;
  return nullptr;
}

// ---- CWnd

CWnd::~CWnd() { Detach(); }

CWnd* CWnd::FromHandle(HWND window) { return window ? window->object : nullptr; }

void CWnd::Attach(HWND window) {
  // The old window must lose its link first, or it would go on pointing at an object that now
  // belongs to another window.
  Detach();
  m_hWnd = window;
  if (window) window->object = this;
}

void CWnd::Detach() {
  // The window may since have been attached to a different object, and that newer link has to
  // survive.
  if (m_hWnd && m_hWnd->object == this) m_hWnd->object = nullptr;
  m_hWnd = nullptr;
}

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
void CWnd::SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
int CWnd::GetWindowText(LPSTR buffer, int capacity) const {
  return ::GetWindowTextA(m_hWnd, buffer, capacity);
}
void CWnd::GetWindowText(CString& text) const { text = m_hWnd ? CString(m_hWnd->text) : CString(); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageA(m_hWnd, message, wParam, lParam);
}
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  return ::SetTimer(m_hWnd, id, elapseMs, proc);
}
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
  return ::MessageBoxA(m_hWnd, text, caption, type);
}

void CWnd::DispatchClick(int controlId) {
  if (const MessageEntry* e = FindEntry(MessageEntry::Kind::Clicked, controlId)) e->invoke(*this, 0);
}

void CWnd::DispatchTimer(UINT_PTR id) {
  // The 0 is only a placeholder for the lookup. The real timer ID reaches the handler through
  // invoke.
  if (const MessageEntry* e = FindEntry(MessageEntry::Kind::Timer, 0))
    e->invoke(*this, id);
  else
    OnTimer(id);
}

void CWnd::OnTimer(UINT_PTR) {}

int CButton::GetCheck() const { return static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)); }
void CButton::SetCheck(int check) {
  ::SendMessageA(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0);
}

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
  // A control that is already attached is skipped, so UpdateData can run repeatedly. If the ID is
  // not found the member stays unattached and the next exchange tries again.
  if (exchange == nullptr || exchange->m_pDlgWnd == nullptr || control.m_hWnd) return;
  control.Attach(::GetDlgItem(exchange->m_pDlgWnd->m_hWnd, id));
}

// ---- window trees

std::unique_ptr<Window> BuildWindow(const DialogTemplate& dialog, Window* parent) {
  // Only the new window's parent pointer is set here. The caller must store the result, in
  // parent->children or as an owned top-level window.
  auto window = std::make_unique<Window>();
  window->kind = ControlKind::Dialog;
  window->id = dialog.id;
  window->resource = dialog.id;
  window->text = dialog.caption;
  window->rect = {0, 0, dialog.cx, dialog.cy};
  window->fontName = dialog.fontName;
  window->fontPointSize = dialog.fontPointSize;
  window->parent = parent;
  for (const ControlTemplate& c : dialog.controls) {
    auto control = std::make_unique<Window>();
    control->kind = c.kind;
    control->id = c.id;
    control->text = c.text;
    control->style = c.style;
    control->rect = c.rect;
    control->resource = c.resource;
    control->visible = (c.style & ControlStyle::kHidden) == 0;
    control->enabled = (c.style & ControlStyle::kDisabled) == 0;
    // The raw pointer stays valid when the caller moves the unique_ptr, as the Window itself does
    // not move.
    control->parent = window.get();
    window->children.push_back(std::move(control));
  }
  return window;
}

// Cuts timers and object links from the leaves upwards but frees no memory. Objects such as
// control members often outlive their windows, and the cleared m_hWnd keeps them from using a
// freed one.
void ReleaseWindowTree(Window& window) {
  for (auto& child : window.children) ReleaseWindowTree(*child);
  MessageLoop::Instance().KillTimers(&window);
  if (window.object) {
    window.object->m_hWnd = nullptr;
    window.object = nullptr;
  }
}

namespace {
// Removes a child window (a page) from its parent and releases it.
void DestroyChild(Window& window) {
  // The backend is told while the tree is still complete. The erase at the end frees the window,
  // so the reference must not be used after it.
  CurrentBackend().Destroyed(window);
  ReleaseWindowTree(window);
  if (Window* parent = window.parent) {
    std::erase_if(parent->children, [&](const auto& c) { return c.get() == &window; });
  }
}

// Loads a template from the given resources (or the current module's).
const DialogTemplate* FindTemplate(const ResourceSet* resources, UINT id) {
  const ResourceSet* set = resources ? resources : AfxGetResourceSet();
  return set ? set->FindDialog(id) : nullptr;
}
}  // namespace

// ---- CDialog

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDTemplate(templateId), m_pParentWnd(parent), m_resources(AfxGetResourceSet()) {}

// Has to happen here, because the base destructor only detaches and would not inform the backend
// or remove a page from its sheet.
CDialog::~CDialog() { DestroyWindow(); }

BOOL CDialog::CreateIndirect(Window* parent) {
  const DialogTemplate* dialog = FindTemplate(m_resources, m_nIDTemplate);
  if (dialog == nullptr) return FALSE;
  std::unique_ptr<Window> window = BuildWindow(*dialog, parent);
  // Taken before the move, since ownership goes either to the parent's child list or to
  // m_ownedWindow.
  Window* raw = window.get();
  if (parent) {
    parent->children.push_back(std::move(window));
  } else {
    m_ownedWindow = std::move(window);
  }
  Attach(raw);
  // Reset before OnInitDialog, so that an EndDialog call made during initialisation is kept and
  // DoModal can see it.
  m_ended = false;
  CurrentBackend().Created(*raw);
  AfxModuleStateScope scope(m_resources);
  MessageLoop::HandlerScope handler;
  OnInitDialog();
  return TRUE;
}

void CDialog::DestroyWindow() {
  if (m_hWnd == nullptr) return;
  // A top-level dialog frees its own tree, while a page's window belongs to the sheet's child list
  // and is erased from there.
  if (m_ownedWindow) {
    CurrentBackend().Destroyed(*m_ownedWindow);
    ReleaseWindowTree(*m_ownedWindow);
    m_ownedWindow.reset();
  } else {
    DestroyChild(*m_hWnd);
  }
  m_hWnd = nullptr;
}

INT_PTR CDialog::DoModal() {
  Window* owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  (void)owner;
  if (!CreateIndirect(nullptr)) return -1;
  // A dialog that ended itself in OnInitDialog never enters the modal loop.
  if (!m_ended) CurrentBackend().RunModal(*m_hWnd);
  // m_result can be left from an earlier run, so it counts only when this run called EndDialog. A
  // loop that stops otherwise yields IDCANCEL.
  const int result = m_ended ? m_result : IDCANCEL;
  DestroyWindow();
  return result;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  return TRUE;
}

void CDialog::EndDialog(int result) {
  // Only records the outcome. The window stays until DoModal destroys it, so the calling handler
  // can still use its controls.
  m_ended = true;
  m_result = result;
}

void CDialog::DispatchClick(int controlId) {
  // A message map entry for IDOK or IDCANCEL replaces OnOK or OnCancel entirely.
  if (FindEntry(MessageEntry::Kind::Clicked, controlId)) {
    CWnd::DispatchClick(controlId);
  } else if (controlId == IDOK) {
    OnOK();
  } else if (controlId == IDCANCEL) {
    OnCancel();
  }
}

// ---- CPropertyPage

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId)
    : CDialog(templateId), m_caption(AfxLoadString(captionId ? captionId : templateId)) {}

// ---- CPropertySheet

CPropertySheet::CPropertySheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : m_caption(caption ? caption : ""), m_pParentWnd(parent), m_startPage(selectPage) {}

CPropertySheet::~CPropertySheet() { DestroyWindow(); }

// The sheet keeps a bare pointer, so the page must stay alive while the sheet uses it. Pages added
// after Create do not count towards the frame size.
void CPropertySheet::AddPage(CPropertyPage* page) { m_pages.push_back(page); }

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

BOOL CPropertySheet::Create() {
  if (m_hWnd) return FALSE;
  auto window = std::make_unique<Window>();
  window->kind = ControlKind::PropertySheet;
  window->text = m_caption;
  window->fontName = "MS Sans Serif";
  window->fontPointSize = 8;
  // The frame is as large as the largest page, with the button row below it.
  int cx = 0, cy = 0;
  for (CPropertyPage* page : m_pages) {
    if (const DialogTemplate* t = FindTemplate(page->m_resources, page->m_nIDTemplate)) {
      cx = std::max(cx, t->cx);
      cy = std::max(cy, t->cy);
    }
  }
  // With a largest page of 200 by 100 the frame becomes 214 by 150 and the buttons start at y 130.
  window->rect = {0, 0, cx + 14, cy + 50};
  const int buttonY = cy + 30;
  struct SheetButton {
    int id;
    const char* text;
    int slot;
    unsigned style;
  };
  for (const SheetButton& b : {SheetButton{IDOK, "OK", 3, ControlStyle::kDefault},
                               SheetButton{IDCANCEL, "Cancel", 2, 0u},
                               SheetButton{ID_APPLY_NOW, "Apply", 1, ControlStyle::kDisabled}}) {
    auto button = std::make_unique<Window>();
    button->kind = ControlKind::PushButton;
    button->id = b.id;
    button->text = b.text;
    button->style = b.style;
    button->enabled = (b.style & ControlStyle::kDisabled) == 0;
    // Slots count from the right edge. With cx 200, OK is at x 45, Cancel at 99 and Apply at 153.
    button->rect = {cx + 7 - b.slot * 54, buttonY, 50, 14};
    button->parent = window.get();
    window->children.push_back(std::move(button));
  }
  m_ownedWindow = std::move(window);
  Attach(m_ownedWindow.get());
  m_ended = false;
  m_active = -1;
  CurrentBackend().Created(*m_hWnd);
  MessageLoop::HandlerScope handler;
  OnInitDialog();
  return TRUE;
}

BOOL CPropertySheet::OnInitDialog() {
  // The framework's own initialisation brings the start page to the front.
  SetActivePage(static_cast<int>(m_startPage));
  return TRUE;
}

BOOL CPropertySheet::SetActivePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (page == nullptr || m_hWnd == nullptr) return FALSE;
  // Set before the page's window is created, so the page's OnInitDialog already finds itself
  // active.
  m_active = index;
  if (page->m_hWnd == nullptr) {
    MessageLoop::HandlerScope handler;
    page->CreateIndirect(m_hWnd);
    if (page->m_hWnd) page->m_hWnd->rect.y = 14;  // below the tab row
  }
  for (int i = 0; i < GetPageCount(); ++i) {
    // Pages not yet visited have no window. Visited ones are hidden rather than destroyed, which
    // keeps the state of their controls.
    if (Window* w = m_pages[static_cast<std::size_t>(i)]->m_hWnd) {
      w->visible = (i == index);
    }
  }
  CurrentBackend().PageShown(*m_hWnd, index);
  return TRUE;
}

INT_PTR CPropertySheet::DoModal() {
  if (!Create()) return -1;
  if (!m_ended) CurrentBackend().RunModal(*m_hWnd);
  const int result = m_ended ? m_result : IDCANCEL;
  DestroyWindow();
  return result;
}

void CPropertySheet::DestroyWindow() {
  if (!m_ownedWindow) return;
  // Closing destroys the page windows and with them their timers.
  CurrentBackend().Destroyed(*m_ownedWindow);
  // Also clears m_hWnd of each created page, so a later Create builds the page windows afresh.
  ReleaseWindowTree(*m_ownedWindow);
  m_ownedWindow.reset();
  m_hWnd = nullptr;
  m_active = -1;
}

void CPropertySheet::EndDialog(int result) {
  m_ended = true;
  m_result = result;
}

// The message map is not consulted here, and IDs other than OK and Cancel are ignored.
void CPropertySheet::DispatchClick(int controlId) {
  if (controlId == IDOK) {
    EndDialog(IDOK);
  } else if (controlId == IDCANCEL) {
    // Cancel sends every created page the reset notification.
    for (CPropertyPage* page : m_pages)
      if (page->m_hWnd) page->OnReset();
    EndDialog(IDCANCEL);
  }
}

// ---- application object and message boxes

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName ? appName : "") {
  // The first application object constructed stays the current one until it is destroyed. Later
  // ones do not replace it.
  if (g_app == nullptr) g_app = this;
}
CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}
CWinApp* AfxGetApp() { return g_app; }
const char* AfxGetAppName() { return g_app ? g_app->m_pszAppName : ""; }

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
  return ::MessageBoxA(nullptr, text, AfxGetAppName(), type);
}

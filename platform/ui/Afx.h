#pragma once
// The application framework's classes, under the names the plug-in's code uses: a string class,
// windows and controls, dialogs, property pages and sheets, message maps, the application object.
#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/Types.h"
#include "ui/DialogTemplate.h"
#include "ui/ModuleResources.h"
#include "ui/WinApi.h"
#include "ui/Window.h"

using INT_PTR = std::intptr_t;

class CString {
 public:
  CString() = default;
  CString(const char* text) : s_(text ? text : "") {}
  CString(const char* text, int length) : s_(text, static_cast<std::size_t>(length)) {}
  CString(std::string text) : s_(std::move(text)) {}

  // Formats with the C library's snprintf rules.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  const char* GetString() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  friend bool operator==(const CString& a, const CString& b) = default;

 private:
  std::string s_;
};

class CCmdTarget;

// One line of a message map: a button click by control ID, or a window timer.
struct MessageEntry {
  enum class Kind { Clicked, Timer };
  Kind kind;
  int id;  // control ID for clicks; unused for timers (any timer ID)
  std::function<void(CCmdTarget&, UINT_PTR)> invoke;
};
using MessageMap = std::vector<MessageEntry>;

namespace msg {
template <class T>
MessageEntry Clicked(int id, void (T::*handler)()) {
  return {MessageEntry::Kind::Clicked, id,
          [handler](CCmdTarget& t, UINT_PTR) { (static_cast<T&>(t).*handler)(); }};
}
// One handler for several buttons: it is told which one was clicked.
template <class T>
MessageEntry Clicked(int id, void (T::*handler)(int)) {
  return {MessageEntry::Kind::Clicked, id,
          [handler, id](CCmdTarget& t, UINT_PTR) { (static_cast<T&>(t).*handler)(id); }};
}
template <class T>
MessageEntry Timer(void (T::*handler)(UINT_PTR)) {
  return {MessageEntry::Kind::Timer, 0,
          [handler](CCmdTarget& t, UINT_PTR id) { (static_cast<T&>(t).*handler)(id); }};
}
}  // namespace msg

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  virtual const MessageMap* GetMessageMap() const { return nullptr; }

 protected:
  const MessageEntry* FindEntry(MessageEntry::Kind kind, int id) const;
};

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  // The framework object attached to a window, or nullptr.
  static CWnd* FromHandle(HWND window);
  void Attach(HWND window);
  void Detach();

  CWnd* GetParent() const;
  void SetWindowText(LPCSTR text);
  int GetWindowText(LPSTR buffer, int capacity) const;
  void GetWindowText(CString& text) const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc);
  BOOL KillTimer(UINT_PTR id);
  int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

  // Message delivery (the platform calls these inside a handler scope).
  virtual void DispatchClick(int controlId);
  void DispatchTimer(UINT_PTR id);
  // The default timer processing.
  virtual void OnTimer(UINT_PTR id);
};

class CEdit : public CWnd {};

class CButton : public CWnd {
 public:
  int GetCheck() const;
  void SetCheck(int check);
};

class CStatic : public CWnd {};

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};
// Attaches a control member to the dialog's control with that ID.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);

// Builds a window tree from a template (parent may be null for a top-level window).
std::unique_ptr<Window> BuildWindow(const DialogTemplate& dialog, Window* parent);
// Tells the backend and drops timers and attachments of a window tree that is about to go.
void ReleaseWindowTree(Window& window);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  virtual INT_PTR DoModal();
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange*) {}
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  void EndDialog(int result);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  void DispatchClick(int controlId) override;

  UINT TemplateId() const { return m_nIDTemplate; }
  bool Ended() const { return m_ended; }

 protected:
  // Creates the window from the template of the current module and runs OnInitDialog.
  BOOL CreateIndirect(Window* parent);
  void DestroyWindow();

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;
  std::unique_ptr<Window> m_ownedWindow;  // top-level dialogs own their window
  bool m_ended = false;
  int m_result = IDCANCEL;
  const ResourceSet* m_resources;  // the module whose template this is
  friend class CPropertySheet;
};

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId, UINT captionId = 0);
  // The framework's reset (cancel) notification.
  virtual void OnReset() {}
  const std::string& Caption() const { return m_caption; }

 private:
  std::string m_caption;
};

class CPropertySheet : public CWnd {
 public:
  explicit CPropertySheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
  ~CPropertySheet() override;

  void AddPage(CPropertyPage* page);
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* GetPage(int index) const;
  int GetActiveIndex() const { return m_active; }
  CPropertyPage* GetActivePage() const { return GetPage(m_active); }
  // Brings a page to the front, creating its window the first time.
  BOOL SetActivePage(int index);

  virtual INT_PTR DoModal();
  // Creates the sheet without a modal loop (tests, drivers); DoModal uses it too.
  BOOL Create();
  void DestroyWindow();
  virtual BOOL OnInitDialog();
  void EndDialog(int result);
  bool Ended() const { return m_ended; }
  void DispatchClick(int controlId) override;

  const std::string& Caption() const { return m_caption; }

 private:
  std::string m_caption;
  [[maybe_unused]] CWnd* m_pParentWnd;  // sheets here are always top-level
  UINT m_startPage;
  std::vector<CPropertyPage*> m_pages;
  int m_active = -1;
  std::unique_ptr<Window> m_ownedWindow;
  bool m_ended = false;
  int m_result = IDCANCEL;
};

// The application object of a module.
class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  const char* m_pszAppName;
};
CWinApp* AfxGetApp();
const char* AfxGetAppName();

int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);

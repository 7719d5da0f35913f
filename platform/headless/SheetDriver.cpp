/*
 * Turns a script's steps into the input calls a user's actions would make, and reads the results
 * back from the window tree. The sheet and the page in front are looked up afresh on each call, so
 * the answers follow tab changes. Controls on a page that is not in front are not found; call
 * ShowTab first.
 */
#include "headless/SheetDriver.h"

#include "ui/Afx.h"
#include "ui/MessageLoop.h"

SheetDriver::SheetDriver(Window& sheet) : sheet_(sheet) {}

CPropertySheet& SheetDriver::Sheet() const {
  // The reference cast throws std::bad_cast if the window belongs to something other than a
  // property sheet.
  return dynamic_cast<CPropertySheet&>(*CWnd::FromHandle(&sheet_));
}

std::vector<std::string> SheetDriver::TabCaptions() const {
  std::vector<std::string> captions;
  for (int i = 0; i < Sheet().GetPageCount(); ++i) captions.push_back(Sheet().GetPage(i)->Caption());
  return captions;
}

int SheetDriver::FrontTab() const { return Sheet().GetActiveIndex(); }

bool SheetDriver::ShowTab(int index) { return UserSelectTab(sheet_, index); }

bool SheetDriver::ShowTab(std::string_view caption) {
  // The match is exact, and the first of several equal captions wins.
  const auto captions = TabCaptions();
  for (std::size_t i = 0; i < captions.size(); ++i)
    if (captions[i] == caption) return ShowTab(static_cast<int>(i));
  return false;
}

Window* SheetDriver::FrontPage() const {
  CPropertyPage* page = Sheet().GetActivePage();
  return page ? page->m_hWnd : nullptr;
}

Window* SheetDriver::Control(int id) const {
  // The page comes first, so an id used on both page and sheet means the page's control.
  if (Window* page = FrontPage())
    if (Window* c = page->Child(id)) return c;
  return sheet_.Child(id);
}

InputResult SheetDriver::Type(int id, std::string_view text) { return UserType(Control(id), text); }
InputResult SheetDriver::Click(int id) { return UserClick(Control(id)); }
void SheetDriver::Wait(std::int64_t ms) { MessageLoop::Instance().RunFor(ms); }
// Asks the sheet directly, so a page control with the same id cannot take the click.
InputResult SheetDriver::PressSheetButton(int id) { return UserClick(sheet_.Child(id)); }
void SheetDriver::Close() { PressSheetButton(IDOK); }
bool SheetDriver::Ended() const { return Sheet().Ended(); }

std::string SheetDriver::Text(int id) const {
  // A missing control reads as empty text, and as false in the queries below, so a false answer
  // does not prove that the control exists.
  const Window* c = Control(id);
  return c ? c->text : std::string();
}
bool SheetDriver::Checked(int id) const {
  const Window* c = Control(id);
  return c && c->checked;
}
bool SheetDriver::Enabled(int id) const {
  const Window* c = Control(id);
  return c && c->enabled;
}
bool SheetDriver::Visible(int id) const {
  const Window* c = Control(id);
  return c && c->visible;
}

/*
 * Prints a property sheet as text, and runs a session's sheet headless for code that has to drive
 * it. WithHeadlessSheet sets a modal handler, starts the session and passes the sheet to the
 * callback while the session's Run is still under way. DumpSheet combines that with PrintSheet and
 * counts value reads through the site's observer. The list of shown messages is shared: the
 * observer fills it and the callback drains it.
 */
#include "host/sheet/Dump.h"

#include "headless/HeadlessBackend.h"
#include "common/QuotedText.h"
#include "ui/MessageLoop.h"

namespace kz3 {

std::string ScriptString(std::string_view text) {
  // Quotes and backslashes escaped first; then valid UTF-8 ("°C") stays readable and every
  // control or stray byte is \xNN, which the script's strings read back byte for byte.
  std::string escaped;
  // Escaping after TerminalText instead would double the backslash of every \xNN it writes.
  for (const char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return "\"" + TerminalText(escaped) + "\"";
}
namespace {

const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Dialog:
      return "dialog";
    case ControlKind::PropertySheet:
      return "sheet";
    case ControlKind::PushButton:
      return "push-button";
    case ControlKind::RadioButton:
      return "radio-button";
    case ControlKind::Edit:
      return "edit";
    case ControlKind::Static:
      return "static";
    case ControlKind::GroupBox:
      return "group-box";
    case ControlKind::Icon:
      return "icon";
  }
  return "?";
}

// "  214 edit "500" enabled=1 visible=1": the ID ("-" for a label without one), the kind, the
// text as a script string, and the state that applies to the kind.
void PrintControl(std::ostream& out, const Window& c, int depth) {
  std::string line(static_cast<std::size_t>(2 * depth), ' ');
  std::string id = c.id > 0 ? std::to_string(c.id) : "-";
  // Right-aligns the ID in five columns: "214" gets two spaces. The size is tested first because
  // the unsigned subtraction would wrap for a longer ID.
  line += std::string(id.size() < 5 ? 5 - id.size() : 0, ' ') + id + " ";
  line += KindName(c.kind);
  line += " " + ScriptString(c.text);
  if (c.kind == ControlKind::RadioButton) line += c.checked ? " checked=1" : " checked=0";
  line += c.enabled ? " enabled=1" : " enabled=0";
  line += c.visible ? " visible=1" : " visible=0";
  if (c.kind == ControlKind::Edit && c.ReadOnly()) line += " read-only";
  out << line << '\n';
  for (const auto& child : c.children) PrintControl(out, *child, depth + 1);
}

}  // namespace

void PrintPage(std::ostream& out, int tabNumber, const std::string& caption, const Window& page) {
  out << "Tab " << tabNumber << ": " << caption << '\n';
  for (const auto& child : page.children) PrintControl(out, *child, 1);
}

void PrintFrontPage(std::ostream& out, const SheetDriver& driver) {
  const Window* page = driver.FrontPage();
  // Without a page in front there is no caption to look up either.
  if (page == nullptr) return;
  const int front = driver.FrontTab();
  PrintPage(out, front + 1, driver.TabCaptions()[static_cast<std::size_t>(front)], *page);
}

void PrintSheet(std::ostream& out, SheetDriver& driver, std::vector<ShownMessage>& messages) {
  auto printMessages = [&] {
    for (const ShownMessage& m : messages)
      out << "Message " << ScriptString(m.caption) << ": " << ScriptString(m.text) << '\n';
    // Cleared so that the next call does not print them again under another tab.
    messages.clear();
  };
  const Window* sheet = driver.Sheet().m_hWnd;
  const std::vector<std::string> captions = driver.TabCaptions();
  out << "Sheet " << ScriptString(driver.Sheet().Caption()) << ", " << captions.size() << " tabs\n";
  // The pages are the sheet's child dialogs; they are left out here and printed below under their
  // tabs.
  for (const auto& child : sheet->children)
    if (child->kind != ControlKind::Dialog) PrintControl(out, *child, 1);
  printMessages();
  for (std::size_t i = 0; i < captions.size(); ++i) {
    driver.ShowTab(static_cast<int>(i));
    out << '\n';
    // Messages raised by bringing up a tab are printed before its page.
    printMessages();
    PrintFrontPage(out, driver);
  }
  // Going back to the first tab can raise messages too, hence the last printMessages.
  if (!captions.empty()) driver.ShowTab(0);
  printMessages();
}

std::string WithHeadlessSheet(
    HostSession& session,
    const std::function<void(SheetDriver&, std::vector<ShownMessage>&)>& use) {
  std::vector<ShownMessage> messages;
  const int observer = AddMessageObserver([&](const ShownMessage& m) { messages.push_back(m); });
  bool shown = false;
  HeadlessBackend::Instance().SetModalHandler([&](Window& window) {
    // Only the first property sheet is driven; other modal windows and later sheets return at
    // once.
    if (shown || window.kind != ControlKind::PropertySheet) return;
    shown = true;
    SheetDriver driver(window);
    // Lets the work queued while opening finish before the callback looks at the sheet.
    MessageLoop::Instance().RunUntilIdle();
    use(driver, messages);
    driver.Close();
  });
  const HRESULT result = session.Run();
  // The handler and the observer refer to locals of this function, so both are removed before it
  // returns.
  HeadlessBackend::Instance().SetModalHandler(nullptr);
  HeadlessBackend::Instance().TakeMessages();
  RemoveMessageObserver(observer);
  // A successful result alone is not enough, as the verb may return without opening a sheet.
  if (FAILED(result) || !shown)
    return "the plug-in's Properties verb opened no sheet (" + HresultText(result) + ")";
  return {};
}

DumpResult DumpSheet(HostSession& session, std::ostream& out) {
  DumpResult result;
  NodeSite& site = session.Site();
  // The earlier observer is still called for each call, so a trace goes on during the dump, and it
  // is put back afterwards because the new one refers to locals.
  const std::function<void(const SiteCall&)> before = site.Observer();
  site.SetObserver([&](const SiteCall& call) {
    if (call.kind == SiteCall::Kind::kReadValue) {
      ++result.reads;
      if (call.status != 0) ++result.failedReads;
    }
    if (before) before(call);
  });
  result.error =
      WithHeadlessSheet(session, [&](SheetDriver& driver, std::vector<ShownMessage>& messages) {
        PrintSheet(out, driver, messages);
      });
  site.SetObserver(before);
  return result;
}

}  // namespace kz3

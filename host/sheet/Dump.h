// The sheet as text: page by page under its caption, every control with its ID, kind, text and
// its state. Script "print" and "kz3-host dump" print the same lines.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "headless/SheetDriver.h"
#include "host/session/HostSession.h"
#include "ui/Backend.h"
#include "ui/Window.h"

namespace kz3 {

// Text as a script string literal, so that what is printed can be pasted into a script: UTF-8
// as it is, quotes, backslashes, control and stray bytes escaped.
std::string ScriptString(std::string_view text);

// "Tab 3: Light 1 and 2" and one line per control of the page.
void PrintPage(std::ostream& out, int tabNumber, const std::string& caption, const Window& page);
// The page in front.
void PrintFrontPage(std::ostream& out, const SheetDriver& driver);
// The sheet's caption and its own buttons, then every tab (each brought to the front in turn, so
// that it is created), then the first tab is in front again. Messages shown meanwhile, collected
// by the caller in messages, are printed where they came up and taken out.
void PrintSheet(std::ostream& out, SheetDriver& driver, std::vector<ShownMessage>& messages);

// What a dump of the sheet did: error is empty, or one line when no sheet opened; reads counts
// the plug-in's value reads meanwhile and failedReads those that failed, so that a sheet printed
// from a node that gave nothing is told from one that shows the node.
struct DumpResult {
  std::string error;
  int reads = 0;
  int failedReads = 0;
};
// PrintSheet on the session's sheet, headless (as WithHeadlessSheet), counting its value reads.
DumpResult DumpSheet(HostSession& session, std::ostream& out);

// Runs the session's Properties verb without showing anything and calls use with the sheet,
// once it is up and idle, and the messages shown so far; then closes the sheet. Empty, or one
// line when no sheet opened.
std::string WithHeadlessSheet(
    HostSession& session, const std::function<void(SheetDriver&, std::vector<ShownMessage>&)>& use);

}  // namespace kz3

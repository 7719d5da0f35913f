#pragma once
// A test fixture that opens the real property sheet on a FakeSite, on the headless backend and
// the virtual clock, and drives it as a user would.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/Sheet.h"
#include "headless/SheetDriver.h"
#include "res/Resources.h"
#include "support/FakeSite.h"
#include "support/PageChecks.h"

class SheetFixture : public ::testing::Test {
 protected:
  SheetFixture();
  ~SheetFixture() override;

  // Builds the sheet as the Properties verb does and shows its first tab.
  void Open(bool withSite = true);
  void Close();
  // Opens (when needed) and brings the tab with this caption to the front.
  void ShowTab(const std::string& caption);
  SheetDriver& Driver() { return *driver_; }
  CSheet& Sheet() { return *sheet_; }

  // Shortcuts on the page in front.
  std::string Text(int id) { return driver_->Text(id); }
  void Type(int id, const std::string& text);
  void Click(int id);
  void Wait(std::int64_t ms) { driver_->Wait(ms); }
  std::vector<ShownMessage> Messages();

  // Types c's text on the page in front and presses Write: one write of c's value, which is what
  // the node held with c's bytes in their place and every other byte as it was; the edit then
  // shows c.shownAfter.
  void ExpectTypedFieldWritten(const TypedField& c);

  FakeSite site;
  COleControl control;

 private:
  AfxModuleStateScope resources_;
  std::unique_ptr<CSheet> sheet_;
  std::optional<SheetDriver> driver_;
};

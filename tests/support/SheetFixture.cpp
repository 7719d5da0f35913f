/*
 * Sets up global state for a property sheet test, then opens, drives and closes the sheet through
 * a driver bound to its window. Typing, clicking and reading text need an open sheet; ShowTab
 * opens one on demand.
 */
#include "support/SheetFixture.h"

#include <algorithm>

#include "access/NodePage.h"
#include "clock/Clock.h"
#include "ui/MessageLoop.h"

SheetFixture::SheetFixture() : resources_(&KZ3Resources()) {
  Clock::Instance().UseVirtual(true);
  SetBackend(nullptr);
  // Drops messages left by earlier tests, so Messages() starts empty.
  HeadlessBackend::Instance().TakeMessages();
}

SheetFixture::~SheetFixture() {
  // The sheet goes first, while the global control pointer and the site are still set.
  Close();
  g_pPropertiesControl = nullptr;
  control.SetClientSite(nullptr);
}

void SheetFixture::Open(bool withSite) {
  control.SetClientSite(withSite ? &site : nullptr);
  g_pPropertiesControl = &control;
  sheet_ = std::make_unique<CSheet>("KZ3", nullptr, 0);
  ASSERT_TRUE(sheet_->Create());
  driver_.emplace(*sheet_->m_hWnd);
  MessageLoop::Instance().RunUntilIdle();
}

void SheetFixture::Close() {
  if (!sheet_) return;
  if (sheet_->m_hWnd) driver_->Close();
  // The driver was built on the sheet's window, so it is destroyed before the sheet.
  driver_.reset();
  sheet_.reset();
}

void SheetFixture::ShowTab(const std::string& caption) {
  if (!sheet_) Open();
  ASSERT_TRUE(driver_->ShowTab(caption)) << "no tab " << caption;
}

void SheetFixture::Type(int id, const std::string& text) {
  ASSERT_EQ(driver_->Type(id, text), InputResult::Ok) << "typing into " << id;
}

void SheetFixture::Click(int id) {
  ASSERT_EQ(driver_->Click(id), InputResult::Ok) << "clicking " << id;
}

std::vector<ShownMessage> SheetFixture::Messages() { return HeadlessBackend::Instance().TakeMessages(); }

void SheetFixture::ExpectTypedFieldWritten(const TypedField& c) {
  // Copied before Write is pressed; two stored bytes at offset 3 replace bytes 3 and 4.
  std::vector<BYTE> expected = site.Value(c.index);
  std::copy(c.stored.begin(), c.stored.end(), expected.begin() + c.offset);
  Type(c.control, c.text);
  Click(IDC_WRITE);
  ASSERT_EQ(site.Writes(c.index).size(), 1u);
  EXPECT_EQ(site.Writes(c.index)[0].bytes, expected);
  EXPECT_EQ(Text(c.control), c.shownAfter);
}

#pragma once
// Drives a property sheet as a user would, without showing anything: tests and scripts use it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "headless/HeadlessBackend.h"
#include "ui/Input.h"
#include "ui/Window.h"

class CPropertySheet;

class SheetDriver {
 public:
  explicit SheetDriver(Window& sheet);

  std::vector<std::string> TabCaptions() const;
  int FrontTab() const;  // 0-based
  bool ShowTab(int index);
  bool ShowTab(std::string_view caption);

  InputResult Type(int id, std::string_view text);
  InputResult Click(int id);
  void Wait(std::int64_t ms);
  // Presses a button of the sheet itself ("Exit" is IDOK).
  InputResult PressSheetButton(int id);
  void Close();

  // A control of the page in front, or of the sheet's own buttons.
  Window* Control(int id) const;
  std::string Text(int id) const;
  bool Checked(int id) const;
  bool Enabled(int id) const;
  bool Visible(int id) const;
  Window* FrontPage() const;
  CPropertySheet& Sheet() const;
  bool Ended() const;

 private:
  Window& sheet_;
};

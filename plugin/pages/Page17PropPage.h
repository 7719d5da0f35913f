#pragma once
#include "access/NodePage.h"

// "Calender": the weekly schedule of value 19, checked whole before it is written, and the
// holiday state of value 18, refreshed every two seconds.
class CPage17PropPage : public CNodePage {
 public:
  static constexpr int IDC_DEFAULT = 323;
  static constexpr int IDC_RESET = 324;
  static constexpr int IDC_HOLIDAY_STATE = 376;
  static constexpr const char* kScheduleError = "StartStop error(s), no changes to network";

  CPage17PropPage() : CNodePage(216) {}

  // The framework's reset notification, and the Reset button: clears the schedule edits.
  void OnReset() override;

 protected:
  const MessageMap* GetMessageMap() const override;
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  std::span<const int> EditControls() const override;

 private:
  void OnDefault();
  void OnWrite();
  void ReadSchedule();
  void RefreshHoliday();
};

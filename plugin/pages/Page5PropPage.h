#pragma once
#include "access/NodePage.h"

// "Running hours": the running hours of the three lights live, and the timed command sequence
// that resets the counter of one of them to an initial value.
class CPage5PropPage : public CNodePage {
 public:
  static constexpr int IDC_RESET_LIGHT1 = 232;
  static constexpr int IDC_RESET_LIGHT2 = 233;
  static constexpr int IDC_RESET_LIGHT3 = 234;
  static constexpr int IDC_HOURS_LIGHT1 = 235;
  static constexpr int IDC_HOURS_LIGHT2 = 236;
  static constexpr int IDC_HOURS_LIGHT3 = 237;
  static constexpr int IDC_INITIAL_VALUE = 238;

  CPage5PropPage() : CNodePage(204) {}
  const MessageMap* GetMessageMap() const override;

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  std::span<const int> EditControls() const override;
  std::span<const int> ButtonControls() const override;

 private:
  void ShowRunningHours();
  void ResetRunningHours();
  void EnableResetControls(bool enable);
  void OnLight1();
  void OnLight2();
  void OnLight3();
};

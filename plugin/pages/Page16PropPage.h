#pragma once
#include "access/NodePage.h"

// "Warm up / Cool down": the function on or off, its calculation time and heating deadband, and
// the heating and cooling times the node calculated, refreshed every 2 seconds.
class CPage16PropPage : public CNodePage {
 public:
  static constexpr int IDC_ACTIVATED = 232;
  static constexpr int IDC_DEACTIVATED = 233;
  static constexpr int IDC_HEATING_TIME = 318;
  static constexpr int IDC_COOLING_TIME = 319;
  static constexpr int IDC_CALCULATION_TIME = 320;
  static constexpr int IDC_DEADBAND = 321;
  CPage16PropPage() : CNodePage(215) {}

 protected:
  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override;
  std::span<const int> EditControls() const override;
  std::span<const int> ButtonControls() const override;
  void OnTimer(UINT_PTR id) override;

 private:
  void ReadSettings();
  void ShowLive();
  void ShowRadios();
  void OnWrite();
  void OnActivated() { Select(IDC_ACTIVATED, {IDC_DEACTIVATED}); }
  void OnDeactivated() { Select(IDC_DEACTIVATED, {IDC_ACTIVATED}); }
};

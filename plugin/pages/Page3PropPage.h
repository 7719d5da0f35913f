#pragma once
#include "access/NodePage.h"

// "Light 3": the external-light function of light 3 with its lux level and delays, presence
// switching, and the external lux level live.
class CPage3PropPage : public CNodePage {
 public:
  static constexpr int IDC_PIR_YES = 220;
  static constexpr int IDC_PIR_NO = 221;
  static constexpr int IDC_EXTERNAL_ON = 222;
  static constexpr int IDC_EXTERNAL_OFF = 223;
  static constexpr int IDC_LUX_SETPOINT = 224;
  static constexpr int IDC_TIME_OVER_LEVEL = 225;
  static constexpr int IDC_TIME_BELOW_LEVEL = 226;
  static constexpr int IDC_EXTERNAL_LUX = 346;

  CPage3PropPage() : CNodePage(202) {}
  const MessageMap* GetMessageMap() const override;

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  std::span<const int> EditControls() const override;
  std::span<const int> ButtonControls() const override;

 private:
  void InitRadios();
  void ShowExternalLux();
  void ReadSettings();
  void OnWrite();
  void OnYes();
  void OnNo();
  void OnOn();
  void OnOff();
};

#pragma once
#include "access/NodePage.h"

// "HVAC override": mode and level of the heating, ventilation and cooling outputs, bytes 21 to
// 26 of the shared value 20. A level can be edited only under "Manual on".
class CPage15PropPage : public CNodePage {
 public:
  static constexpr int IDC_HEAT_AUTO = 315;
  static constexpr int IDC_HEAT_OFF = 316;
  static constexpr int IDC_HEAT_ON = 317;
  static constexpr int IDC_HEAT_LEVEL = 314;
  static constexpr int IDC_VENTILATION_AUTO = 318;
  static constexpr int IDC_VENTILATION_OFF = 319;
  static constexpr int IDC_VENTILATION_ON = 320;
  static constexpr int IDC_VENTILATION_LEVEL = 321;
  static constexpr int IDC_COOL_AUTO = 322;
  static constexpr int IDC_COOL_OFF = 323;
  static constexpr int IDC_COOL_ON = 324;
  static constexpr int IDC_COOL_LEVEL = 325;
  CPage15PropPage() : CNodePage(214) {}

 protected:
  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override;
  std::span<const int> EditControls() const override;
  std::span<const int> ButtonControls() const override;

 private:
  void ReadLevels();
  void ShowModes();
  void OnWrite();
  void OnMode(int clicked);
};

#pragma once
#include "access/NodePage.h"

// "HVAC conf.": ventilation type, primary heat, valve motion, minimum openings and the time from
// unoccupied to occupied, all in the shared values 20 and 48.
class CPage13PropPage : public CNodePage {
 public:
  static constexpr int IDC_SEPARATE = 232;
  static constexpr int IDC_HEATING_ON_VAV = 233;
  static constexpr int IDC_COOLING_ON_VAV = 234;
  static constexpr int IDC_BOTH_ON_VAV = 235;
  static constexpr int IDC_RADIATOR = 300;
  static constexpr int IDC_VAV = 301;
  static constexpr int IDC_VALVE_TIME = 302;
  static constexpr int IDC_VALVE_TIMES = 303;
  static constexpr int IDC_OPEN_OCCUPIED = 304;
  static constexpr int IDC_OPEN_STANDBY = 305;
  static constexpr int IDC_TO_OCCUPIED = 345;
  CPage13PropPage() : CNodePage(212) {}

 protected:
  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override;
  std::span<const int> EditControls() const override;
  std::span<const int> ButtonControls() const override;

 private:
  void ReadSettings();
  void ShowRadios();
  void OnWrite();
  void OnChoice(int clicked);
};

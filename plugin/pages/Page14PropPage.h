#pragma once
#include "access/NodePage.h"

// "HVAC setpt": the six temperature setpoints, heat loss in the duct, CO2 setpoint and minimum
// heating level. Its four values are written whole from the edits, without reading them first.
class CPage14PropPage : public CNodePage {
 public:
  static constexpr int IDC_HEATING_UNOCCUPIED = 306;
  static constexpr int IDC_HEATING_STANDBY = 307;
  static constexpr int IDC_HEATING_OCCUPIED = 308;
  static constexpr int IDC_COOLING_UNOCCUPIED = 309;
  static constexpr int IDC_COOLING_STANDBY = 310;
  static constexpr int IDC_COOLING_OCCUPIED = 311;
  static constexpr int IDC_HEAT_LOSS_DUCT = 313;
  static constexpr int IDC_CO2_SETPOINT = 314;
  static constexpr int IDC_HEAT_MIN = 315;
  CPage14PropPage() : CNodePage(213) {}

 protected:
  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override;
  std::span<const int> EditControls() const override;

 private:
  void ReadSettings();
  void OnWrite();
};

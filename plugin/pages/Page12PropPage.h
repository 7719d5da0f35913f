/*
 * Declares a page made of edits and a timer, with no button list. OnInitDialog and OnTimer share
 * one private Refresh, so the first display and the later ones take the same path.
 */
#pragma once
#include "access/NodePage.h"

// "HVAC actual": the node's live climate values, refreshed every 2 seconds. Display only.
class CPage12PropPage : public CNodePage {
 public:
  // These ids are distinct only within this class: 290 and 291 also name edits of CPage11PropPage.
  static constexpr int IDC_HEATING_LEVEL = 290;
  static constexpr int IDC_COOLING_LEVEL = 291;
  static constexpr int IDC_VENTILATION_LEVEL = 292;
  static constexpr int IDC_HEATING_SETPOINT = 293;
  static constexpr int IDC_COOLING_SETPOINT = 294;
  static constexpr int IDC_CO2_LEVEL = 295;
  static constexpr int IDC_ROOM_TEMPERATURE = 296;
  static constexpr int IDC_DUCT_TEMPERATURE = 297;
  static constexpr int IDC_WINDOW = 298;
  CPage12PropPage() : CNodePage(211) {}

 protected:
  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override;
  std::span<const int> EditControls() const override;
  void OnTimer(UINT_PTR id) override;

 private:
  void Refresh();
};

/*
 * Declares the page for lights 1 and 2, whose settings are loaded on opening and on Read, stored
 * on Write, and shown beside a lux level refreshed by timer.
 */
#pragma once
#include "access/NodePage.h"

// "Light 1 and 2": lux setpoints, ramp time, levels and presence switching of lights 1 and 2,
// with the room's lux level live.
class CPage2PropPage : public CNodePage {
 public:
  static constexpr int IDC_NIGHT = 213;
  static constexpr int IDC_DAY = 214;
  static constexpr int IDC_ROOM_LUX = 215;
  static constexpr int IDC_SWITCH_RAMPTIME = 216;
  static constexpr int IDC_MIN_LUX_LEVEL = 217;
  static constexpr int IDC_MAX_LUX_LEVEL = 218;
  static constexpr int IDC_LIGHT1_DIFF = 219;
  // Control numbers need to be unique only within a page: the light 3 page uses 220 and 221 for
  // its own presence buttons, and 222 for a different control.
  static constexpr int IDC_PIR_YES = 220;
  static constexpr int IDC_PIR_NO = 221;
  static constexpr int IDC_TIME_ON_MIN_LUX = 222;

  CPage2PropPage() : CNodePage(201) {}
  const MessageMap* GetMessageMap() const override;

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  std::span<const int> EditControls() const override;
  std::span<const int> ButtonControls() const override;

 private:
  void ReadSettings();
  void InitRadios();
  void ShowRoomLux();
  void OnWrite();
  void OnYes();
  void OnNo();
};

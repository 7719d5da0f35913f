#pragma once
#include "access/NodePage.h"

// "Room conf.": window switch, fire detector, demo mode, how a fire alarm is reset, and the
// fire-alarm reset pulse. Radio buttons and push buttons only; no edit, no timer.
class CPage10PropPage : public CNodePage {
 public:
  static constexpr int IDC_WINDOW_ENABLE = 273;
  static constexpr int IDC_WINDOW_DISABLE = 274;
  static constexpr int IDC_FIRE_ENABLE = 275;
  static constexpr int IDC_FIRE_DISABLE = 235;
  static constexpr int IDC_DEMO = 277;
  static constexpr int IDC_REAL = 278;
  static constexpr int IDC_RESET_MANUALLY = 236;
  static constexpr int IDC_RESET_AUTOMATICALLY = 237;
  static constexpr int IDC_RESET_FIRE_ALARM = 280;
  CPage10PropPage() : CNodePage(209) {}

 protected:
  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override;
  std::span<const int> ButtonControls() const override;

 private:
  // The radio buttons show the node only as it was at first display: Read does nothing.
  void OnRead() {}
  void OnWrite();
  void OnResetFireAlarm();
  void OnChoice(int clicked);
};

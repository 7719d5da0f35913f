#pragma once
#include "access/NodePage.h"

// "Pir": the presence detector's hold and quiet times, with the time remaining and the room's
// occupancy live.
class CPage4PropPage : public CNodePage {
 public:
  static constexpr int IDC_HOLD_TIME = 227;
  static constexpr int IDC_QUIET_TIME = 228;
  static constexpr int IDC_TIME_REMAINING = 229;
  static constexpr int IDC_ROOM_STATE = 230;

  CPage4PropPage() : CNodePage(203) {}
  const MessageMap* GetMessageMap() const override;

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  std::span<const int> EditControls() const override;

 private:
  void ReadSettings();
  void ShowLiveValues();
  void OnWrite();
};

#pragma once
#include "access/NodePage.h"

// "Set time / date": the PC's and the node's clocks side by side, refreshed every second, and a
// button that sets the node's clock to the PC's.
class CPage18PropPage : public CNodePage {
 public:
  static constexpr int IDC_NODE_SECONDS = 329, IDC_NODE_MINUTES = 330, IDC_NODE_HOUR = 331,
                       IDC_NODE_DAY = 332, IDC_NODE_MONTH = 333, IDC_NODE_YEAR = 334;
  static constexpr int IDC_PC_SECONDS = 336, IDC_PC_MINUTES = 337, IDC_PC_HOUR = 338,
                       IDC_PC_DAY = 339, IDC_PC_MONTH = 340, IDC_PC_YEAR = 341;
  static constexpr int IDC_SEND = 342;

  CPage18PropPage() : CNodePage(217) {}

 protected:
  const MessageMap* GetMessageMap() const override;
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  std::span<const int> EditControls() const override;

 private:
  void ShowNodeClock();
  void ShowPcClock();
  void ShowDigits(int control, const char* twoDigits);
  void OnSend();
};

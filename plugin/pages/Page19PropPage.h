#pragma once
#include "access/NodePage.h"

// "Node information": the node's name as the host reports it, and who made the plug-in.
class CPage19PropPage : public CNodePage {
 public:
  static constexpr int IDC_NODENAME = 343;
  CPage19PropPage() : CNodePage(218) {}

 protected:
  BOOL OnInitDialog() override;
  std::span<const int> EditControls() const override;

 private:
  void ShowNodeName();
};

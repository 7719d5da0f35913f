#pragma once
#include "access/NodePage.h"

// "Scenarios" (tab and dialog 208). Its controls and behaviour come with their own work.
class CPage9PropPage : public CNodePage {
 public:
  CPage9PropPage() : CNodePage(208) {}
};

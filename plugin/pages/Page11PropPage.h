#pragma once
#include "access/NodePage.h"

// "Sensor conf." (tab and dialog 210). Its controls and behaviour come with their own work.
class CPage11PropPage : public CNodePage {
 public:
  CPage11PropPage() : CNodePage(210) {}
};

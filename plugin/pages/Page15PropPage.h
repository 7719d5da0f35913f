#pragma once
#include "access/NodePage.h"

// "HVAC override" (tab and dialog 214). Its controls and behaviour come with their own work.
class CPage15PropPage : public CNodePage {
 public:
  CPage15PropPage() : CNodePage(214) {}
};

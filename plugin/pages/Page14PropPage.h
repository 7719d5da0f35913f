#pragma once
#include "access/NodePage.h"

// "HVAC setpt" (tab and dialog 213). Its controls and behaviour come with their own work.
class CPage14PropPage : public CNodePage {
 public:
  CPage14PropPage() : CNodePage(213) {}
};

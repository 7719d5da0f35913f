#pragma once
#include "access/NodePage.h"

// "HVAC actual" (tab and dialog 211). Its controls and behaviour come with their own work.
class CPage12PropPage : public CNodePage {
 public:
  CPage12PropPage() : CNodePage(211) {}
};

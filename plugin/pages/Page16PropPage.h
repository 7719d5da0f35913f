#pragma once
#include "access/NodePage.h"

// "Warm up / Cool down" (tab and dialog 215). Its controls and behaviour come with their own work.
class CPage16PropPage : public CNodePage {
 public:
  CPage16PropPage() : CNodePage(215) {}
};

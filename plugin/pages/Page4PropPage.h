#pragma once
#include "access/NodePage.h"

// "Pir" (tab and dialog 203). Its controls and behaviour come with their own work.
class CPage4PropPage : public CNodePage {
 public:
  CPage4PropPage() : CNodePage(203) {}
};

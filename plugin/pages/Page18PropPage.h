#pragma once
#include "access/NodePage.h"

// "Set time / date" (tab and dialog 217). Its controls and behaviour come with their own work.
class CPage18PropPage : public CNodePage {
 public:
  CPage18PropPage() : CNodePage(217) {}
};

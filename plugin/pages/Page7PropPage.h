#pragma once
#include "access/NodePage.h"

// "Curtain / Outlet" (tab and dialog 206). Its controls and behaviour come with their own work.
class CPage7PropPage : public CNodePage {
 public:
  CPage7PropPage() : CNodePage(206) {}
};

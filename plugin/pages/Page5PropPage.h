#pragma once
#include "access/NodePage.h"

// "Running hours" (tab and dialog 204). Its controls and behaviour come with their own work.
class CPage5PropPage : public CNodePage {
 public:
  CPage5PropPage() : CNodePage(204) {}
};

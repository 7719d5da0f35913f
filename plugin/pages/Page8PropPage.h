#pragma once
#include "access/NodePage.h"

// "Light override" (tab and dialog 207). Its controls and behaviour come with their own work.
class CPage8PropPage : public CNodePage {
 public:
  CPage8PropPage() : CNodePage(207) {}
};

#pragma once
#include "access/NodePage.h"

// "Light 1 and 2" (tab and dialog 201). Its controls and behaviour come with their own work.
class CPage2PropPage : public CNodePage {
 public:
  CPage2PropPage() : CNodePage(201) {}
};

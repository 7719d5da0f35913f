#pragma once
#include "access/NodePage.h"

// "Light 3" (tab and dialog 202). Its controls and behaviour come with their own work.
class CPage3PropPage : public CNodePage {
 public:
  CPage3PropPage() : CNodePage(202) {}
};

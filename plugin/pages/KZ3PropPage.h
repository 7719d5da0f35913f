#pragma once
#include "access/NodePage.h"

// "Lighting" (tab and dialog 200). Its controls and behaviour come with their own work.
class CKZ3PropPage : public CNodePage {
 public:
  CKZ3PropPage() : CNodePage(200) {}
};

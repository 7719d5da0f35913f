#pragma once
#include "access/NodePage.h"

// "HVAC conf." (tab and dialog 212). Its controls and behaviour come with their own work.
class CPage13PropPage : public CNodePage {
 public:
  CPage13PropPage() : CNodePage(212) {}
};

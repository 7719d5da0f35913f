#pragma once
#include "access/NodePage.h"

// "Room conf." (tab and dialog 209). Its controls and behaviour come with their own work.
class CPage10PropPage : public CNodePage {
 public:
  CPage10PropPage() : CNodePage(209) {}
};

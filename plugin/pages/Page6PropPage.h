#pragma once
#include "access/NodePage.h"

// "Night light / Near zone" (tab and dialog 205). Its controls and behaviour come with their own work.
class CPage6PropPage : public CNodePage {
 public:
  CPage6PropPage() : CNodePage(205) {}
};

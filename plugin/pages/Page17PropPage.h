#pragma once
#include "access/NodePage.h"

// "Calender" (tab and dialog 216). Its controls and behaviour come with their own work.
class CPage17PropPage : public CNodePage {
 public:
  CPage17PropPage() : CNodePage(216) {}
};

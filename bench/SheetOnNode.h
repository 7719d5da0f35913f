// The plug-in's sheet on a site over a node link, as the Properties verb builds it, headless.
#pragma once

#include "access/Sheet.h"
#include "clock/Clock.h"
#include "host/session/NodeLink.h"
#include "host/session/NodeSite.h"
#include "res/Resources.h"

namespace kz3bench {

struct SheetOnLink {
  kz3::NodeSite site;
  COleControl control;
  AfxModuleStateScope resources{&KZ3Resources()};

  explicit SheetOnLink(kz3::NodeLink& link) : site(link) {
    Clock::Instance().UseVirtual(true);
    control.SetClientSite(&site);
    g_pPropertiesControl = &control;
  }
  ~SheetOnLink() {
    g_pPropertiesControl = nullptr;
    control.SetClientSite(nullptr);
  }
  SheetOnLink(const SheetOnLink&) = delete;
  SheetOnLink& operator=(const SheetOnLink&) = delete;

  static void ShowEveryTab(CSheet& sheet) {
    for (int i = 1; i < sheet.GetPageCount(); ++i) sheet.SetActivePage(i);
  }
  // Builds the sheet, shows every tab once and destroys it: what a user opening it sees first.
  static void FirstDisplay() {
    CSheet sheet("KZ3", nullptr, 0);
    sheet.Create();
    ShowEveryTab(sheet);
    sheet.DestroyWindow();
  }
};

}  // namespace kz3bench

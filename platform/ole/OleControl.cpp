#include "ole/OleControl.h"

COleControl::~COleControl() { SetClientSite(nullptr); }

void COleControl::SetClientSite(IOleClientSite* site) {
  if (site) site->AddRef();
  if (m_pClientSite) m_pClientSite->Release();
  m_pClientSite = site;
}

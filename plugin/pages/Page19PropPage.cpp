#include "pages/Page19PropPage.h"

namespace {
constexpr int kNameLength = 50;
constexpr int kEdits[] = {CPage19PropPage::IDC_NODENAME};
}  // namespace

std::span<const int> CPage19PropPage::EditControls() const { return kEdits; }

BOOL CPage19PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  ShowNodeName();
  return TRUE;
}

void CPage19PropPage::ShowNodeName() {
  INodeValueReader* reader = Reader();
  BYTE name[kNameLength + 1] = {};
  if (reader == nullptr || reader->ReadNodeName(name, kNameLength) != 0) return;
  // All 50 bytes, one character each; the edit shows them up to the first zero byte. The extra
  // zero after them ends a name that fills all 50.
  Edit(IDC_NODENAME).SetWindowText(reinterpret_cast<const char*>(name));
}

/*
 * Shows and edits the warm-up settings in values 56 and 57 and one bit of value 20, and displays
 * two times from values 58 and 59. ShowLive, run at each tick, rereads only those times, so it
 * does not overwrite a setting being typed. OnWrite stores the edits and the radio choice, then
 * ReadSettings shows what the node now returns.
 */
#include "pages/Page16PropPage.h"

namespace {
using Page = CPage16PropPage;

constexpr int kEdits[] = {Page::IDC_DEADBAND, Page::IDC_CALCULATION_TIME, Page::IDC_HEATING_TIME,
                          Page::IDC_COOLING_TIME};
constexpr int kButtons[] = {Page::IDC_DEACTIVATED, Page::IDC_ACTIVATED};

constexpr UINT kLivePeriodMs = 2000;

// Values of one field each, in the order they are read.
constexpr EditField kSettings[] = {
    {Page::IDC_DEADBAND, V(56, 0), "%.1f"},
    {Page::IDC_CALCULATION_TIME, V(57, 0), "%.0f"},
};
// Kept out of kSettings because OnWrite stores every entry of that table; these times are only
// displayed.
constexpr EditField kLive[] = {
    {Page::IDC_COOLING_TIME, V(58, 0), "%.0f"},
    {Page::IDC_HEATING_TIME, V(59, 0), "%.0f"},
};

constexpr RadioBit kWarmUp{Page::IDC_ACTIVATED, Page::IDC_DEACTIVATED, Bit(20, 17, 0x40)};
}  // namespace

std::span<const int> CPage16PropPage::EditControls() const {
  return kEdits;
}
std::span<const int> CPage16PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CPage16PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Clicked(IDC_READ, &Page::ReadSettings),
      msg::Clicked(IDC_WRITE, &Page::OnWrite),
      msg::Clicked(IDC_ACTIVATED, &Page::OnActivated),
      msg::Clicked(IDC_DEACTIVATED, &Page::OnDeactivated),
      msg::Timer(&Page::OnTimer),
  };
  return &map;
}

BOOL CPage16PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  StartLiveTimer(kLivePeriodMs);
  ShowLive();
  ShowRadios();
  ReadSettings();
  return FALSE;
}

void CPage16PropPage::OnTimer(UINT_PTR id) {
  ShowLive();
  CNodePage::OnTimer(id);
}

void CPage16PropPage::ReadSettings() {
  NodeBuffer buffer;
  for (const EditField& setting : kSettings)
    if (Read(setting.field.value, 32, buffer)) ShowFields({&setting, 1}, buffer);
}

void CPage16PropPage::ShowLive() {
  NodeBuffer buffer;
  for (const EditField& live : kLive)
    if (Read(live.field.value, 32, buffer)) ShowFields({&live, 1}, buffer);
}

// First display only.
void CPage16PropPage::ShowRadios() {
  NodeBuffer buffer;
  if (Read(20, 31, buffer)) CheckFromBit(kWarmUp, buffer);
}

void CPage16PropPage::OnWrite() {
  // Each setting is a 2-byte value of its own: the read only decides whether it is written.
  for (const EditField& setting : kSettings)
    ReadModifyWrite(setting.field.value, 32, 2, [this, &setting](NodeBuffer& buffer) {
      // Both settings start at byte 0 of their own value, so only the one being written is passed:
      // the whole table would put both into the same bytes.
      StoreFields({&setting, 1}, buffer);
    });
  // Other pages keep settings in value 20 too, so it is read first and their bytes go back with
  // it.
  ReadModifyWrite(20, 32, 31, [this](NodeBuffer& buffer) { StoreBit(kWarmUp, buffer); });
  ReadSettings();
}

/*
 * Edits the lux setpoint and two delays of light 3 in value 48, and two yes/no choices held as
 * bits of value 55. The radio buttons are set from the node once, by InitRadios; after that they
 * hold the user's choice until OnWrite stores it. The external lux level comes from value 17 and
 * is refreshed by the timer alone after the first display.
 */
#include "pages/Page3PropPage.h"

namespace {
using Page = CPage3PropPage;

constexpr int kEdits[] = {Page::IDC_EXTERNAL_LUX, Page::IDC_TIME_BELOW_LEVEL,
                          Page::IDC_TIME_OVER_LEVEL, Page::IDC_LUX_SETPOINT};
constexpr int kButtons[] = {Page::IDC_EXTERNAL_ON, Page::IDC_EXTERNAL_OFF, Page::IDC_PIR_NO,
                            Page::IDC_PIR_YES};

constexpr EditField kTimingFields[] = {
    {Page::IDC_LUX_SETPOINT, V(48, 3), "%.0f"},
    {Page::IDC_TIME_OVER_LEVEL, V(48, 5), "%.0f"},
    {Page::IDC_TIME_BELOW_LEVEL, V(48, 7), "%.0f"},
};

constexpr EditField kExternalLux = {Page::IDC_EXTERNAL_LUX, V(17, 0), "%.0f"};

// Set from the node and stored in this order.
constexpr RadioBit kRadios[] = {
    {Page::IDC_PIR_YES, Page::IDC_PIR_NO, Bit(55, 0, 0x02)},
    {Page::IDC_EXTERNAL_ON, Page::IDC_EXTERNAL_OFF, Bit(55, 1, 0x08)},
};
}  // namespace

std::span<const int> CPage3PropPage::EditControls() const {
  return kEdits;
}
std::span<const int> CPage3PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CPage3PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Timer(&CPage3PropPage::OnTimer),
      msg::Clicked(IDC_PIR_YES, &CPage3PropPage::OnYes),
      msg::Clicked(IDC_PIR_NO, &CPage3PropPage::OnNo),
      msg::Clicked(IDC_EXTERNAL_ON, &CPage3PropPage::OnOn),
      msg::Clicked(IDC_EXTERNAL_OFF, &CPage3PropPage::OnOff),
      msg::Clicked(IDC_WRITE, &CPage3PropPage::OnWrite),
      msg::Clicked(IDC_READ, &CPage3PropPage::ReadSettings),
  };
  return &map;
}

BOOL CPage3PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  InitRadios();
  ShowExternalLux();
  StartLiveTimer(2000);
  ReadSettings();
  return FALSE;
}

void CPage3PropPage::OnTimer(UINT_PTR id) {
  ShowExternalLux();
  CNodePage::OnTimer(id);
}

// One read serves both pairs, since their bits lie in bytes 0 and 1. If it fails, neither pair is
// changed.
void CPage3PropPage::InitRadios() {
  NodeBuffer buffer;
  if (!Read(55, 2, buffer)) return;
  for (const RadioBit& radio : kRadios) CheckFromBit(radio, buffer);
}

void CPage3PropPage::ShowExternalLux() {
  NodeBuffer buffer;
  if (Read(17, 5, buffer)) ShowFields({&kExternalLux, 1}, buffer);
}

void CPage3PropPage::ReadSettings() {
  NodeBuffer buffer;
  if (Read(48, 31, buffer)) ShowFields(kTimingFields, buffer);
}

// Value 48 also holds timing fields of the lights 1 and 2 page, at bytes 13, 25 and 27, so the
// record is read and only this page's fields are replaced.
void CPage3PropPage::OnWrite() {
  ReadModifyWrite(48, 32, 31, [this](NodeBuffer& b) { StoreFields(kTimingFields, b); });
  // Both bits go out in one write. The read first brings in the bits of other pages, such as 0x40
  // in byte 1 for lights 1 and 2.
  ReadModifyWrite(55, 32, 2, [this](NodeBuffer& b) {
    for (const RadioBit& radio : kRadios) StoreBit(radio, b);
  });
  ReadSettings();
}

// The two pairs are independent: each handler names only its own partner, so a click here leaves
// the external-light choice alone.
void CPage3PropPage::OnYes() {
  Select(IDC_PIR_YES, {IDC_PIR_NO});
}
void CPage3PropPage::OnNo() {
  Select(IDC_PIR_NO, {IDC_PIR_YES});
}
void CPage3PropPage::OnOn() {
  Select(IDC_EXTERNAL_ON, {IDC_EXTERNAL_OFF});
}
void CPage3PropPage::OnOff() {
  Select(IDC_EXTERNAL_OFF, {IDC_EXTERNAL_ON});
}

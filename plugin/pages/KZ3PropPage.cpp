#include "pages/KZ3PropPage.h"

#include <cmath>

namespace {
using Page = CKZ3PropPage;

constexpr int kEdits[] = {Page::IDC_LONG_PUSHTIME, Page::IDC_NIGHTLIGHT_MODE,
                          Page::IDC_LIGHT3_LEVEL, Page::IDC_LIGHT2_LEVEL, Page::IDC_LIGHT1_LEVEL};
constexpr int kButtons[] = {Page::IDC_DEACTIVATED, Page::IDC_ACTIVATED};

// Each level is a value of its own, read in this order.
constexpr EditField kLevels[] = {
    {Page::IDC_LIGHT1_LEVEL, V(7, 0), "%.1f"},
    {Page::IDC_LIGHT2_LEVEL, V(0, 0), "%.1f"},
    {Page::IDC_LIGHT3_LEVEL, V(9, 0), "%.1f"},
};
constexpr int kLiveCapacity = 2;

constexpr Field kNightLightMode = V(53, 1);
// A mode the page does not know leaves the text as it was.
constexpr const char* kModeNames[] = {"DAY", "NIGHT", "???"};

constexpr RadioBit kSwitchWorksOnPir = {Page::IDC_ACTIVATED, Page::IDC_DEACTIVATED,
                                        Bit(55, 1, 0x10)};
constexpr Field kLongPushTime = V(20, 11);
}  // namespace

std::span<const int> CKZ3PropPage::EditControls() const {
  return kEdits;
}
std::span<const int> CKZ3PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CKZ3PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Timer(&CKZ3PropPage::OnTimer),
      msg::Clicked(IDC_READ, &CKZ3PropPage::ShowLongPushTime),
      msg::Clicked(IDC_ACTIVATED, &CKZ3PropPage::OnActivated),
      msg::Clicked(IDC_DEACTIVATED, &CKZ3PropPage::OnDeactivated),
      msg::Clicked(IDC_WRITE, &CKZ3PropPage::OnWrite),
  };
  return &map;
}

BOOL CKZ3PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  InitRadios();
  ShowLiveValues();
  StartLiveTimer(2000);
  ShowLongPushTime();
  return FALSE;
}

void CKZ3PropPage::OnTimer(UINT_PTR id) {
  ShowLiveValues();
  CNodePage::OnTimer(id);
}

void CKZ3PropPage::InitRadios() {
  NodeBuffer buffer;
  if (Read(55, 2, buffer)) CheckFromBit(kSwitchWorksOnPir, buffer);
}

void CKZ3PropPage::ShowLiveValues() {
  NodeBuffer buffer;
  for (const EditField& level : kLevels)
    if (Read(level.field.value, kLiveCapacity, buffer))
      Show(level.control, Decode(level.field, buffer), level.format);

  if (Read(kNightLightMode.value, kLiveCapacity, buffer)) {
    const int mode = static_cast<int>(Decode(kNightLightMode, buffer));
    if (mode >= 0 && mode < static_cast<int>(std::size(kModeNames)))
      Edit(IDC_NIGHTLIGHT_MODE).SetWindowText(kModeNames[mode]);
  }
}

// The hidden edit holds whole seconds, the fraction dropped.
void CKZ3PropPage::ShowLongPushTime() {
  NodeBuffer buffer;
  if (Read(20, 31, buffer))
    Show(IDC_LONG_PUSHTIME, std::trunc(Decode(kLongPushTime, buffer)), "%.0f");
}

void CKZ3PropPage::OnWrite() {
  ReadModifyWrite(55, 32, 2, [this](NodeBuffer& b) { StoreBit(kSwitchWorksOnPir, b); });
  // Nobody can see or change the long push time here, so it goes back exactly as read: storing
  // the hidden edit's whole seconds would round the setting down on every press.
  ReadModifyWrite(20, 32, 31, [](NodeBuffer&) {});
  ShowLongPushTime();
}

void CKZ3PropPage::OnActivated() {
  Select(IDC_ACTIVATED, {IDC_DEACTIVATED});
}
void CKZ3PropPage::OnDeactivated() {
  Select(IDC_DEACTIVATED, {IDC_ACTIVATED});
}

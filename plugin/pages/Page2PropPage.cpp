/*
 * Moves the settings of lights 1 and 2 between the dialog and three node values: 48 for timing, 20
 * for levels and 55 for the presence bit. The field tables drive both directions, so an entry
 * added to one is shown by ReadSettings and stored by OnWrite. The room's lux level takes a
 * separate path: ShowRoomLux reads value 34 at first display and at each tick, and it is never
 * written.
 */
#include "pages/Page2PropPage.h"

namespace {
using Page = CPage2PropPage;

constexpr int kEdits[] = {Page::IDC_TIME_ON_MIN_LUX, Page::IDC_LIGHT1_DIFF,
                          Page::IDC_MIN_LUX_LEVEL,   Page::IDC_MAX_LUX_LEVEL,
                          Page::IDC_SWITCH_RAMPTIME, Page::IDC_ROOM_LUX,
                          Page::IDC_NIGHT,           Page::IDC_DAY};
constexpr int kButtons[] = {Page::IDC_PIR_NO, Page::IDC_PIR_YES};

// The timing record's fields, in the order they are shown and stored.
constexpr EditField kTimingFields[] = {
    {Page::IDC_DAY, V(48, 25), "%.0f"},
    {Page::IDC_NIGHT, V(48, 27), "%.0f"},
    {Page::IDC_TIME_ON_MIN_LUX, V(48, 13), "%.0f"},
};

// The settings record's fields; the ramp time is held in tenths but shown to the whole second.
constexpr EditField kSettingsFields[] = {
    {Page::IDC_SWITCH_RAMPTIME, V(20, 13), "%.0f"},
    {Page::IDC_MIN_LUX_LEVEL, V(20, 15), "%.1f"},
    {Page::IDC_MAX_LUX_LEVEL, V(20, 18), "%.1f"},
    {Page::IDC_LIGHT1_DIFF, V(20, 16), "%.1f"},
};

// Outside the two tables so that the timer can refresh it without touching edits the user is
// changing.
constexpr EditField kRoomLux = {Page::IDC_ROOM_LUX, V(34, 0), "%.0f"};

constexpr RadioBit kPirSwitchesLights = {Page::IDC_PIR_YES, Page::IDC_PIR_NO, Bit(55, 1, 0x40)};
}  // namespace

std::span<const int> CPage2PropPage::EditControls() const {
  return kEdits;
}
std::span<const int> CPage2PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CPage2PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Clicked(IDC_READ, &CPage2PropPage::ReadSettings),
      msg::Clicked(IDC_WRITE, &CPage2PropPage::OnWrite),
      msg::Clicked(IDC_PIR_YES, &CPage2PropPage::OnYes),
      msg::Clicked(IDC_PIR_NO, &CPage2PropPage::OnNo),
      msg::Timer(&CPage2PropPage::OnTimer),
  };
  return &map;
}

BOOL CPage2PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  ReadSettings();
  InitRadios();
  ShowRoomLux();
  StartLiveTimer(2000);
  return FALSE;
}

void CPage2PropPage::OnTimer(UINT_PTR id) {
  ShowRoomLux();
  CNodePage::OnTimer(id);
}

// Each record is read whatever became of the other.
void CPage2PropPage::ReadSettings() {
  NodeBuffer buffer;
  if (Read(48, 32, buffer)) ShowFields(kTimingFields, buffer);
  if (Read(20, 32, buffer)) ShowFields(kSettingsFields, buffer);
}

// Called at first display only, so neither Read nor the reread after a write changes the user's
// choice. Two bytes are enough, as the bit is in byte 1.
void CPage2PropPage::InitRadios() {
  NodeBuffer buffer;
  if (Read(55, 2, buffer)) CheckFromBit(kPirSwitchesLights, buffer);
}

void CPage2PropPage::ShowRoomLux() {
  NodeBuffer buffer;
  if (Read(34, 32, buffer)) ShowFields({&kRoomLux, 1}, buffer);
}

// All three values also hold other pages' settings, such as byte 17 of value 20 for the warm-up
// page and byte 3 of value 48 for light 3. Reading before writing carries those through unchanged.
void CPage2PropPage::OnWrite() {
  ReadModifyWrite(20, 32, 31, [this](NodeBuffer& b) { StoreFields(kSettingsFields, b); });
  ReadModifyWrite(48, 32, 31, [this](NodeBuffer& b) { StoreFields(kTimingFields, b); });
  ReadModifyWrite(55, 32, 2, [this](NodeBuffer& b) { StoreBit(kPirSwitchesLights, b); });
  ReadSettings();
}

void CPage2PropPage::OnYes() {
  Select(IDC_PIR_YES, {IDC_PIR_NO});
}
void CPage2PropPage::OnNo() {
  Select(IDC_PIR_NO, {IDC_PIR_YES});
}

/*
 * Shows and stores settings that live in values 48 and 20 of the node. The edits go through field
 * tables, the ventilation type through a code table and the primary heat through a single bit.
 * ReadSettings refreshes the edits alone. ShowRadios runs once at opening, and from then on the
 * check marks follow the user's clicks until OnWrite stores them.
 */
#include "pages/Page13PropPage.h"

#include <algorithm>

namespace {
using Page = CPage13PropPage;

constexpr int kEdits[] = {Page::IDC_TO_OCCUPIED, Page::IDC_OPEN_STANDBY, Page::IDC_OPEN_OCCUPIED,
                          Page::IDC_VALVE_TIME, Page::IDC_VALVE_TIMES};
constexpr int kButtons[] = {
    Page::IDC_VAV,         Page::IDC_RADIATOR,       Page::IDC_COOLING_ON_VAV,
    Page::IDC_BOTH_ON_VAV, Page::IDC_HEATING_ON_VAV, Page::IDC_SEPARATE};

constexpr EditField kTimingFields[] = {
    {Page::IDC_VALVE_TIME, V(48, 15), "%.0f"},
    {Page::IDC_TO_OCCUPIED, V(48, 1), "%.0f"},
};
constexpr EditField kSettingsFields[] = {
    {Page::IDC_VALVE_TIMES, V(20, 28), "%.0f"},
    {Page::IDC_OPEN_STANDBY, V(20, 27), "%.1f"},
    {Page::IDC_OPEN_OCCUPIED, V(20, 30), "%.1f"},
};

// V20[29], the ventilation type; a Write takes the first checked button in this order.
constexpr Field kVentilationType = V(20, 29);
struct TypeButton {
  int button;
  int code;
};
constexpr TypeButton kVentilationTypes[] = {
    {Page::IDC_SEPARATE, 4},
    {Page::IDC_HEATING_ON_VAV, 2},
    {Page::IDC_COOLING_ON_VAV, 3},
    {Page::IDC_BOTH_ON_VAV, 1},
};

// The first button stands for the bit set: IDC_VAV goes with 0x80 set, IDC_RADIATOR with it clear.
// Byte 17 also carries the 0x01 and 0x02 bits that CPage11PropPage reads, so only this bit may
// change.
constexpr RadioBit kPrimaryHeat{Page::IDC_VAV, Page::IDC_RADIATOR, Bit(20, 17, 0x80)};

// Every radio button is a group of its own: the page clears the others of the set clicked.
constexpr int kVentilation[] = {Page::IDC_SEPARATE, Page::IDC_HEATING_ON_VAV,
                                Page::IDC_COOLING_ON_VAV, Page::IDC_BOTH_ON_VAV};
constexpr int kHeat[] = {Page::IDC_RADIATOR, Page::IDC_VAV};
constexpr std::span<const int> kChoices[] = {kVentilation, kHeat};
}  // namespace

std::span<const int> CPage13PropPage::EditControls() const {
  return kEdits;
}
std::span<const int> CPage13PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CPage13PropPage::GetMessageMap() const {
  // Built once, on the first call. The radio entries come from kChoices, so a button added to a
  // group there is routed to OnChoice without a change here.
  static const MessageMap map = [] {
    MessageMap entries{msg::Clicked(IDC_READ, &Page::ReadSettings),
                       msg::Clicked(IDC_WRITE, &Page::OnWrite)};
    for (std::span<const int> choice : kChoices)
      for (int id : choice)
        entries.push_back(msg::Clicked(id, &Page::OnChoice));
    return entries;
  }();
  return &map;
}

BOOL CPage13PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  ReadSettings();
  ShowRadios();
  return FALSE;
}

void CPage13PropPage::ReadSettings() {
  NodeBuffer buffer;
  if (Read(48, 32, buffer)) ShowFields(kTimingFields, buffer);
  if (Read(20, 32, buffer)) ShowFields(kSettingsFields, buffer);
}

// First display only; a code the page does not know checks no ventilation type.
void CPage13PropPage::ShowRadios() {
  NodeBuffer buffer;
  if (!Read(20, 31, buffer)) return;
  const double code = Decode(kVentilationType, buffer);
  for (const TypeButton& type : kVentilationTypes)
    if (code == type.code) Button(type.button).SetCheck(BST_CHECKED);
  CheckFromBit(kPrimaryHeat, buffer);
}

void CPage13PropPage::OnWrite() {
  ReadModifyWrite(48, 32, 31, [this](NodeBuffer& buffer) { StoreFields(kTimingFields, buffer); });
  // Value 20 is shared with other pages, for instance bytes 21 to 26 with CPage15PropPage, so the
  // edits are made on freshly read bytes and not on an empty buffer.
  ReadModifyWrite(20, 32, 31, [this](NodeBuffer& buffer) {
    StoreFields(kSettingsFields, buffer);
    const auto checked = std::ranges::find_if(
        kVentilationTypes, [this](const TypeButton& type) { return IsChecked(type.button); });
    // With no type button checked, as after an unknown code, the search ends at std::end and the
    // type byte goes back as read.
    if (checked != std::end(kVentilationTypes)) Encode(kVentilationType, checked->code, buffer);
    StoreBit(kPrimaryHeat, buffer);
  });
  ReadSettings();
}

void CPage13PropPage::OnChoice(int clicked) {
  for (std::span<const int> choice : kChoices) {
    // Groups without the clicked id are left alone: a click on 233 checks it and clears 232, 234
    // and 235, but does not touch the primary heat pair.
    if (std::ranges::find(choice, clicked) == choice.end()) continue;
    for (int id : choice) Button(id).SetCheck(id == clicked ? BST_CHECKED : BST_UNCHECKED);
  }
}

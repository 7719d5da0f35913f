/*
 * Edits the night and near levels of lights 1 and 2 in value 20, and the matching on/off choices
 * for light 3 in value 55. The page has no timer: levels are loaded on opening and again after a
 * write. The radio buttons are loaded on opening only, and OnWrite stores them along with the
 * levels.
 */
#include "pages/Page6PropPage.h"

namespace {
using P = CPage6PropPage;

constexpr int kSettings = 20;
constexpr int kSwitches = 55;

// The byte offsets follow no pattern across lights or modes, so each edit must keep its own
// pairing.
constexpr EditField kLevels[] = {
    {P::IDC_NIGHT_LIGHT1, V(20, 2), "%.1f"},
    {P::IDC_NIGHT_LIGHT2, V(20, 5), "%.1f"},
    {P::IDC_NEAR_LIGHT1, V(20, 1), "%.1f"},
    {P::IDC_NEAR_LIGHT2, V(20, 8), "%.1f"},
};

constexpr RadioBit kLight3[] = {
    {P::IDC_NIGHT_LIGHT3_ON, P::IDC_NIGHT_LIGHT3_OFF, Bit(55, 0, 0x20)},
    {P::IDC_NEAR_LIGHT3_ON, P::IDC_NEAR_LIGHT3_OFF, Bit(55, 0, 0x10)},
};

constexpr int kEdits[] = {P::IDC_NEAR_LIGHT2, P::IDC_NEAR_LIGHT1, P::IDC_NIGHT_LIGHT1,
                          P::IDC_NIGHT_LIGHT2};
constexpr int kButtons[] = {P::IDC_NEAR_LIGHT3_ON, P::IDC_NEAR_LIGHT3_OFF, P::IDC_NIGHT_LIGHT3_ON,
                            P::IDC_NIGHT_LIGHT3_OFF};
}  // namespace

std::span<const int> CPage6PropPage::EditControls() const {
  return kEdits;
}
std::span<const int> CPage6PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CPage6PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Clicked(IDC_READ, &P::OnRead),
      msg::Clicked(IDC_NIGHT_LIGHT3_ON, &P::OnNightLight3On),
      msg::Clicked(IDC_NIGHT_LIGHT3_OFF, &P::OnNightLight3Off),
      msg::Clicked(IDC_NEAR_LIGHT3_ON, &P::OnNearLight3On),
      msg::Clicked(IDC_NEAR_LIGHT3_OFF, &P::OnNearLight3Off),
      msg::Clicked(IDC_WRITE, &P::OnWrite),
  };
  return &map;
}

BOOL CPage6PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  ReadLevels();
  InitRadios();
  return FALSE;
}

void CPage6PropPage::ReadLevels() {
  NodeBuffer buffer;
  if (Read(kSettings, 32, buffer)) ShowFields(kLevels, buffer);
}

// Only at first display: afterwards the buttons show the user's choice, not the node's. Nothing
// is checked before, so checking the matching button leaves its partner clear.
void CPage6PropPage::InitRadios() {
  NodeBuffer buffer;
  if (!Read(kSwitches, 32, buffer)) return;
  for (const RadioBit& radio : kLight3) CheckFromBit(radio, buffer);
}

// Both values are shared: the lights 1 and 2 page keeps levels in value 20 from byte 13 on, and
// the light 3 page uses mask 0x02 in byte 0 of value 55. Each is therefore read before it is
// changed.
void CPage6PropPage::OnWrite() {
  ReadModifyWrite(kSettings, 32, 31, [this](NodeBuffer& b) { StoreFields(kLevels, b); });
  ReadModifyWrite(kSwitches, 32, 2, [this](NodeBuffer& b) {
    for (const RadioBit& radio : kLight3) StoreBit(radio, b);
  });
  // Shows the levels as the node returns them; the radio buttons are not reread.
  ReadLevels();
}

#include "pages/Page8PropPage.h"

#include <array>

namespace {
using P = CPage8PropPage;

// An override's On/Off pair and the controls that only mean something while it is on.
struct Override {
  RadioBit onOff;
  std::array<int, 2> controls;  // 0: none
};

constexpr int kSettings = 20;
constexpr int kSwitches = 55;

constexpr EditField kLevels[] = {
    {P::IDC_LIGHT1_LEVEL, V(20, 0), "%.1f"},
    {P::IDC_LIGHT2_LEVEL, V(20, 6), "%.1f"},
};

// Lights 1, 2 and 3, in the order they are written.
constexpr Override kOverrides[] = {
    {{P::IDC_LIGHT1_ON, P::IDC_LIGHT1_OFF, Bit(55, 0, 0x01)}, {P::IDC_LIGHT1_LEVEL, 0}},
    {{P::IDC_LIGHT2_ON, P::IDC_LIGHT2_OFF, Bit(55, 1, 0x80)}, {P::IDC_LIGHT2_LEVEL, 0}},
    {{P::IDC_LIGHT3_ON, P::IDC_LIGHT3_OFF, Bit(55, 0, 0x80)},
     {P::IDC_LIGHT3_LIGHT_ON, P::IDC_LIGHT3_LIGHT_OFF}},
};
constexpr RadioBit kLight3State = {P::IDC_LIGHT3_LIGHT_ON, P::IDC_LIGHT3_LIGHT_OFF,
                                   Bit(55, 0, 0x40)};

constexpr int kEdits[] = {P::IDC_LIGHT2_LEVEL, P::IDC_LIGHT1_LEVEL};
constexpr int kButtons[] = {P::IDC_LIGHT3_ON,        P::IDC_LIGHT2_ON,      P::IDC_LIGHT1_ON,
                            P::IDC_LIGHT3_OFF,       P::IDC_LIGHT2_OFF,     P::IDC_LIGHT1_OFF,
                            P::IDC_LIGHT3_LIGHT_OFF, P::IDC_LIGHT3_LIGHT_ON};
}  // namespace

std::span<const int> CPage8PropPage::EditControls() const {
  return kEdits;
}
std::span<const int> CPage8PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CPage8PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Clicked(IDC_LIGHT1_ON, &P::OnLight1On),
      msg::Clicked(IDC_LIGHT1_OFF, &P::OnLight1Off),
      msg::Clicked(IDC_LIGHT2_ON, &P::OnLight2On),
      msg::Clicked(IDC_LIGHT2_OFF, &P::OnLight2Off),
      msg::Clicked(IDC_LIGHT3_ON, &P::OnLight3On),
      msg::Clicked(IDC_LIGHT3_OFF, &P::OnLight3Off),
      msg::Clicked(IDC_LIGHT3_LIGHT_ON, &P::OnLight3LightOn),
      msg::Clicked(IDC_LIGHT3_LIGHT_OFF, &P::OnLight3LightOff),
      msg::Clicked(IDC_READ, &P::OnRead),
      msg::Clicked(IDC_WRITE, &P::OnWrite),
  };
  return &map;
}

BOOL CPage8PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  ReadLevels();
  InitRadios();
  return FALSE;
}

void CPage8PropPage::ReadLevels() {
  NodeBuffer buffer;
  if (Read(kSettings, 31, buffer)) ShowFields(kLevels, buffer);
}

// Only at first display, through the click handlers so that the enabled states follow.
void CPage8PropPage::InitRadios() {
  NodeBuffer buffer;
  if (!Read(kSwitches, 32, buffer)) return;
  for (int light = 1; light <= 3; ++light)
    SetOverride(light, Decode(kOverrides[light - 1].onOff.bit, buffer) != 0);
  CheckFromBit(kLight3State, buffer);  // nothing is checked yet, so its partner stays clear
}

void CPage8PropPage::SetOverride(int light, bool on) {
  const Override& o = kOverrides[light - 1];
  if (on)
    Select(o.onOff.setButton, {o.onOff.clearButton});
  else
    Select(o.onOff.clearButton, {o.onOff.setButton});
  for (int control : o.controls)
    if (control) EnableControls({control}, on);
}

// Greyed fields and buttons are written as well: an override that is off keeps its settings.
void CPage8PropPage::OnWrite() {
  ReadModifyWrite(kSettings, 31, 31, [this](NodeBuffer& b) { StoreFields(kLevels, b); });
  ReadModifyWrite(kSwitches, 31, 2, [this](NodeBuffer& b) {
    for (const Override& o : kOverrides) StoreBit(o.onOff, b);
    StoreBit(kLight3State, b);
  });
  ReadLevels();
}

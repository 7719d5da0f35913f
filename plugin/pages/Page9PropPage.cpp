/*
 * Moves two stored scenarios between the page and two node values: levels and the shared outlet
 * code sit in value 20, the light 3 bits and the source choice in value 55. Opening the page loads
 * both values; Read and the end of a write reload the levels alone, leaving the radio buttons as
 * the user set them. A source click writes to the node at once, while everything else waits for
 * Write.
 */
#include "pages/Page9PropPage.h"

namespace {
using P = CPage9PropPage;

// The curtain and override pages keep their own fields in values 20 and 55, so both are changed by
// read-modify-write; building either from nothing would lose those settings.
constexpr int kSettings = 20;
constexpr int kSwitches = 55;

constexpr EditField kLevels[] = {
    {P::IDC_S1_LIGHT1, V(20, 4), "%.1f"},   {P::IDC_S1_LIGHT2, V(20, 7), "%.1f"},
    {P::IDC_S2_LIGHT1, V(20, 3), "%.1f"},   {P::IDC_S2_LIGHT2, V(20, 10), "%.1f"},
    {P::IDC_S1_CURTAIN, V(20, 20), "%.1f"}, {P::IDC_S2_CURTAIN, V(20, 19), "%.1f"},
};

constexpr RadioBit kLight3[] = {
    {P::IDC_S1_LIGHT3_ON, P::IDC_S1_LIGHT3_OFF, Bit(55, 0, 0x08)},
    {P::IDC_S2_LIGHT3_ON, P::IDC_S2_LIGHT3_OFF, Bit(55, 0, 0x04)},
};
// 1 takes the scenarios from the plugin, 0 from the switch.
constexpr Field kPluginValues = Bit(55, 1, 0x20);

// Both scenarios' outlets share one code in V20[12].
struct OutletCode {
  int code;
  int scenario1;
  int scenario2;
};
constexpr Field kOutletCode = V(20, 12);
// Each row is one on/off combination: scenario 1 on adds 1 and scenario 2 on adds 2, so code 2
// means scenario 1 off and scenario 2 on.
constexpr OutletCode kOutletCodes[] = {
    {0, P::IDC_S1_OUTLET_OFF, P::IDC_S2_OUTLET_OFF},
    {1, P::IDC_S1_OUTLET_ON, P::IDC_S2_OUTLET_OFF},
    {2, P::IDC_S1_OUTLET_OFF, P::IDC_S2_OUTLET_ON},
    {3, P::IDC_S1_OUTLET_ON, P::IDC_S2_OUTLET_ON},
};
constexpr int kOutletButtons[] = {P::IDC_S1_OUTLET_ON, P::IDC_S1_OUTLET_OFF, P::IDC_S2_OUTLET_ON,
                                  P::IDC_S2_OUTLET_OFF};

// Greyed together while the node takes its scenarios from the switch.
constexpr int kScenarioControls[] = {
    P::IDC_S1_LIGHT1,     P::IDC_S1_LIGHT2,     P::IDC_S1_CURTAIN,    P::IDC_S1_LIGHT3_ON,
    P::IDC_S1_LIGHT3_OFF, P::IDC_S1_OUTLET_ON,  P::IDC_S1_OUTLET_OFF, P::IDC_S2_LIGHT1,
    P::IDC_S2_LIGHT2,     P::IDC_S2_CURTAIN,    P::IDC_S2_LIGHT3_ON,  P::IDC_S2_LIGHT3_OFF,
    P::IDC_S2_OUTLET_ON,  P::IDC_S2_OUTLET_OFF,
};

constexpr int kEdits[] = {P::IDC_S1_LIGHT1, P::IDC_S1_LIGHT2, P::IDC_S1_CURTAIN,
                          P::IDC_S2_LIGHT1, P::IDC_S2_LIGHT2, P::IDC_S2_CURTAIN};
constexpr int kButtons[] = {P::IDC_SWITCH,        P::IDC_PLUGIN,        P::IDC_S1_LIGHT3_ON,
                            P::IDC_S1_LIGHT3_OFF, P::IDC_S1_OUTLET_ON,  P::IDC_S1_OUTLET_OFF,
                            P::IDC_S2_LIGHT3_ON,  P::IDC_S2_LIGHT3_OFF, P::IDC_S2_OUTLET_ON,
                            P::IDC_S2_OUTLET_OFF};
}  // namespace

std::span<const int> CPage9PropPage::EditControls() const {
  return kEdits;
}
std::span<const int> CPage9PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CPage9PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Clicked(IDC_READ, &P::OnRead),
      msg::Clicked(IDC_WRITE, &P::OnWrite),
      msg::Clicked(IDC_SWITCH, &P::OnSwitch),
      msg::Clicked(IDC_PLUGIN, &P::OnPlugin),
      msg::Clicked(IDC_S1_LIGHT3_ON, &P::Deselect<IDC_S1_LIGHT3_OFF>),
      msg::Clicked(IDC_S1_LIGHT3_OFF, &P::Deselect<IDC_S1_LIGHT3_ON>),
      msg::Clicked(IDC_S1_OUTLET_ON, &P::Deselect<IDC_S1_OUTLET_OFF>),
      msg::Clicked(IDC_S1_OUTLET_OFF, &P::Deselect<IDC_S1_OUTLET_ON>),
      msg::Clicked(IDC_S2_LIGHT3_ON, &P::Deselect<IDC_S2_LIGHT3_OFF>),
      msg::Clicked(IDC_S2_LIGHT3_OFF, &P::Deselect<IDC_S2_LIGHT3_ON>),
      msg::Clicked(IDC_S2_OUTLET_ON, &P::Deselect<IDC_S2_OUTLET_OFF>),
      msg::Clicked(IDC_S2_OUTLET_OFF, &P::Deselect<IDC_S2_OUTLET_ON>),
  };
  return &map;
}

BOOL CPage9PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  ReadLevels();
  InitRadios();
  return FALSE;
}

void CPage9PropPage::ReadLevels() {
  NodeBuffer buffer;
  if (Read(kSettings, 32, buffer)) ShowFields(kLevels, buffer);
}

// Only at first display. The choice goes through its click handler, so opening the page writes
// value 55 once, with the bit as it was read.
void CPage9PropPage::InitRadios() {
  NodeBuffer switches;
  if (Read(kSwitches, 32, switches)) {
    const bool plugin = Decode(kPluginValues, switches) != 0;
    UseValuesFrom(plugin);
    // UseValuesFrom only clears the partner, since a clicked button checks itself. Nobody clicked
    // here, so the chosen button must be checked explicitly.
    Button(plugin ? IDC_PLUGIN : IDC_SWITCH).SetCheck(BST_CHECKED);
    for (const RadioBit& radio : kLight3) CheckFromBit(radio, switches);
  }
  NodeBuffer settings;
  if (!Read(kSettings, 32, settings)) return;
  const int code = static_cast<int>(Decode(kOutletCode, settings));
  // The matching row checks one button per scenario and clears the other two: code 1 checks
  // scenario 1 On and scenario 2 Off. A code outside 0 to 3 matches no row and leaves all four
  // untouched.
  for (const OutletCode& c : kOutletCodes)
    if (c.code == code)
      for (int button : kOutletButtons)
        Button(button).SetCheck(button == c.scenario1 || button == c.scenario2);
}

// The choice is written at once; a failed read skips only the write.
void CPage9PropPage::UseValuesFrom(bool plugin) {
  ReadModifyWrite(kSwitches, 32, 2,
                  [plugin](NodeBuffer& b) { Encode(kPluginValues, plugin ? 1 : 0, b); });
  Button(plugin ? IDC_SWITCH : IDC_PLUGIN).SetCheck(BST_UNCHECKED);
  for (int control : kScenarioControls) EnableControls({control}, plugin);
}

// Greyed controls are written as well: the scenarios keep their settings while the switch rules.
void CPage9PropPage::OnWrite() {
  ReadModifyWrite(kSettings, 32, 31, [this](NodeBuffer& b) {
    StoreFields(kLevels, b);
    // A row matches only when both its buttons are checked. While either scenario has no outlet
    // button checked nothing is encoded, and the code goes back as it was read.
    for (const OutletCode& c : kOutletCodes)
      if (IsChecked(c.scenario1) && IsChecked(c.scenario2)) Encode(kOutletCode, c.code, b);
  });
  // The source bit lives in this value too but is deliberately not encoded: its click has already
  // written it, and the buffer carries it through.
  ReadModifyWrite(kSwitches, 32, 2, [this](NodeBuffer& b) {
    for (const RadioBit& radio : kLight3) StoreBit(radio, b);
  });
  ReadLevels();
}

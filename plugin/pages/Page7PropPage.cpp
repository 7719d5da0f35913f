#include "pages/Page7PropPage.h"

namespace {
using P = CPage7PropPage;

constexpr int kSettings = 20;
constexpr int kCarried = 26;
constexpr int kCurtainLevel = 31;
constexpr int kTimings = 48;
constexpr UINT kLevelPeriodMs = 2000;
constexpr double kMinutesPerSecond = 0.016666666666666666;

constexpr EditField kLevel = {P::IDC_CURTAIN_LEVEL, V(31, 0), "%.1f"};

// Times in whole seconds; the debounce times are also shown in approximate minutes.
struct TimeField {
  EditField seconds;
  int minutes;  // 0: none
};
constexpr TimeField kTimes[] = {
    {{P::IDC_OUTLET_DEBOUNCE, V(48, 9), "%.0f"}, P::IDC_OUTLET_DEBOUNCE_MIN},
    {{P::IDC_CURTAIN_DEBOUNCE, V(48, 17), "%.0f"}, P::IDC_CURTAIN_DEBOUNCE_MIN},
    {{P::IDC_CURTAIN_TOPDOWN, V(48, 23), "%.0f"}, 0},
};

// The outlet mode V20[9] and its buttons; only "PIR On / Off" uses the debounce time.
struct OutletMode {
  int button;
  int code;
};
constexpr OutletMode kOutletModes[] = {
    {P::IDC_OUTLET_PIR, 2},
    {P::IDC_OUTLET_MANUAL_ON, 1},
    {P::IDC_OUTLET_MANUAL_OFF, 0},
};
constexpr Field kOutletMode = V(20, 9);

constexpr RadioBit kDirection = {P::IDC_CURTAIN_DOWN, P::IDC_CURTAIN_UP, Bit(20, 17, 0x10)};
constexpr RadioBit kAutomatic = {P::IDC_CURTAIN_ENABLE, P::IDC_CURTAIN_DISABLE, Bit(20, 17, 0x20)};

constexpr int kEdits[] = {P::IDC_OUTLET_DEBOUNCE,  P::IDC_OUTLET_DEBOUNCE_MIN,
                          P::IDC_CURTAIN_LEVEL,    P::IDC_CURTAIN_TOPDOWN,
                          P::IDC_CURTAIN_DEBOUNCE, P::IDC_CURTAIN_DEBOUNCE_MIN};
constexpr int kButtons[] = {
    P::IDC_OUTLET_PIR, P::IDC_OUTLET_MANUAL_ON, P::IDC_OUTLET_MANUAL_OFF, P::IDC_CURTAIN_ENABLE,
    P::IDC_CURTAIN_UP, P::IDC_CURTAIN_DOWN,     P::IDC_CURTAIN_DISABLE};
}  // namespace

std::span<const int> CPage7PropPage::EditControls() const {
  return kEdits;
}
std::span<const int> CPage7PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CPage7PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Clicked(IDC_OUTLET_PIR, &P::OnPirOnOff),
      msg::Clicked(IDC_OUTLET_MANUAL_ON, &P::OnManualOn),
      msg::Clicked(IDC_OUTLET_MANUAL_OFF, &P::OnManualOff),
      msg::Clicked(IDC_READ, &P::OnRead),
      msg::Timer(&P::OnTimer),
      msg::Clicked(IDC_WRITE, &P::OnWrite),
      msg::Clicked(IDC_CURTAIN_ENABLE, &P::OnEnable),
      msg::Clicked(IDC_CURTAIN_DISABLE, &P::OnDisable),
      msg::Clicked(IDC_CURTAIN_UP, &P::OnUp),
      msg::Clicked(IDC_CURTAIN_DOWN, &P::OnDown),
  };
  return &map;
}

BOOL CPage7PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  RefreshLevel();
  ReadTimes();
  InitRadios();
  StartLiveTimer(kLevelPeriodMs);
  return FALSE;
}

void CPage7PropPage::OnTimer(UINT_PTR id) {
  RefreshLevel();
  CNodePage::OnTimer(id);
}

void CPage7PropPage::RefreshLevel() {
  NodeBuffer buffer;
  if (Read(kCurtainLevel, 32, buffer)) ShowFields({&kLevel, 1}, buffer);
}

void CPage7PropPage::ReadTimes() {
  NodeBuffer buffer;
  if (!Read(kTimings, 31, buffer)) return;
  for (const TimeField& t : kTimes) {
    const double seconds = Decode(t.seconds.field, buffer);
    Show(t.seconds.control, seconds, t.seconds.format);
    if (t.minutes) Show(t.minutes, seconds * kMinutesPerSecond, "%.0f");
  }
}

// Only at first display, through the click handlers so that the enabled states follow.
void CPage7PropPage::InitRadios() {
  NodeBuffer buffer;
  if (!Read(kSettings, 31, buffer)) return;
  const int mode = static_cast<int>(Decode(kOutletMode, buffer));
  for (const OutletMode& m : kOutletModes)
    if (m.code == mode) SelectOutletMode(m.button);
  CheckFromBit(kDirection, buffer);
  if (Decode(kAutomatic.bit, buffer) != 0)
    OnEnable();
  else
    OnDisable();
}

void CPage7PropPage::SelectOutletMode(int button) {
  for (const OutletMode& m : kOutletModes) Button(m.button).SetCheck(m.button == button);
  EnableControls({IDC_OUTLET_DEBOUNCE}, button == IDC_OUTLET_PIR);
}

void CPage7PropPage::OnEnable() {
  Select(IDC_CURTAIN_ENABLE, {IDC_CURTAIN_DISABLE});
  EnableControls({IDC_CURTAIN_UP, IDC_CURTAIN_DOWN, IDC_CURTAIN_DEBOUNCE}, true);
}

// A direction means nothing while the curtain does not move by itself, so neither stays chosen.
void CPage7PropPage::OnDisable() {
  Select(IDC_CURTAIN_DISABLE, {IDC_CURTAIN_ENABLE});
  EnableControls({IDC_CURTAIN_UP, IDC_CURTAIN_DOWN}, false);
  Button(IDC_CURTAIN_UP).SetCheck(BST_UNCHECKED);
  Button(IDC_CURTAIN_DOWN).SetCheck(BST_UNCHECKED);
  EnableControls({IDC_CURTAIN_DEBOUNCE}, false);
}

// Greyed fields and buttons are written as well: greying follows the choice, it does not drop
// what the field holds.
void CPage7PropPage::OnWrite() {
  ReadModifyWrite(kTimings, 32, 31, [this](NodeBuffer& b) {
    for (const TimeField& t : kTimes) StoreFields({&t.seconds, 1}, b);
  });
  ReadModifyWrite(kSettings, 32, 31, [this](NodeBuffer& b) {
    for (const OutletMode& m : kOutletModes)
      if (IsChecked(m.button)) {
        Encode(kOutletMode, m.code, b);
        break;
      }
    StoreBit(kDirection, b);
    StoreBit(kAutomatic, b);
  });
  // Value 26 has no control here; it goes back exactly as read.
  ReadModifyWrite(kCarried, 32, 2, [](NodeBuffer&) {});
  ReadTimes();
}

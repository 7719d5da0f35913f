#include "pages/Page10PropPage.h"

#include <algorithm>

namespace {
using Page = CPage10PropPage;

constexpr int kButtons[] = {Page::IDC_REAL,           Page::IDC_DEMO,
                            Page::IDC_WINDOW_ENABLE,  Page::IDC_WINDOW_DISABLE,
                            Page::IDC_RESET_MANUALLY, Page::IDC_RESET_AUTOMATICALLY,
                            Page::IDC_FIRE_ENABLE,    Page::IDC_FIRE_DISABLE};

// Switches of value 55; the first button of each pair stands for the bit set.
constexpr RadioBit kSwitches[] = {
    {Page::IDC_WINDOW_ENABLE, Page::IDC_WINDOW_DISABLE, Bit(55, 1, 0x02)},
    {Page::IDC_DEMO, Page::IDC_REAL, Bit(55, 1, 0x01)},
    {Page::IDC_FIRE_ENABLE, Page::IDC_FIRE_DISABLE, Bit(55, 1, 0x04)},
};

// V48[0]: how the node resets a fire alarm.
constexpr Field kResetMode = V(48, 0);
constexpr int kManually = 0;
constexpr int kAutomatically = 1;

// V25[1]: 1 starts a fire-alarm reset, 0 ends it; V25[0] goes back as read.
constexpr auto kResetCommand = static_cast<std::size_t>(V(25, 1).offset);
constexpr DWORD kResetPulseMs = 5000;

// Every radio button is a group of its own: the page clears the partners of the one clicked.
constexpr int kWindowSwitch[] = {Page::IDC_WINDOW_ENABLE, Page::IDC_WINDOW_DISABLE};
constexpr int kFireDetector[] = {Page::IDC_FIRE_ENABLE, Page::IDC_FIRE_DISABLE};
constexpr int kMode[] = {Page::IDC_DEMO, Page::IDC_REAL};
constexpr int kResetModes[] = {Page::IDC_RESET_MANUALLY, Page::IDC_RESET_AUTOMATICALLY};
constexpr std::span<const int> kChoices[] = {kWindowSwitch, kFireDetector, kMode, kResetModes};
}  // namespace

std::span<const int> CPage10PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CPage10PropPage::GetMessageMap() const {
  static const MessageMap map = [] {
    MessageMap entries{msg::Clicked(IDC_READ, &Page::OnRead),
                       msg::Clicked(IDC_WRITE, &Page::OnWrite),
                       msg::Clicked(IDC_RESET_FIRE_ALARM, &Page::OnResetFireAlarm)};
    for (std::span<const int> choice : kChoices)
      for (int id : choice)
        entries.push_back(msg::Clicked(id, &Page::OnChoice));
    return entries;
  }();
  return &map;
}

BOOL CPage10PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  NodeBuffer buffer;
  if (Read(55, 32, buffer))
    for (const RadioBit& radio : kSwitches) CheckFromBit(radio, buffer);
  if (Read(48, 32, buffer)) {
    const double mode = Decode(kResetMode, buffer);
    if (mode == kManually) Button(IDC_RESET_MANUALLY).SetCheck(BST_CHECKED);
    if (mode == kAutomatically) Button(IDC_RESET_AUTOMATICALLY).SetCheck(BST_CHECKED);
  }
  return FALSE;
}

void CPage10PropPage::OnWrite() {
  ReadModifyWrite(55, 32, 2, [this](NodeBuffer& buffer) {
    for (const RadioBit& radio : kSwitches) StoreBit(radio, buffer);
  });
  ReadModifyWrite(48, 32, 31, [this](NodeBuffer& buffer) {
    if (IsChecked(IDC_RESET_AUTOMATICALLY)) Encode(kResetMode, kAutomatically, buffer);
    if (IsChecked(IDC_RESET_MANUALLY)) Encode(kResetMode, kManually, buffer);
  });
}

void CPage10PropPage::OnResetFireAlarm() {
  NodeBuffer start;
  const bool started = Read(25, 32, start);
  if (started) {
    start[kResetCommand] = 1;
    Write(25, 2, start);
  }
  ::Sleep(kResetPulseMs);
  NodeBuffer end;
  if (Read(25, 32, end)) {
    end[kResetCommand] = 0;
    Write(25, 2, end);
  } else if (started) {
    // A reset left standing would hold the node in reset: end it from the first read's bytes.
    start[kResetCommand] = 0;
    Write(25, 2, start);
  }
}

void CPage10PropPage::OnChoice(int clicked) {
  for (std::span<const int> choice : kChoices) {
    if (std::ranges::find(choice, clicked) == choice.end()) continue;
    for (int id : choice) Button(id).SetCheck(id == clicked ? BST_CHECKED : BST_UNCHECKED);
  }
}

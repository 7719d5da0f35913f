/*
 * Lets the user override three outputs, each with a mode and a level stored in value 20. kBoxes
 * groups the controls of each output, and OnMode handles both a user's click and the first
 * display, so the level edit is enabled by the same rule in both cases. The chosen modes live only
 * in the radio buttons until OnWrite turns them into mode bytes. The Read button refreshes the
 * levels but not the modes.
 */
#include "pages/Page15PropPage.h"

namespace {
using Page = CPage15PropPage;

constexpr int kEdits[] = {Page::IDC_COOL_LEVEL, Page::IDC_HEAT_LEVEL, Page::IDC_VENTILATION_LEVEL};
constexpr int kButtons[] = {Page::IDC_COOL_ON,   Page::IDC_HEAT_ON,   Page::IDC_VENTILATION_ON,
                            Page::IDC_COOL_OFF,  Page::IDC_HEAT_OFF,  Page::IDC_VENTILATION_OFF,
                            Page::IDC_HEAT_AUTO, Page::IDC_COOL_AUTO, Page::IDC_VENTILATION_AUTO};

// Mode byte codes.
constexpr int kManualOff = 0;
constexpr int kManualOn = 1;
constexpr int kAuto = 2;

// One box per output: its mode radios, mode byte and level edit.
struct OverrideBox {
  int autoButton;
  int offButton;
  int onButton;
  // The control id of the level edit, not a byte offset; the field behind it is in kLevels.
  int level;
  // Each mode byte directly follows its level byte: heating has its level at 21 and its mode at
  // 22.
  Field mode;
};
constexpr OverrideBox kBoxes[] = {
    {Page::IDC_HEAT_AUTO, Page::IDC_HEAT_OFF, Page::IDC_HEAT_ON, Page::IDC_HEAT_LEVEL, V(20, 22)},
    {Page::IDC_VENTILATION_AUTO, Page::IDC_VENTILATION_OFF, Page::IDC_VENTILATION_ON,
     Page::IDC_VENTILATION_LEVEL, V(20, 24)},
    {Page::IDC_COOL_AUTO, Page::IDC_COOL_OFF, Page::IDC_COOL_ON, Page::IDC_COOL_LEVEL, V(20, 26)},
};
constexpr EditField kLevels[] = {
    {Page::IDC_HEAT_LEVEL, V(20, 21), "%.1f"},
    {Page::IDC_VENTILATION_LEVEL, V(20, 23), "%.1f"},
    {Page::IDC_COOL_LEVEL, V(20, 25), "%.1f"},
};
}  // namespace

std::span<const int> CPage15PropPage::EditControls() const {
  return kEdits;
}
std::span<const int> CPage15PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CPage15PropPage::GetMessageMap() const {
  static const MessageMap map = [] {
    MessageMap entries{msg::Clicked(IDC_READ, &Page::ReadLevels),
                       msg::Clicked(IDC_WRITE, &Page::OnWrite)};
    for (const OverrideBox& box : kBoxes)
      for (int id : {box.autoButton, box.offButton, box.onButton})
        entries.push_back(msg::Clicked(id, &Page::OnMode));
    return entries;
  }();
  return &map;
}

BOOL CPage15PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  ReadLevels();
  ShowModes();
  return FALSE;
}

void CPage15PropPage::ReadLevels() {
  NodeBuffer buffer;
  if (Read(20, 32, buffer)) ShowFields(kLevels, buffer);
}

// First display only. A mode the page does not know checks nothing and leaves the level enabled.
void CPage15PropPage::ShowModes() {
  NodeBuffer buffer;
  if (!Read(20, 32, buffer)) return;
  for (const OverrideBox& box : kBoxes) {
    const double mode = Decode(box.mode, buffer);
    // 0 marks a mode without a button. A stored 2 picks the auto button, and a stored 3 falls
    // through to 0.
    const int button = mode == kManualOff  ? box.offButton
                       : mode == kManualOn ? box.onButton
                       : mode == kAuto     ? box.autoButton
                                           : 0;
    if (button == 0) continue;
    Button(button).SetCheck(BST_CHECKED);
    // SetCheck sends no click message, so OnMode is called directly to set the state of the level
    // edit.
    OnMode(button);
  }
}

void CPage15PropPage::OnWrite() {
  // Modes and levels go out in one pass over value 20, and the bytes that belong to other pages
  // return as read.
  ReadModifyWrite(20, 32, 31, [this](NodeBuffer& buffer) {
    for (const OverrideBox& box : kBoxes) {
      // A box with no button checked matches none of the three tests, so its mode byte stays as
      // read.
      if (IsChecked(box.offButton)) Encode(box.mode, kManualOff, buffer);
      if (IsChecked(box.onButton)) Encode(box.mode, kManualOn, buffer);
      if (IsChecked(box.autoButton)) Encode(box.mode, kAuto, buffer);
    }
    // A disabled level is written too, from the text it last showed.
    StoreFields(kLevels, buffer);
  });
  ReadLevels();
}

// The clicked mode clears the other two of its box; only "Manual on" lets the level be edited.
void CPage15PropPage::OnMode(int clicked) {
  for (const OverrideBox& box : kBoxes) {
    if (clicked != box.autoButton && clicked != box.offButton && clicked != box.onButton) continue;
    // The clicked button is not checked here; ShowModes does that itself before it calls OnMode.
    for (int id : {box.autoButton, box.offButton, box.onButton})
      if (id != clicked) Button(id).SetCheck(BST_UNCHECKED);
    EnableControls({box.level}, clicked == box.onButton);
  }
}

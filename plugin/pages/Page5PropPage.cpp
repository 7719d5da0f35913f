#include "pages/Page5PropPage.h"

#include <optional>

namespace {
using Page = CPage5PropPage;

constexpr int kEdits[] = {Page::IDC_HOURS_LIGHT3, Page::IDC_HOURS_LIGHT2, Page::IDC_HOURS_LIGHT1,
                          Page::IDC_INITIAL_VALUE};
constexpr int kButtons[] = {Page::IDC_RESET_LIGHT3, Page::IDC_RESET_LIGHT2, Page::IDC_RESET_LIGHT1};

constexpr EditField kRunningHours[] = {
    {Page::IDC_HOURS_LIGHT1, V(46, 21), "%u"},
    {Page::IDC_HOURS_LIGHT2, V(46, 23), "%u"},
    {Page::IDC_HOURS_LIGHT3, V(46, 25), "%u"},
};

constexpr Field kInitialValue = V(48, 11);
constexpr Field kResetCommand = V(20, 14);
constexpr int kNoCommand = 0;

// The node resets a light's counter while its command stands in the settings record.
struct ResetCommand {
  int button;
  int command;
};
constexpr ResetCommand kResetCommands[] = {
    {Page::IDC_RESET_LIGHT1, 11},
    {Page::IDC_RESET_LIGHT2, 12},
    {Page::IDC_RESET_LIGHT3, 13},
};

constexpr DWORD kBeforeCommandMs = 3000;
constexpr DWORD kCommandHeldMs = 17000;
}  // namespace

std::span<const int> CPage5PropPage::EditControls() const {
  return kEdits;
}
std::span<const int> CPage5PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CPage5PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Clicked(IDC_WRITE, &CPage5PropPage::ResetRunningHours),
      msg::Timer(&CPage5PropPage::OnTimer),
      msg::Clicked(IDC_RESET_LIGHT1, &CPage5PropPage::OnLight1),
      msg::Clicked(IDC_RESET_LIGHT2, &CPage5PropPage::OnLight2),
      msg::Clicked(IDC_RESET_LIGHT3, &CPage5PropPage::OnLight3),
  };
  return &map;
}

BOOL CPage5PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  Edit(IDC_INITIAL_VALUE).SetWindowText("0");
  ShowRunningHours();
  StartLiveTimer(2000);
  return FALSE;
}

void CPage5PropPage::OnTimer(UINT_PTR id) {
  ShowRunningHours();
  CNodePage::OnTimer(id);
}

void CPage5PropPage::ShowRunningHours() {
  NodeBuffer buffer;
  if (Read(46, 32, buffer)) ShowFields(kRunningHours, buffer);
}

// Blocks the user-interface thread for the whole 20 seconds: the node must see the command
// sequence with its timing and nothing else may run in between.
void CPage5PropPage::ResetRunningHours() {
  ReadModifyWrite(48, 32, 31,
                  [this](NodeBuffer& b) { Encode(kInitialValue, Number(IDC_INITIAL_VALUE), b); });
  EnableResetControls(false);
  ::Sleep(kBeforeCommandMs);

  // The record as read before the last command written, to withdraw it from.
  std::optional<NodeBuffer> commanded;
  for (const ResetCommand& reset : kResetCommands) {
    if (!IsChecked(reset.button)) continue;
    NodeBuffer record;
    if (!Read(kResetCommand.value, 32, record)) continue;
    commanded = record;
    Encode(kResetCommand, reset.command, record);
    Write(kResetCommand.value, 31, record);
  }
  ::Sleep(kCommandHeldMs);

  // The command must never be left standing: when the record cannot be read again, withdraw it
  // from the record read before the command.
  NodeBuffer record;
  const bool readAgain = Read(kResetCommand.value, 32, record);
  if (readAgain || commanded) {
    if (!readAgain) record = *commanded;
    Encode(kResetCommand, kNoCommand, record);
    Write(kResetCommand.value, 31, record);
  }

  EnableResetControls(true);
  for (const ResetCommand& reset : kResetCommands) Button(reset.button).SetCheck(BST_UNCHECKED);
  Edit(IDC_INITIAL_VALUE).SetWindowText("0");
}

// Locked while the sequence runs.
void CPage5PropPage::EnableResetControls(bool enable) {
  EnableControls({IDC_INITIAL_VALUE, IDC_RESET_LIGHT1, IDC_RESET_LIGHT2, IDC_RESET_LIGHT3}, enable);
}

void CPage5PropPage::OnLight1() {
  Select(IDC_RESET_LIGHT1, {IDC_RESET_LIGHT2, IDC_RESET_LIGHT3});
}
void CPage5PropPage::OnLight2() {
  Select(IDC_RESET_LIGHT2, {IDC_RESET_LIGHT1, IDC_RESET_LIGHT3});
}
void CPage5PropPage::OnLight3() {
  Select(IDC_RESET_LIGHT3, {IDC_RESET_LIGHT1, IDC_RESET_LIGHT2});
}

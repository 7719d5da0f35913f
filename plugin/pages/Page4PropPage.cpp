#include "pages/Page4PropPage.h"

namespace {
using Page = CPage4PropPage;

constexpr int kEdits[] = {Page::IDC_ROOM_STATE, Page::IDC_TIME_REMAINING, Page::IDC_QUIET_TIME,
                          Page::IDC_HOLD_TIME};

// Two small values of their own, each holding one time word.
constexpr EditField kTimes[] = {
    {Page::IDC_HOLD_TIME, V(10, 0), "%.0f"},
    {Page::IDC_QUIET_TIME, V(11, 0), "%.0f"},
};
constexpr int kTimeLength = 2;
constexpr int kReadCapacity = 31;

constexpr EditField kTimeRemaining = {Page::IDC_TIME_REMAINING, V(15, 0), "%.0f"};
constexpr Field kRoomState = V(21, 0);
// A state the page does not know leaves the text as it was.
constexpr const char* kRoomStates[] = {"occupied", "unoccupied"};
}  // namespace

std::span<const int> CPage4PropPage::EditControls() const {
  return kEdits;
}

const MessageMap* CPage4PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Clicked(IDC_READ, &CPage4PropPage::ReadSettings),
      msg::Clicked(IDC_WRITE, &CPage4PropPage::OnWrite),
      msg::Timer(&CPage4PropPage::OnTimer),
  };
  return &map;
}

BOOL CPage4PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  ReadSettings();
  ShowLiveValues();
  StartLiveTimer(2000);
  return FALSE;
}

void CPage4PropPage::OnTimer(UINT_PTR id) {
  ShowLiveValues();
  CNodePage::OnTimer(id);
}

void CPage4PropPage::ReadSettings() {
  NodeBuffer buffer;
  for (const EditField& time : kTimes)
    if (Read(time.field.value, kReadCapacity, buffer)) ShowFields({&time, 1}, buffer);
}

void CPage4PropPage::ShowLiveValues() {
  NodeBuffer buffer;
  if (Read(kTimeRemaining.field.value, kReadCapacity, buffer))
    ShowFields({&kTimeRemaining, 1}, buffer);
  if (Read(kRoomState.value, kReadCapacity, buffer)) {
    const int state = static_cast<int>(Decode(kRoomState, buffer));
    if (state >= 0 && state < static_cast<int>(std::size(kRoomStates)))
      Edit(IDC_ROOM_STATE).SetWindowText(kRoomStates[state]);
  }
}

// Both values are wholly the page's, so each is built from its edit alone, without a read.
void CPage4PropPage::OnWrite() {
  for (const EditField& time : kTimes) {
    NodeBuffer buffer{};
    StoreFields({&time, 1}, buffer);
    Write(time.field.value, kTimeLength, buffer);
  }
  ReadSettings();
}

#include "pages/Page18PropPage.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "clock/Clock.h"

namespace {

using P = CPage18PropPage;

constexpr int kClockToSet = 2;
constexpr int kClockToSetLength = 7;
constexpr int kNodeClock = 16;

// The node's clock, in the order it is shown.
constexpr EditField kNodeClockFields[] = {
    {P::IDC_NODE_YEAR, V(16, 0), "%.0f"},    {P::IDC_NODE_MONTH, V(16, 2), "%.0f"},
    {P::IDC_NODE_DAY, V(16, 3), "%.0f"},     {P::IDC_NODE_HOUR, V(16, 4), "%.0f"},
    {P::IDC_NODE_MINUTES, V(16, 5), "%.0f"}, {P::IDC_NODE_SECONDS, V(16, 6), "%.0f"},
};

// The clock to set, taken from the PC fields as last shown.
constexpr EditField kClockToSetFields[] = {
    {P::IDC_PC_SECONDS, V(2, 6), "%.0f"}, {P::IDC_PC_MINUTES, V(2, 5), "%.0f"},
    {P::IDC_PC_HOUR, V(2, 4), "%.0f"},    {P::IDC_PC_DAY, V(2, 3), "%.0f"},
    {P::IDC_PC_MONTH, V(2, 2), "%.0f"},   {P::IDC_PC_YEAR, V(2, 0), "%.0f"},
};

constexpr int kEdits[] = {
    P::IDC_PC_YEAR,    P::IDC_PC_MONTH,   P::IDC_PC_DAY,       P::IDC_PC_HOUR,
    P::IDC_PC_MINUTES, P::IDC_PC_SECONDS, P::IDC_NODE_YEAR,    P::IDC_NODE_MONTH,
    P::IDC_NODE_DAY,   P::IDC_NODE_HOUR,  P::IDC_NODE_MINUTES, P::IDC_NODE_SECONDS,
};

}  // namespace

std::span<const int> CPage18PropPage::EditControls() const {
  return kEdits;
}

const MessageMap* CPage18PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Clicked(IDC_SEND, &CPage18PropPage::OnSend),
      msg::Timer(&CPage18PropPage::OnTimer),
  };
  return &map;
}

BOOL CPage18PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  ShowNodeClock();
  ShowPcClock();
  StartLiveTimer(1000);
  return TRUE;
}

void CPage18PropPage::OnTimer(UINT_PTR id) {
  ShowPcClock();
  ShowNodeClock();
  CNodePage::OnTimer(id);
}

void CPage18PropPage::ShowNodeClock() {
  NodeBuffer value;
  if (Read(kNodeClock, 32, value)) ShowFields(kNodeClockFields, value);
}

// From the C library's short date ("04/14/05") and time ("09:05:07") texts, each field's two
// digits through atof, so leading zeros go.
void CPage18PropPage::ShowPcClock() {
  const std::tm now = Clock::Instance().LocalTime();
  char date[16] = {};
  char time[16] = {};
  std::strftime(date, sizeof date, "%m/%d/%y", &now);
  std::strftime(time, sizeof time, "%H:%M:%S", &now);
  ShowDigits(IDC_PC_SECONDS, time + 6);
  ShowDigits(IDC_PC_MINUTES, time + 3);
  ShowDigits(IDC_PC_HOUR, time);
  ShowDigits(IDC_PC_MONTH, date);
  ShowDigits(IDC_PC_DAY, date + 3);
  // The full year, not the date text's two digits plus 2000, which shows 2000 from 2100 on.
  Show(IDC_PC_YEAR, now.tm_year + 1900, "%.0f");
}

void CPage18PropPage::ShowDigits(int control, const char* twoDigits) {
  Show(control, std::atof(std::string(twoDigits, 2).c_str()), "%.0f");
}

// Value 2 is a command: written whole from the PC fields, never read. The node's fields show the
// new time at the next tick.
void CPage18PropPage::OnSend() {
  NodeBuffer value{};
  StoreFields(kClockToSetFields, value);
  Write(kClockToSet, kClockToSetLength, value);
}

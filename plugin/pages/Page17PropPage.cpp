#include "pages/Page17PropPage.h"

#include <array>
#include <optional>

#include "pages/ScheduleTime.h"

namespace {

constexpr int kScheduleValue = catalogue::kScheduleValue;
constexpr int kScheduleLength = 31;
constexpr Field kHolidayState = V(18, 0);

struct ScheduleEdit {
  int control;
  const char* defaultText;  // a working week: Monday to Friday 8.00 to 16.00
};

// Value 19 from byte 1 on, one edit a byte. The week starts on Sunday; each day is Stop 1,
// Start 1, Stop 2, Start 2, and the holiday has one period. Every period is a pair, stop first.
constexpr ScheduleEdit kSchedule[] = {
    {367, "0"},  {359, "0"}, {383, "0"}, {375, "0"},  // Sunday
    {361, "16"}, {325, "8"}, {377, "0"}, {369, "0"},  // Monday
    {362, "16"}, {354, "8"}, {378, "0"}, {370, "0"},  // Tuesday
    {363, "16"}, {355, "8"}, {379, "0"}, {371, "0"},  // Wednesday
    {364, "16"}, {356, "8"}, {380, "0"}, {372, "0"},  // Thursday
    {365, "16"}, {357, "8"}, {381, "0"}, {373, "0"},  // Friday
    {366, "0"},  {358, "0"}, {382, "0"}, {374, "0"},  // Saturday
    {368, "0"},  {360, "0"},                          // Holiday
};
static_assert(std::size(kSchedule) == 30);

constexpr auto kEdits = [] {
  std::array<int, std::size(kSchedule) + 1> ids{};
  for (std::size_t i = 0; i < std::size(kSchedule); ++i) ids[i] = kSchedule[i].control;
  ids.back() = CPage17PropPage::IDC_HOLIDAY_STATE;
  return ids;
}();

}  // namespace

std::span<const int> CPage17PropPage::EditControls() const {
  return kEdits;
}

const MessageMap* CPage17PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Clicked(IDC_RESET, &CPage17PropPage::OnReset),
      msg::Clicked(IDC_DEFAULT, &CPage17PropPage::OnDefault),
      msg::Clicked(IDC_WRITE, &CPage17PropPage::OnWrite),
      msg::Clicked(IDC_READ, &CPage17PropPage::ReadSchedule),
      msg::Timer(&CPage17PropPage::OnTimer),
  };
  return &map;
}

BOOL CPage17PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  StartLiveTimer(2000);
  RefreshHoliday();
  ReadSchedule();
  return TRUE;
}

void CPage17PropPage::OnTimer(UINT_PTR id) {
  RefreshHoliday();
  CNodePage::OnTimer(id);
}

// The holiday line is left to the timer: a Read does not touch it.
void CPage17PropPage::ReadSchedule() {
  NodeBuffer value;
  if (!Read(kScheduleValue, 32, value)) return;
  for (std::size_t i = 0; i < std::size(kSchedule); ++i)
    Edit(kSchedule[i].control).SetWindowText(ScheduleTextFromByte(value[i + 1]).c_str());
}

void CPage17PropPage::RefreshHoliday() {
  NodeBuffer value;
  if (!Read(kHolidayState.value, 32, value)) return;
  const bool running = Decode(kHolidayState, value) != 0;
  Edit(IDC_HOLIDAY_STATE).SetWindowText(running ? "Holiday is active" : "Holiday is not active");
}

void CPage17PropPage::OnReset() {
  for (const ScheduleEdit& e : kSchedule) Edit(e.control).SetWindowText("0");
}

void CPage17PropPage::OnDefault() {
  for (const ScheduleEdit& e : kSchedule) Edit(e.control).SetWindowText(e.defaultText);
}

// Built whole from the edits, never read first; refused whole, with one message, when a time is
// out of range or a period stops before it starts.
void CPage17PropPage::OnWrite() {
  if (Writer() == nullptr) return;
  NodeBuffer value{};  // byte 0 is always 0
  bool accepted = true;
  for (std::size_t i = 0; i < std::size(kSchedule); ++i) {
    CString text;
    Edit(kSchedule[i].control).GetWindowText(text);
    const std::optional<int> count = ScheduleCountFromText(text);
    if (IsScheduleCount(count))
      value[i + 1] = ScheduleByte(*count);
    else
      accepted = false;
  }
  // Only a period's own stop and start are compared: a day's two periods may overlap.
  for (std::size_t stop = 1; accepted && stop < std::size(kSchedule); stop += 2)
    accepted = value[stop] >= value[stop + 1];
  if (!accepted) {
    AfxMessageBox(kScheduleError, MB_OK);
    return;
  }
  Write(kScheduleValue, kScheduleLength, value);
  ReadSchedule();
}

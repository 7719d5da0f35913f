/*
 * Fills a display page with climate values read from the node and keeps them current. Constant
 * tables pair each edit with its field and format, and Refresh walks them, reading a value and
 * showing it if the read succeeded. Refresh runs once when the dialog opens and again on each
 * timer message, and it keeps nothing between passes.
 */
#include "pages/Page12PropPage.h"

#include <iterator>

namespace {
using Page = CPage12PropPage;

constexpr int kEdits[] = {
    Page::IDC_WINDOW,        Page::IDC_DUCT_TEMPERATURE,  Page::IDC_ROOM_TEMPERATURE,
    Page::IDC_CO2_LEVEL,     Page::IDC_HEATING_SETPOINT,  Page::IDC_COOLING_SETPOINT,
    Page::IDC_HEATING_LEVEL, Page::IDC_VENTILATION_LEVEL, Page::IDC_COOLING_LEVEL};

constexpr UINT kLivePeriodMs = 2000;

// Value 46, in the order the fields are shown.
constexpr EditField kClimate[] = {
    {Page::IDC_HEATING_LEVEL, V(46, 5), "%.2f"},
    {Page::IDC_COOLING_LEVEL, V(46, 9), "%.2f"},
    {Page::IDC_VENTILATION_LEVEL, V(46, 7), "%.2f"},
    {Page::IDC_COOLING_SETPOINT, V(46, 15), "%.2f"},
    {Page::IDC_HEATING_SETPOINT, V(46, 13), "%.2f"},
};
// Values of one field each, read after value 46 in this order.
constexpr EditField kSingles[] = {
    {Page::IDC_ROOM_TEMPERATURE, V(40, 0), "%.2f"},
    {Page::IDC_DUCT_TEMPERATURE, V(51, 0), "%.2f"},
    {Page::IDC_CO2_LEVEL, V(43, 0), "%u"},
};

// V42[1]: the window state code; any other code leaves the text as it is.
constexpr Field kWindowState = V(42, 1);
// The array index is the code itself: 0 shows "closed" and 1 shows "opened".
constexpr const char* kWindowStates[] = {"closed", "opened"};
}  // namespace

std::span<const int> CPage12PropPage::EditControls() const {
  return kEdits;
}

const MessageMap* CPage12PropPage::GetMessageMap() const {
  static const MessageMap map{msg::Timer(&Page::OnTimer)};
  return &map;
}

BOOL CPage12PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  StartLiveTimer(kLivePeriodMs);
  Refresh();
  return FALSE;
}

void CPage12PropPage::OnTimer(UINT_PTR id) {
  Refresh();
  CNodePage::OnTimer(id);
}

void CPage12PropPage::Refresh() {
  NodeBuffer buffer;
  if (Read(46, 32, buffer)) ShowFields(kClimate, buffer);
  // Each value is read on its own, so a failed read leaves only that edit with its old text.
  for (const EditField& single : kSingles)
    if (Read(single.field.value, 32, buffer)) ShowFields({&single, 1}, buffer);
  if (Read(kWindowState.value, 32, buffer)) {
    const auto state = static_cast<int>(Decode(kWindowState, buffer));
    // std::ssize is signed, so the comparison stays between signed numbers. Code 1 passes, while 2
    // or a negative code fails and never indexes the array.
    if (state >= 0 && state < std::ssize(kWindowStates))
      Edit(IDC_WINDOW).SetWindowText(kWindowStates[state]);
  }
}

/*
 * Shows and stores four node values that this page owns completely. One table, kValues, drives
 * both directions: ReadSettings walks it to fill the edits, and OnWrite walks it to build each
 * value from the edits and send it, then reads everything back.
 */
#include "pages/Page14PropPage.h"

namespace {
using Page = CPage14PropPage;

constexpr int kEdits[] = {
    Page::IDC_HEAT_MIN,           Page::IDC_CO2_SETPOINT,    Page::IDC_HEAT_LOSS_DUCT,
    Page::IDC_HEATING_UNOCCUPIED, Page::IDC_HEATING_STANDBY, Page::IDC_HEATING_OCCUPIED,
    Page::IDC_COOLING_UNOCCUPIED, Page::IDC_COOLING_STANDBY, Page::IDC_COOLING_OCCUPIED};

// Value 54 in byte order. Whole degrees reach the node: the fraction typed is dropped.
constexpr EditField kSetpoints[] = {
    {Page::IDC_COOLING_OCCUPIED, V(54, 0), "%.1f"},
    {Page::IDC_COOLING_STANDBY, V(54, 2), "%.1f"},
    {Page::IDC_COOLING_UNOCCUPIED, V(54, 4), "%.1f"},
    {Page::IDC_HEATING_OCCUPIED, V(54, 6), "%.1f"},
    {Page::IDC_HEATING_STANDBY, V(54, 8), "%.1f"},
    {Page::IDC_HEATING_UNOCCUPIED, V(54, 10), "%.1f"},
};
constexpr EditField kHeatLossDuct[] = {{Page::IDC_HEAT_LOSS_DUCT, V(50, 0), "%.1f"}};
constexpr EditField kCo2Setpoint[] = {{Page::IDC_CO2_SETPOINT, V(52, 0), "%.0f"}};
constexpr EditField kHeatMin[] = {{Page::IDC_HEAT_MIN, V(41, 0), "%.1f"}};

// Ties a value's index to the number of bytes written and the fields inside it. Value 54 holds six
// fields at offsets 0 to 10, two bytes apart, which gives its length of 12.
struct WholeValue {
  int index;
  int length;
  std::span<const EditField> fields;
};
// Every byte of these values belongs to this page, in the order they are read and written.
constexpr WholeValue kValues[] = {
    {54, 12, kSetpoints},
    {50, 2, kHeatLossDuct},
    {52, 2, kCo2Setpoint},
    {41, 2, kHeatMin},
};
}  // namespace

std::span<const int> CPage14PropPage::EditControls() const {
  return kEdits;
}

const MessageMap* CPage14PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Clicked(IDC_READ, &Page::ReadSettings),
      msg::Clicked(IDC_WRITE, &Page::OnWrite),
  };
  return &map;
}

BOOL CPage14PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  ReadSettings();
  return FALSE;
}

void CPage14PropPage::ReadSettings() {
  NodeBuffer buffer;
  for (const WholeValue& value : kValues)
    if (Read(value.index, 32, buffer)) ShowFields(value.fields, buffer);
}

void CPage14PropPage::OnWrite() {
  for (const WholeValue& value : kValues) {
    // A new zeroed buffer for each value keeps the bytes of the previous one from being sent with
    // it.
    NodeBuffer buffer{};
    StoreFields(value.fields, buffer);
    Write(value.index, value.length, buffer);
  }
  // Reading back replaces the typed text with what the node holds, so a setpoint typed as 21.5
  // returns as 21.0 once its fraction is dropped.
  ReadSettings();
}

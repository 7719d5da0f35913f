#include "pages/Page11PropPage.h"

namespace {
using Page = CPage11PropPage;

constexpr int kEdits[] = {Page::IDC_HUMIDITY_OFFSET,    Page::IDC_TEMPERATURE,
                          Page::IDC_DEWPOINT,           Page::IDC_HUMIDITY,
                          Page::IDC_TEMPERATURE_OFFSET, Page::IDC_HUMIDITY_MIN,
                          Page::IDC_HUMIDITY_MAX,       Page::IDC_CO2_RANGE};
constexpr int kButtons[] = {Page::IDC_LIGHT_SENSOR_2, Page::IDC_LIGHT_SENSOR_1};

constexpr UINT kLivePeriodMs = 2000;

// Settings, one table per value.
constexpr EditField kSensorRanges[] = {
    {Page::IDC_CO2_RANGE, V(48, 29), "%.0f"},
    {Page::IDC_HUMIDITY_MIN, V(48, 19), "%.1f"},
    {Page::IDC_HUMIDITY_MAX, V(48, 21), "%.1f"},
};
constexpr EditField kTemperatureOffset[] = {{Page::IDC_TEMPERATURE_OFFSET, V(39, 0), "%.1f"}};
constexpr EditField kHumidityOffset[] = {{Page::IDC_HUMIDITY_OFFSET, V(32, 0), "%.1f"}};

// Live values, each a value of its own, in the order they are read.
constexpr EditField kLive[] = {
    {Page::IDC_DEWPOINT, V(44, 0), "%.1f"},
    {Page::IDC_HUMIDITY, V(45, 0), "%.1f"},
    {Page::IDC_TEMPERATURE, V(40, 0), "%.2f"},
};

constexpr Field kSensor1 = Bit(20, 17, 0x01);
constexpr Field kSensor2 = Bit(20, 17, 0x02);
}  // namespace

std::span<const int> CPage11PropPage::EditControls() const {
  return kEdits;
}
std::span<const int> CPage11PropPage::ButtonControls() const {
  return kButtons;
}

const MessageMap* CPage11PropPage::GetMessageMap() const {
  static const MessageMap map{
      msg::Clicked(IDC_READ, &Page::ReadSettings),
      msg::Clicked(IDC_WRITE, &Page::OnWrite),
      msg::Clicked(IDC_LIGHT_SENSOR_1, &Page::OnLightSensor1),
      msg::Clicked(IDC_LIGHT_SENSOR_2, &Page::OnLightSensor2),
      msg::Timer(&Page::OnTimer),
  };
  return &map;
}

BOOL CPage11PropPage::OnInitDialog() {
  CNodePage::OnInitDialog();
  StartLiveTimer(kLivePeriodMs);
  ShowLive();
  ShowLightSensor();
  ReadSettings();
  return FALSE;
}

void CPage11PropPage::OnTimer(UINT_PTR id) {
  ShowLive();
  CNodePage::OnTimer(id);
}

void CPage11PropPage::ReadSettings() {
  NodeBuffer buffer;
  if (Read(48, 32, buffer)) ShowFields(kSensorRanges, buffer);
  if (Read(39, 32, buffer)) ShowFields(kTemperatureOffset, buffer);
  if (Read(32, 32, buffer)) ShowFields(kHumidityOffset, buffer);
}

void CPage11PropPage::ShowLive() {
  NodeBuffer buffer;
  for (const EditField& live : kLive)
    if (Read(live.field.value, 31, buffer)) ShowFields({&live, 1}, buffer);
}

// First display only: one type bit alone checks its radio; both or neither check none.
void CPage11PropPage::ShowLightSensor() {
  NodeBuffer buffer;
  if (!Read(20, 31, buffer)) return;
  const bool first = Decode(kSensor1, buffer) != 0;
  const bool second = Decode(kSensor2, buffer) != 0;
  if (first && !second) Button(IDC_LIGHT_SENSOR_1).SetCheck(BST_CHECKED);
  if (second && !first) Button(IDC_LIGHT_SENSOR_2).SetCheck(BST_CHECKED);
}

void CPage11PropPage::OnWrite() {
  ReadModifyWrite(48, 32, 31, [this](NodeBuffer& buffer) { StoreFields(kSensorRanges, buffer); });
  ReadModifyWrite(39, 32, 2,
                  [this](NodeBuffer& buffer) { StoreFields(kTemperatureOffset, buffer); });
  ReadModifyWrite(32, 32, 2, [this](NodeBuffer& buffer) { StoreFields(kHumidityOffset, buffer); });
  // Nobody can change the hidden light-sensor radios, so their check states are only the type of
  // the first display: writing them back would undo a change made to the node since. The type
  // bits go back as read here.
  ReadModifyWrite(20, 32, 31, [](NodeBuffer&) {});
  ReadSettings();
}

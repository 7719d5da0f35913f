#pragma once
#include "access/NodePage.h"

// "Sensor conf.": CO2 and humidity sensor ranges, humidity and temperature offsets, and the live
// humidity, dew point and temperature. The light-sensor type radios stay hidden.
class CPage11PropPage : public CNodePage {
 public:
  static constexpr int IDC_CO2_RANGE = 212;
  static constexpr int IDC_HUMIDITY_MIN = 286;
  static constexpr int IDC_HUMIDITY_MAX = 287;
  static constexpr int IDC_TEMPERATURE_OFFSET = 288;
  static constexpr int IDC_TEMPERATURE = 289;
  static constexpr int IDC_HUMIDITY = 290;
  static constexpr int IDC_DEWPOINT = 291;
  static constexpr int IDC_HUMIDITY_OFFSET = 351;
  static constexpr int IDC_LIGHT_SENSOR_1 = 281;  // V20[17] 0x01 alone
  static constexpr int IDC_LIGHT_SENSOR_2 = 282;  // V20[17] 0x02 alone
  CPage11PropPage() : CNodePage(210) {}

 protected:
  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override;
  std::span<const int> EditControls() const override;
  std::span<const int> ButtonControls() const override;
  void OnTimer(UINT_PTR id) override;

 private:
  void ReadSettings();
  void ShowLive();
  void ShowLightSensor();
  void OnWrite();
  void OnLightSensor1() { Select(IDC_LIGHT_SENSOR_1, {IDC_LIGHT_SENSOR_2}); }
  void OnLightSensor2() { Select(IDC_LIGHT_SENSOR_2, {IDC_LIGHT_SENSOR_1}); }
};

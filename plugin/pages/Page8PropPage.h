#pragma once
#include "access/NodePage.h"

// "Light override": an override per light; lights 1 and 2 take an override level, light 3 is
// forced on or off. What belongs to an override is enabled only while it is on. No timer.
class CPage8PropPage : public CNodePage {
 public:
  static constexpr int IDC_LIGHT1_ON = 258;
  static constexpr int IDC_LIGHT1_OFF = 259;
  static constexpr int IDC_LIGHT2_ON = 260;
  static constexpr int IDC_LIGHT2_OFF = 261;
  static constexpr int IDC_LIGHT3_ON = 262;
  static constexpr int IDC_LIGHT3_OFF = 263;
  static constexpr int IDC_LIGHT3_LIGHT_OFF = 264;
  static constexpr int IDC_LIGHT3_LIGHT_ON = 265;
  static constexpr int IDC_LIGHT1_LEVEL = 266;
  static constexpr int IDC_LIGHT2_LEVEL = 267;

  CPage8PropPage() : CNodePage(207) {}

 protected:
  const MessageMap* GetMessageMap() const override;
  BOOL OnInitDialog() override;
  std::span<const int> EditControls() const override;
  std::span<const int> ButtonControls() const override;

 private:
  void ReadLevels();
  void InitRadios();
  void SetOverride(int light, bool on);
  void OnRead() { ReadLevels(); }
  void OnWrite();
  void OnLight1On() { SetOverride(1, true); }
  void OnLight1Off() { SetOverride(1, false); }
  void OnLight2On() { SetOverride(2, true); }
  void OnLight2Off() { SetOverride(2, false); }
  void OnLight3On() { SetOverride(3, true); }
  void OnLight3Off() { SetOverride(3, false); }
  void OnLight3LightOn() { Select(IDC_LIGHT3_LIGHT_ON, {IDC_LIGHT3_LIGHT_OFF}); }
  void OnLight3LightOff() { Select(IDC_LIGHT3_LIGHT_OFF, {IDC_LIGHT3_LIGHT_ON}); }
};

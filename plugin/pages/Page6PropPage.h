#pragma once
#include "access/NodePage.h"

// "Night light / Near zone": the levels lights 1 and 2 take in night light and in the near zone,
// and whether light 3 is on in each. No live values, no timer.
class CPage6PropPage : public CNodePage {
 public:
  static constexpr int IDC_NIGHT_LIGHT1 = 241;
  static constexpr int IDC_NIGHT_LIGHT2 = 242;
  static constexpr int IDC_NEAR_LIGHT1 = 243;
  static constexpr int IDC_NEAR_LIGHT2 = 244;
  static constexpr int IDC_NIGHT_LIGHT3_ON = 245;
  static constexpr int IDC_NIGHT_LIGHT3_OFF = 246;
  static constexpr int IDC_NEAR_LIGHT3_ON = 247;
  static constexpr int IDC_NEAR_LIGHT3_OFF = 248;

  CPage6PropPage() : CNodePage(205) {}

 protected:
  const MessageMap* GetMessageMap() const override;
  BOOL OnInitDialog() override;
  std::span<const int> EditControls() const override;
  std::span<const int> ButtonControls() const override;

 private:
  void ReadLevels();
  void InitRadios();
  void OnRead() { ReadLevels(); }
  void OnWrite();
  void OnNightLight3On() { Select(IDC_NIGHT_LIGHT3_ON, {IDC_NIGHT_LIGHT3_OFF}); }
  void OnNightLight3Off() { Select(IDC_NIGHT_LIGHT3_OFF, {IDC_NIGHT_LIGHT3_ON}); }
  void OnNearLight3On() { Select(IDC_NEAR_LIGHT3_ON, {IDC_NEAR_LIGHT3_OFF}); }
  void OnNearLight3Off() { Select(IDC_NEAR_LIGHT3_OFF, {IDC_NEAR_LIGHT3_ON}); }
};

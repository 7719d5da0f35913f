#pragma once
#include "access/NodePage.h"

// "Lighting": live levels of the three lights and the night-light mode, and whether the light
// switch works on presence. The long push time sits in hidden controls.
class CKZ3PropPage : public CNodePage {
 public:
  static constexpr int IDC_LIGHT1_LEVEL = 205;
  static constexpr int IDC_LIGHT2_LEVEL = 206;
  static constexpr int IDC_LIGHT3_LEVEL = 207;
  static constexpr int IDC_NIGHTLIGHT_MODE = 208;
  static constexpr int IDC_ACTIVATED = 209;
  static constexpr int IDC_DEACTIVATED = 210;
  static constexpr int IDC_LONG_PUSHTIME = 211;

  CKZ3PropPage() : CNodePage(200) {}
  const MessageMap* GetMessageMap() const override;

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  std::span<const int> EditControls() const override;
  std::span<const int> ButtonControls() const override;

 private:
  void InitRadios();
  void ShowLiveValues();
  void ShowLongPushTime();
  void OnWrite();
  void OnActivated();
  void OnDeactivated();
};

/*
 * Shows one node's curtain and outlet settings and writes them back when asked. Opening the page
 * fills the level, the times and the radio buttons, then starts a timer whose ticks refresh the
 * curtain level. Read reloads just the times, so radio choices that are not yet written survive
 * it.
 */
#pragma once
#include "access/NodePage.h"

// "Curtain / Outlet": whether and which way the curtain moves when presence times out, its
// debounce and travel times and its live level; the outlet's mode and debounce time.
class CPage7PropPage : public CNodePage {
 public:
  static constexpr int IDC_OUTLET_PIR = 247;
  static constexpr int IDC_OUTLET_MANUAL_ON = 248;
  static constexpr int IDC_OUTLET_MANUAL_OFF = 249;
  static constexpr int IDC_OUTLET_DEBOUNCE = 250;
  static constexpr int IDC_OUTLET_DEBOUNCE_MIN = 251;
  static constexpr int IDC_CURTAIN_LEVEL = 252;
  static constexpr int IDC_CURTAIN_TOPDOWN = 255;
  static constexpr int IDC_CURTAIN_DEBOUNCE = 256;
  static constexpr int IDC_CURTAIN_DEBOUNCE_MIN = 257;
  static constexpr int IDC_CURTAIN_ENABLE = 347;
  static constexpr int IDC_CURTAIN_UP = 348;
  static constexpr int IDC_CURTAIN_DOWN = 349;
  static constexpr int IDC_CURTAIN_DISABLE = 350;

  CPage7PropPage() : CNodePage(206) {}

 protected:
  const MessageMap* GetMessageMap() const override;
  BOOL OnInitDialog() override;
  std::span<const int> EditControls() const override;
  std::span<const int> ButtonControls() const override;
  void OnTimer(UINT_PTR id) override;

 private:
  void RefreshLevel();
  void ReadTimes();
  void InitRadios();
  void OnRead() { ReadTimes(); }
  void OnWrite();
  void OnPirOnOff() { SelectOutletMode(IDC_OUTLET_PIR); }
  void OnManualOn() { SelectOutletMode(IDC_OUTLET_MANUAL_ON); }
  void OnManualOff() { SelectOutletMode(IDC_OUTLET_MANUAL_OFF); }
  // Checks the given button and clears the other two, then enables the debounce edit just for
  // IDC_OUTLET_PIR. First display and the three outlet clicks come through here, so choice and
  // greying stay in step.
  void SelectOutletMode(int button);
  void OnEnable();
  void OnDisable();
  void OnUp() { Select(IDC_CURTAIN_UP, {IDC_CURTAIN_DOWN}); }
  void OnDown() { Select(IDC_CURTAIN_DOWN, {IDC_CURTAIN_UP}); }
};

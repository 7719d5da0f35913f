#pragma once
#include "access/NodePage.h"

// "Scenarios": the outputs of the two stored scenarios, and whether the node takes them from
// the switch or from here. That choice is written at once; the scenarios by Write. No timer.
class CPage9PropPage : public CNodePage {
 public:
  static constexpr int IDC_S1_LIGHT3_OFF = 235;
  static constexpr int IDC_S1_OUTLET_ON = 236;
  static constexpr int IDC_S1_OUTLET_OFF = 237;
  static constexpr int IDC_S2_LIGHT3_OFF = 238;
  static constexpr int IDC_S2_OUTLET_ON = 239;
  static constexpr int IDC_S2_OUTLET_OFF = 240;
  static constexpr int IDC_SWITCH = 267;
  static constexpr int IDC_PLUGIN = 268;
  static constexpr int IDC_S1_LIGHT1 = 269;
  static constexpr int IDC_S1_LIGHT2 = 270;
  static constexpr int IDC_S1_CURTAIN = 271;
  static constexpr int IDC_S1_LIGHT3_ON = 272;
  static constexpr int IDC_S2_LIGHT1 = 273;
  static constexpr int IDC_S2_LIGHT2 = 274;
  static constexpr int IDC_S2_LIGHT3_ON = 275;
  static constexpr int IDC_S2_CURTAIN = 276;

  CPage9PropPage() : CNodePage(208) {}

 protected:
  const MessageMap* GetMessageMap() const override;
  BOOL OnInitDialog() override;
  std::span<const int> EditControls() const override;
  std::span<const int> ButtonControls() const override;

 private:
  void ReadLevels();
  void InitRadios();
  void UseValuesFrom(bool plugin);
  void OnRead() { ReadLevels(); }
  void OnWrite();
  void OnSwitch() { UseValuesFrom(false); }
  void OnPlugin() { UseValuesFrom(true); }
  // The clicked button checks itself; its click only clears its partner.
  template <int Partner>
  void Deselect() {
    Button(Partner).SetCheck(BST_UNCHECKED);
  }
};

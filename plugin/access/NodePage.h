#pragma once
// The skeleton every device page builds on: reaching the host through the sheet, local value
// buffers, fields bound to controls, radio pairs bound to switch bits, read-modify-write.
#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>

#include "access/NodeValueAccess.h"
#include "access/ValueCatalogue.h"
#include "access/ValueCodec.h"
#include "ui/Afx.h"

constexpr int IDC_READ = 203;
constexpr int IDC_WRITE = 204;
constexpr UINT_PTR kLiveTimer = 1;

// A handler's local copy of one node value: 32 bytes wherever 31 or 32 are passed.
using NodeBuffer = std::array<BYTE, 32>;

// An edit bound to a field of the catalogue, shown with a C format ("%.0f", "%.1f", ...).
struct EditField {
  int control;
  Field field;
  const char* format;
};

// Two radio buttons standing for one switch bit: set = the first, clear = the second.
struct RadioBit {
  int setButton;
  int clearButton;
  Field bit;
};

class CSheet;

class CNodePage : public CPropertyPage {
 public:
  // Template and tab caption share one number.
  explicit CNodePage(UINT templateAndCaption) : CPropertyPage(templateAndCaption, templateAndCaption) {}

 protected:
  // The host, reached afresh through the parent sheet at every use; null when absent.
  CSheet* Sheet() const;
  INodeValueReader* Reader() const;
  INodeValueWriter* Writer() const;

  // ReadValue into a fresh buffer: true only with a reader and status 0.
  bool Read(int index, int capacity, NodeBuffer& buffer) const;
  // WriteValue with the value's own length; skipped without a writer, status ignored.
  void Write(int index, int length, const NodeBuffer& buffer) const;
  // Reads the value and, when the read succeeded, lets modify change the page's own bytes and
  // writes it back whole. Returns whether it wrote.
  bool ReadModifyWrite(int index, int capacity, int length,
                       const std::function<void(NodeBuffer&)>& modify) const;

  // Members attached to controls by ID in the data-exchange step.
  void DoDataExchange(CDataExchange* exchange) override;
  virtual std::span<const int> EditControls() const { return {}; }
  virtual std::span<const int> ButtonControls() const { return {}; }
  CEdit& Edit(int id);
  CButton& Button(int id);

  // Fields: node bytes to text, text to node bytes.
  static double Decode(const Field& field, const NodeBuffer& buffer);
  static void Encode(const Field& field, double x, NodeBuffer& buffer);
  void Show(int control, double value, const char* format);
  double Number(int control);  // the C library's atof of the edit's text
  void ShowFields(std::span<const EditField> fields, const NodeBuffer& buffer);
  void StoreFields(std::span<const EditField> fields, NodeBuffer& buffer);

  // Radio pairs: check the button matching the node's bit; store the checked choice.
  void CheckFromBit(const RadioBit& radio, const NodeBuffer& buffer);
  void StoreBit(const RadioBit& radio, NodeBuffer& buffer);
  // A radio click: check the clicked button and clear its partners.
  void Select(int clicked, std::initializer_list<int> partners);
  bool IsChecked(int button);
  void EnableControls(std::initializer_list<int> controls, bool enable);

  void StartLiveTimer(UINT periodMs) { SetTimer(kLiveTimer, periodMs, nullptr); }

 private:
  template <class Control>
  Control& Member(std::map<int, std::unique_ptr<Control>>& members, int id);
  std::map<int, std::unique_ptr<CEdit>> edits_;
  std::map<int, std::unique_ptr<CButton>> buttons_;
};

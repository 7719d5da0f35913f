/*
 * Carries values between the host's nodes and the controls of a page. On the way in, Read fills a
 * buffer through the sheet's reader, and Decode and Show turn its bytes into text. On the way out,
 * Number and Encode put the edits back into a buffer, which Write hands to the sheet's writer.
 * ReadModifyWrite joins both ways, so bytes the page does not change go back as they were read.
 * The control wrappers used on both ways come from Member, which creates them on demand.
 */
#include "access/NodePage.h"

#include <cstdlib>
#include <string_view>

#include "access/Sheet.h"

// Null when the page has no parent or its parent is another kind of window; Reader and Writer then
// return null too.
CSheet* CNodePage::Sheet() const { return dynamic_cast<CSheet*>(GetParent()); }

INodeValueReader* CNodePage::Reader() const {
  CSheet* sheet = Sheet();
  return sheet ? sheet->m_pReader : nullptr;
}

INodeValueWriter* CNodePage::Writer() const {
  CSheet* sheet = Sheet();
  return sheet ? sheet->m_pWriter : nullptr;
}

// The buffer is zeroed first, so bytes the reader leaves alone are 0 and not stale. The capacity
// must not exceed the 32 bytes of NodeBuffer.
bool CNodePage::Read(int index, int capacity, NodeBuffer& buffer) const {
  buffer.fill(0);
  INodeValueReader* reader = Reader();
  return reader && reader->ReadValue(index, buffer.data(), capacity) == 0;
}

void CNodePage::Write(int index, int length, const NodeBuffer& buffer) const {
  if (INodeValueWriter* writer = Writer()) writer->WriteValue(index, buffer.data(), length);
}

bool CNodePage::ReadModifyWrite(int index, int capacity, int length,
                                const std::function<void(NodeBuffer&)>& modify) const {
  NodeBuffer buffer;
  // Leaving here keeps a failed read from sending a buffer of zeros, changed in a few places, to
  // the node.
  if (!Read(index, capacity, buffer)) return false;
  modify(buffer);
  Write(index, length, buffer);
  return true;
}

void CNodePage::DoDataExchange(CDataExchange* exchange) {
  CPropertyPage::DoDataExchange(exchange);
  for (int id : EditControls()) DDX_Control(exchange, id, Edit(id));
  for (int id : ButtonControls()) DDX_Control(exchange, id, Button(id));
}

// Keeps one wrapper for each id. The wrapper lives on the heap, so a returned reference stays
// valid when more ids are added. Before the page has a window the wrapper comes back unattached,
// and a later call attaches it.
template <class Control>
Control& CNodePage::Member(std::map<int, std::unique_ptr<Control>>& members, int id) {
  auto& member = members[id];
  if (!member) member = std::make_unique<Control>();
  // A control the data exchange did not list is attached on first use, as a lookup by ID would.
  if (!member->m_hWnd && m_hWnd) member->Attach(::GetDlgItem(m_hWnd, id));
  return *member;
}

CEdit& CNodePage::Edit(int id) { return Member(edits_, id); }
CButton& CNodePage::Button(int id) { return Member(buttons_, id); }

double CNodePage::Decode(const Field& f, const NodeBuffer& b) {
  CValueCodec codec;
  const BYTE hi = b[static_cast<std::size_t>(f.offset)];
  // Words are stored high byte first. A field at offset 31 has no second byte in the buffer, so
  // its low byte counts as 0.
  const BYTE lo = f.offset + 1 < static_cast<int>(b.size()) ? b[static_cast<std::size_t>(f.offset) + 1] : 0;
  switch (f.encoding) {
    case Encoding::LevelByte:
      return codec.DecodeU8x05(hi);
    case Encoding::TenthsByte:
      return codec.DecodeU8x01(hi);
    case Encoding::SignedByte:
    case Encoding::CodeByte:
      return codec.DecodeS8(hi);
    case Encoding::TimeWord:
      return codec.DecodeU16Div10(hi, lo);
    case Encoding::TemperatureWord:
      return codec.DecodeS16x001(hi, lo);
    case Encoding::FinePercentWord:
      return codec.DecodeS16x0005(hi, lo);
    case Encoding::PlainWord:
      return codec.DecodeU16(hi, lo);
    case Encoding::WholeHundredthsWord:
      return codec.DecodeU16x001(hi, lo);
    case Encoding::Bits:
      // The result is 1 or 0, not the masked value: byte 0x60 with mask 0x20 gives 1.
      return (hi & f.mask) ? 1 : 0;
    case Encoding::Raw:
      return hi;
  }
  return 0;
}

// Changes just the bytes of this field and leaves the rest of the buffer alone. Word encodings
// also write the byte after the offset, so their offset may be at most 30.
void CNodePage::Encode(const Field& f, double x, NodeBuffer& b) {
  CValueCodec codec;
  BYTE& hi = b[static_cast<std::size_t>(f.offset)];
  auto pair = [&](std::int32_t high, std::int32_t low) {
    hi = LowByte(high);
    b[static_cast<std::size_t>(f.offset) + 1] = LowByte(low);
  };
  switch (f.encoding) {
    case Encoding::LevelByte:
      hi = LowByte(codec.EncodeX2(x));
      break;
    case Encoding::TenthsByte:
      hi = LowByte(codec.EncodeX10(x));
      break;
    case Encoding::SignedByte:
    case Encoding::CodeByte:
    case Encoding::Raw:
      hi = LowByte(codec.EncodeInt(x));
      break;
    case Encoding::TimeWord:
      pair(codec.EncodeX10Hi(x), codec.EncodeX10(x));
      break;
    case Encoding::TemperatureWord:
      pair(codec.EncodeX100Hi(x), codec.EncodeX100(x));
      break;
    case Encoding::FinePercentWord:
      pair(codec.EncodeX200Hi(x), codec.EncodeX200(x));
      break;
    case Encoding::PlainWord:
      pair(codec.EncodeIntHi(x), codec.EncodeInt(x));
      break;
    case Encoding::WholeHundredthsWord:
      pair(codec.EncodeInt100Hi(x), codec.EncodeInt100(x));
      break;
    case Encoding::Bits:
      // The neighbouring switches in the byte survive: with mask 0x20, 0x41 becomes 0x61 for a
      // nonzero x, and 0x61 goes back to 0x41 for zero.
      hi = x != 0 ? static_cast<BYTE>(hi | f.mask) : static_cast<BYTE>(hi & ~f.mask);
      break;
  }
}

// The format must suit the argument passed for it. For "%u" the value goes through long long,
// because converting a negative double straight to unsigned is undefined; this way -1 wraps to
// 4294967295.
void CNodePage::Show(int control, double value, const char* format) {
  CString text;
  // "%u" takes an unsigned integer; every other format of the pages takes a double.
  if (std::string_view(format) == "%u")
    text.Format("%u", static_cast<unsigned>(static_cast<long long>(value)));
  else
    text.Format(format, value);
  Edit(control).SetWindowText(text);
}

double CNodePage::Number(int control) {
  CString text;
  Edit(control).GetWindowText(text);
  // Reads the leading number and ignores what follows, so "12 ms" gives 12. Empty or non-numeric
  // text gives 0, which StoreFields then encodes like a typed zero.
  return std::atof(text);
}

void CNodePage::ShowFields(std::span<const EditField> fields, const NodeBuffer& buffer) {
  for (const EditField& e : fields) Show(e.control, Decode(e.field, buffer), e.format);
}

void CNodePage::StoreFields(std::span<const EditField> fields, NodeBuffer& buffer) {
  for (const EditField& e : fields) Encode(e.field, Number(e.control), buffer);
}

namespace {
// The MSB-first position of a one-bit mask.
int Position(BYTE mask) {
  // Mask 0x80 gives 0, 0x20 gives 2 and 0x01 gives 7. With several bits set the highest one
  // counts; an empty mask gives 8.
  int position = 0;
  while (position < 8 && (mask & (0x80 >> position)) == 0) ++position;
  return position;
}
}  // namespace

void CNodePage::CheckFromBit(const RadioBit& radio, const NodeBuffer& buffer) {
  CBitCodec bits;
  const BYTE byte = buffer[static_cast<std::size_t>(radio.bit.offset)];
  const bool set = bits.TestBitMsb(byte, Position(radio.bit.mask)) == 1;
  // Checks one button of the pair and leaves the other's state as it was.
  Button(set ? radio.setButton : radio.clearButton).SetCheck(BST_CHECKED);
}

void CNodePage::StoreBit(const RadioBit& radio, NodeBuffer& buffer) {
  CBitCodec bits;
  BYTE& byte = buffer[static_cast<std::size_t>(radio.bit.offset)];
  // The set button wins if both are checked. If neither is, the bit keeps the value it had in the
  // buffer.
  if (IsChecked(radio.setButton))
    byte = bits.SetBitMsb(byte, Position(radio.bit.mask));
  else if (IsChecked(radio.clearButton))
    byte = bits.ClearBitMsb(byte, Position(radio.bit.mask));
}

void CNodePage::Select(int clicked, std::initializer_list<int> partners) {
  Button(clicked).SetCheck(BST_CHECKED);
  // The partners are cleared by hand because checking a radio button here unchecks no other.
  for (int id : partners) Button(id).SetCheck(BST_UNCHECKED);
}

bool CNodePage::IsChecked(int button) { return Button(button).GetCheck() == BST_CHECKED; }

void CNodePage::EnableControls(std::initializer_list<int> controls, bool enable) {
  // An id without a control yields a null handle, which EnableWindow ignores, so a list may name
  // absent controls.
  for (int id : controls) ::EnableWindow(::GetDlgItem(m_hWnd, id), enable ? TRUE : FALSE);
}

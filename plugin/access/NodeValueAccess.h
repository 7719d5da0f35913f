#pragma once
// The host's value-access interfaces, offered by the control's client site. Slots 0 to 2 are
// query, add-reference and release; the plug-in calls only the slots named here.
#include "com/Unknown.h"

inline constexpr IID IID_INodeValueReader{
    0xC9C04CC1, 0x23F0, 0x11D3, {0xBC, 0x97, 0x00, 0xA0, 0xC9, 0xE5, 0xF5, 0x04}};
inline constexpr IID IID_INodeValueWriter{
    0x099B79E0, 0xBA3D, 0x11D0, {0xAD, 0x92, 0x00, 0x60, 0x97, 0x17, 0x44, 0x07}};

// Status: exactly 0 is success; anything else, positive or negative, is failure.
struct INodeValueReader : IUnknown {
  // Slots 3 to 6 and 8 belong to the host and are never called.
  virtual LONG Reserved3() = 0;
  virtual LONG Reserved4() = 0;
  virtual LONG Reserved5() = 0;
  virtual LONG Reserved6() = 0;
  // Slot 7: fills buffer with the value's bytes from offset 0, never more than capacity.
  virtual LONG ReadValue(LONG index, BYTE* buffer, LONG capacity) = 0;
  virtual LONG Reserved8() = 0;
  // Slot 9: the node's name, 8-bit characters, zero-ended when shorter than capacity.
  virtual LONG ReadNodeName(BYTE* buffer, LONG capacity) = 0;

 protected:
  ~INodeValueReader() = default;
};

struct INodeValueWriter : IUnknown {
  virtual LONG Reserved3() = 0;
  virtual LONG Reserved4() = 0;
  virtual LONG Reserved5() = 0;
  virtual LONG Reserved6() = 0;
  virtual LONG Reserved7() = 0;
  // Slot 8: writes the value whole, with its own length.
  virtual LONG WriteValue(LONG index, const BYTE* bytes, LONG length) = 0;

 protected:
  ~INodeValueWriter() = default;
};

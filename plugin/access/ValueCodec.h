#pragma once
// Conversions between a node value's raw bytes and engineering numbers. Decoding scales by a fixed
// factor; encoding multiplies in double precision, truncates toward zero to a 32-bit integer, and
// the caller stores the low 8 bits into one byte.
//
// Encoders are defined for every input: a product that is NaN or lies outside the 32-bit signed
// range converts to 0x80000000, as the hardware conversion of the original build did, so every
// byte stored from it is 0 ("nan", "inf" and "1e999" typed into an edit write zeros). Within the
// range, negative numbers wrap as 16-bit two's complement across a byte pair.
#include <cstdint>

#include "com/Types.h"

class CValueCodec {
 public:
  virtual ~CValueCodec() = default;

  int DecodeU16(BYTE hi, BYTE lo) const;
  double DecodeU16Div10(BYTE hi, BYTE lo) const;
  double DecodeU16x001(BYTE hi, BYTE lo) const;
  double DecodeS16x001(BYTE hi, BYTE lo) const;
  double DecodeS16x0005(BYTE hi, BYTE lo) const;
  double DecodeU8x01(BYTE value) const;
  double DecodeU8x05(BYTE value) const;
  int DecodeS8(BYTE value) const;

  std::int32_t EncodeInt(double x) const;
  std::int32_t EncodeIntHi(double x) const;
  std::int32_t EncodeX2(double x) const;
  std::int32_t EncodeX10(double x) const;
  std::int32_t EncodeX10Hi(double x) const;
  std::int32_t EncodeX100(double x) const;
  std::int32_t EncodeX100Hi(double x) const;
  std::int32_t EncodeX200(double x) const;
  std::int32_t EncodeX200Hi(double x) const;
  std::int32_t EncodeInt100(double x) const;
  std::int32_t EncodeInt100Hi(double x) const;

  // Truncation toward zero to 32 bits, under the rule above.
  static std::int32_t Truncate(double x);
};

// Switch bits, by position counted from the most significant bit (position 0 is mask 0x80).
class CBitCodec : public CValueCodec {
 public:
  int TestBitMsb(BYTE value, int position) const;
  BYTE SetBitMsb(BYTE value, int position) const;
  BYTE ClearBitMsb(BYTE value, int position) const;
};

// The low 8 bits of an encoder's result, as stored into a byte.
constexpr BYTE LowByte(std::int32_t encoded) { return static_cast<BYTE>(encoded & 0xFF); }

/*
 * Turns the raw bytes of node values into numbers and back, high byte first. Each Hi encoder
 * repeats its partner's scaling and truncation, then shifts right by 8, so both halves of a pair
 * must be given the same number. Every encoder goes through Truncate, while the bit methods return
 * a changed copy of one byte.
 */
#include "access/ValueCodec.h"

#include <cmath>

namespace {
int Word(BYTE hi, BYTE lo) { return hi * 256 + lo; }
}  // namespace

std::int32_t CValueCodec::Truncate(double x) {
  // Casting a double that does not fit is undefined in C++, so the range is tested first. Values
  // just above -2147483649, such as -2147483648.5, still truncate into range.
  if (std::isnan(x) || x <= -2147483649.0 || x >= 2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(x);
}

int CValueCodec::DecodeU16(BYTE hi, BYTE lo) const { return Word(hi, lo); }
// The division is between integers and drops the tenths: a word of 1239 gives 123.
double CValueCodec::DecodeU16Div10(BYTE hi, BYTE lo) const { return Word(hi, lo) / 10; }
double CValueCodec::DecodeU16x001(BYTE hi, BYTE lo) const { return Word(hi, lo) * 0.01; }

double CValueCodec::DecodeS16x001(BYTE hi, BYTE lo) const {
  int u = Word(hi, lo);
  // Words up to 10000 count as positive and larger ones as negative: 10000 gives 100.0, 65036
  // gives -5.0.
  if (u > 10000) u -= 65536;
  return u * 0.01;
}

double CValueCodec::DecodeS16x0005(BYTE hi, BYTE lo) const {
  int u = Word(hi, lo);
  // Here the sign changes above 32766: 65336 becomes -200 and decodes to -1.0.
  if (u > 32766) u -= 65536;
  return u * 0.01 * 0.5;
}

double CValueCodec::DecodeU8x01(BYTE value) const { return value * 0.1; }
double CValueCodec::DecodeU8x05(BYTE value) const { return value * 0.5; }
int CValueCodec::DecodeS8(BYTE value) const { return static_cast<std::int8_t>(value); }

std::int32_t CValueCodec::EncodeInt(double x) const { return Truncate(x); }
std::int32_t CValueCodec::EncodeIntHi(double x) const { return Truncate(x) >> 8; }
std::int32_t CValueCodec::EncodeX2(double x) const { return Truncate(x + x); }
std::int32_t CValueCodec::EncodeX10(double x) const { return Truncate(x * 10); }
std::int32_t CValueCodec::EncodeX10Hi(double x) const { return Truncate(x * 10) >> 8; }
std::int32_t CValueCodec::EncodeX100(double x) const { return Truncate(x * 100); }
// The shift keeps the sign: -5.0 scales to -500, whose high part is -2, so the stored pair is 0xFE
// 0x0C.
std::int32_t CValueCodec::EncodeX100Hi(double x) const { return Truncate(x * 100) >> 8; }
std::int32_t CValueCodec::EncodeX200(double x) const { return Truncate(x * 200); }
std::int32_t CValueCodec::EncodeX200Hi(double x) const { return Truncate(x * 200) >> 8; }

// trunc(x) x 100 wraps in 32 bits; only its low bits are ever stored.
std::int32_t CValueCodec::EncodeInt100(double x) const {
  // The multiplication is unsigned because signed overflow would be undefined. The fraction is
  // dropped before scaling, so 21.7 gives 2100.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Truncate(x)) * 100u);
}
std::int32_t CValueCodec::EncodeInt100Hi(double x) const { return EncodeInt100(x) >> 8; }

int CBitCodec::TestBitMsb(BYTE value, int position) const {
  // A position outside 0 to 7 reads as a clear bit; the two methods below then return the byte
  // unchanged.
  if (position < 0 || position > 7) return 0;
  return (value >> (7 - position)) & 1;
}

BYTE CBitCodec::SetBitMsb(BYTE value, int position) const {
  if (position < 0 || position > 7) return value;
  return static_cast<BYTE>(value | (0x80 >> position));
}

BYTE CBitCodec::ClearBitMsb(BYTE value, int position) const {
  if (position < 0 || position > 7) return value;
  return static_cast<BYTE>(value & ~(0x80 >> position));
}

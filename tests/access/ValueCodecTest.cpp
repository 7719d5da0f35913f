/*
 * Checks the value and bit codecs against tables of inputs and expected bytes or numbers. Each row
 * becomes one parameterised test: encoder rows hold a pointer to a member function, decoder rows a
 * plain function that calls a shared const codec. The bit codec is tested in a loop over the eight
 * positions instead.
 */
#include <cmath>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

#include "access/ValueCodec.h"

namespace {

using Encoder = std::int32_t (CValueCodec::*)(double) const;

// One encoder call and the byte it must store. A 16-bit value takes two rows, one for the Hi
// encoder and one for its partner: 500 is 0x01F4, so they give 0x01 and 0xF4.
struct EncodeCase {
  const char* name;
  Encoder encoder;
  double x;
  BYTE stored;  // low 8 bits of the result
};

// GoogleTest prints a parameter through this operator; without it a failing row would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const EncodeCase& c) { return os << c.name << "(" << c.x << ")"; }

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, StoresLowByteOfTruncatedProduct) {
  const EncodeCase& c = GetParam();
  CValueCodec codec;
  // The encoders return 32 bits, of which only the low byte is compared. The parentheses are
  // needed, as a call binds tighter than .* does.
  EXPECT_EQ(LowByte((codec.*c.encoder)(c.x)), c.stored) << c.name << "(" << c.x << ")";
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Where the scaling happens decides the result. X100 multiplies first: 1.15 gives a product just
// under 115 and so 114. Int100 truncates first: 21.7 becomes 21, then 2100 (0x0834), low byte
// 0x34. Too large a product differs likewise: 3e7 through X100 is 3e9, past 32 bits, and stores 0,
// while 2e9 through Int100 still fits before the multiplication, which then wraps to a value
// ending in 0xD000.
INSTANTIATE_TEST_SUITE_P(
    Codecs, EncodeTest,
    ::testing::Values(
        // Truncation, never rounding.
        EncodeCase{"EncodeX10", &CValueCodec::EncodeX10, 2.55, 25},
        EncodeCase{"EncodeX10", &CValueCodec::EncodeX10, 0.3, 3},
        EncodeCase{"EncodeX100", &CValueCodec::EncodeX100, 1.15, 114},
        EncodeCase{"EncodeInt", &CValueCodec::EncodeInt, 3.99, 3},
        EncodeCase{"EncodeInt", &CValueCodec::EncodeInt, -3.99, 0xFD},
        EncodeCase{"EncodeX2", &CValueCodec::EncodeX2, 127.5, 255},
        EncodeCase{"EncodeX2", &CValueCodec::EncodeX2, 150, 44},
        EncodeCase{"EncodeX2", &CValueCodec::EncodeX2, -1.5, 0xFD},
        EncodeCase{"EncodeX10", &CValueCodec::EncodeX10, 30, 44},
        // 16-bit pairs: high byte, low byte; negatives wrap, large numbers lose upper bits.
        EncodeCase{"EncodeIntHi", &CValueCodec::EncodeIntHi, 500, 0x01},
        EncodeCase{"EncodeInt", &CValueCodec::EncodeInt, 500, 0xF4},
        EncodeCase{"EncodeIntHi", &CValueCodec::EncodeIntHi, 70000, 0x11},
        EncodeCase{"EncodeInt", &CValueCodec::EncodeInt, 70000, 0x70},
        EncodeCase{"EncodeIntHi", &CValueCodec::EncodeIntHi, -1, 0xFF},
        EncodeCase{"EncodeInt", &CValueCodec::EncodeInt, -1, 0xFF},
        EncodeCase{"EncodeX10Hi", &CValueCodec::EncodeX10Hi, 12.3, 0x00},
        EncodeCase{"EncodeX10", &CValueCodec::EncodeX10, 12.3, 123},
        EncodeCase{"EncodeX100Hi", &CValueCodec::EncodeX100Hi, -1.5, 0xFF},
        EncodeCase{"EncodeX100", &CValueCodec::EncodeX100, -1.5, 0x6A},
        EncodeCase{"EncodeX200Hi", &CValueCodec::EncodeX200Hi, 100, 0x4E},
        EncodeCase{"EncodeX200", &CValueCodec::EncodeX200, 100, 0x20},
        EncodeCase{"EncodeInt100Hi", &CValueCodec::EncodeInt100Hi, 300, 0x75},
        EncodeCase{"EncodeInt100", &CValueCodec::EncodeInt100, 300, 0x30},
        EncodeCase{"EncodeInt100", &CValueCodec::EncodeInt100, 21.7, 0x34},  // 2100
        EncodeCase{"EncodeInt100Hi", &CValueCodec::EncodeInt100Hi, -5, 0xFE},
        EncodeCase{"EncodeInt100", &CValueCodec::EncodeInt100, -5, 0x0C},
        // Products beyond 32 bits, NaN and infinities: defined, and every byte stored is 0.
        EncodeCase{"EncodeInt", &CValueCodec::EncodeInt, kNan, 0},
        EncodeCase{"EncodeIntHi", &CValueCodec::EncodeIntHi, kNan, 0},
        EncodeCase{"EncodeX200", &CValueCodec::EncodeX200, kInf, 0},
        EncodeCase{"EncodeX200Hi", &CValueCodec::EncodeX200Hi, -kInf, 0},
        EncodeCase{"EncodeX10", &CValueCodec::EncodeX10, 1e300, 0},
        EncodeCase{"EncodeX100Hi", &CValueCodec::EncodeX100Hi, 3e7, 0},
        EncodeCase{"EncodeInt100", &CValueCodec::EncodeInt100, 1e300, 0},
        EncodeCase{"EncodeInt100Hi", &CValueCodec::EncodeInt100Hi, 2e9, 0xD0}));  // wraps

// The plain function pointer lets decoders with different return types and one or two bytes share
// a table. A decoder of one byte takes it from hi and ignores lo.
struct DecodeCase {
  const char* name;
  double (*decode)(BYTE hi, BYTE lo);
  BYTE hi, lo;
  double expected;
};

std::ostream& operator<<(std::ostream& os, const DecodeCase& c) { return os << c.name; }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ScalesRawBytes) {
  const DecodeCase& c = GetParam();
  // Compares within a few units in the last place, since factors such as 0.01 have no exact binary
  // form.
  EXPECT_DOUBLE_EQ(c.decode(c.hi, c.lo), c.expected) << c.name;
}

// At namespace scope so that the lambdas can use it without capturing; one that captured would not
// convert to the function pointer in DecodeCase.
const CValueCodec kCodec;
// The signed decoders do not all turn negative at 32768. S16x001 keeps 10000 as 100.0 but reads
// 10001 as 10001 - 65536 = -55535, so -555.35. S16x0005 keeps 32766 as 163.83 and reads 32767 as
// -32769, so -163.845.
INSTANTIATE_TEST_SUITE_P(
    Codecs, DecodeTest,
    ::testing::Values(
        DecodeCase{"DecodeU16", [](BYTE h, BYTE l) -> double { return kCodec.DecodeU16(h, l); },
                   0xFF, 0xFF, 65535},
        DecodeCase{"DecodeU16Div10", [](BYTE h, BYTE l) { return kCodec.DecodeU16Div10(h, l); },
                   0x04, 0xD2, 123},  // 1234: the tenths are dropped
        DecodeCase{"DecodeU16x001", [](BYTE h, BYTE l) { return kCodec.DecodeU16x001(h, l); },
                   0x08, 0x34, 21.0},
        DecodeCase{"DecodeS16x001 10000", [](BYTE h, BYTE l) { return kCodec.DecodeS16x001(h, l); },
                   0x27, 0x10, 100.0},
        DecodeCase{"DecodeS16x001 10001", [](BYTE h, BYTE l) { return kCodec.DecodeS16x001(h, l); },
                   0x27, 0x11, -555.35},
        DecodeCase{"DecodeS16x001 65535", [](BYTE h, BYTE l) { return kCodec.DecodeS16x001(h, l); },
                   0xFF, 0xFF, -0.01},
        DecodeCase{"DecodeS16x0005 32766", [](BYTE h, BYTE l) { return kCodec.DecodeS16x0005(h, l); },
                   0x7F, 0xFE, 163.83},
        DecodeCase{"DecodeS16x0005 32767", [](BYTE h, BYTE l) { return kCodec.DecodeS16x0005(h, l); },
                   0x7F, 0xFF, -163.845},
        DecodeCase{"DecodeU8x01 0xFF", [](BYTE h, BYTE) { return kCodec.DecodeU8x01(h); }, 0xFF, 0,
                   25.5},
        DecodeCase{"DecodeU8x05 0xFF", [](BYTE h, BYTE) { return kCodec.DecodeU8x05(h); }, 0xFF, 0,
                   127.5},
        DecodeCase{"DecodeS8 0xFF", [](BYTE h, BYTE) -> double { return kCodec.DecodeS8(h); }, 0xFF,
                   0, -1},
        DecodeCase{"DecodeS8 0x80", [](BYTE h, BYTE) -> double { return kCodec.DecodeS8(h); }, 0x80,
                   0, -128}));

// Position 0 is 0x80 and position 7 is 0x01. Testing a bit yields 1 or 0, not the mask.
TEST(BitCodec, PositionsCountFromTheMostSignificantBit) {
  CBitCodec bits;
  for (int position = 0; position < 8; ++position) {
    const BYTE mask = static_cast<BYTE>(0x80 >> position);
    EXPECT_EQ(bits.SetBitMsb(0x00, position), mask);
    // ~ works on int, so the cast is needed to get back to a byte: for 0x80 it gives 0x7F.
    EXPECT_EQ(bits.ClearBitMsb(0xFF, position), static_cast<BYTE>(~mask));
    EXPECT_EQ(bits.TestBitMsb(mask, position), 1);
    EXPECT_EQ(bits.TestBitMsb(static_cast<BYTE>(~mask), position), 0);
  }
  // Positions outside 0 to 7 leave the byte as it was.
  EXPECT_EQ(bits.SetBitMsb(0x12, 8), 0x12);
  EXPECT_EQ(bits.ClearBitMsb(0x12, -1), 0x12);
}

}  // namespace

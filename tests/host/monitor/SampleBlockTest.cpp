// A quarter hour of a node's field as stored: every value comes back bit for bit (empty samples,
// -0, the block's last millisecond, times before 1970), and damaged bytes are refused with what
// came before the damage kept.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "host/monitor/SampleBlock.h"

namespace kz3 {
namespace {

// Blocks are encoded and decoded again, and the samples compared by their bits. Damaged bytes must
// make DecodeBlock return false while the samples read before the damage stay in the output
// vector. KeepLatest is checked separately on samples out of time order.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values are compared as bit patterns because == would call NaN unequal to itself and -0.0 equal
// to 0.0.
bool SameBits(const std::vector<Sample>& a, const std::vector<Sample>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].timeMs != b[i].timeMs ||
        std::bit_cast<std::uint64_t>(a[i].value) != std::bit_cast<std::uint64_t>(b[i].value))
      return false;
  return true;
}

TEST(SampleBlock, SamplesComeBackBitForBit) {
  const std::int64_t t0 = 1709539200000;  // a quarter hour's start
  struct Case {
    const char* what;
    std::int64_t start;
    std::vector<Sample> samples;
  };
  const Case cases[] = {
      {"none", t0, {}},
      {"a round every 10 s",
       t0,
       {{t0, 21.5}, {t0 + 10000, kNaN}, {t0 + 20000, -0.0}, {t0 + 30000, 1e-300}}},
      {"the block's first and last millisecond", t0, {{t0, 1}, {t0 + kBlockMs - 1, 2}}},
      {"before 1970", BlockStart(-1), {{-kBlockMs, 3}, {-1, std::numeric_limits<double>::max()}}},
  };
  for (const Case& c : cases) {
    const std::string bytes = EncodeBlock(c.start, c.samples);
    std::vector<Sample> back;
    EXPECT_TRUE(DecodeBlock(c.start, bytes, back)) << c.what;
    EXPECT_TRUE(SameBits(back, c.samples)) << c.what;
    for (const Sample& s : c.samples) EXPECT_EQ(BlockStart(s.timeMs), c.start) << c.what;
  }
  // Block starts round down: division truncating towards zero would put -1 in the block starting
  // at 0.
  EXPECT_EQ(BlockStart(-1), -kBlockMs);
  EXPECT_EQ(BlockStart(t0 + kBlockMs), t0 + kBlockMs);
}

TEST(SampleBlock, DamagedBytesAreRefusedKeepingWhatCameBefore) {
  // Gaps carry seven bits a byte, low bits first, so 10000 = 78 * 128 + 16 takes two bytes.
  const std::string whole = EncodeBlock(0, {{0, 1}, {10000, 2}});  // 1 + 8, 2 + 8 bytes
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t kept;
  };
  // A block's times end at 899 999 ms. The last case adds a gap of 890 000 to the 10 000 already
  // reached, landing on 900 000, one too far, after two good samples.
  const Case cases[] = {
      {"value cut short", whole.substr(0, whole.size() - 1), 1},
      {"gap cut short", whole.substr(0, 10), 1},
      {"gap never ends", std::string(9, '\x80'), 0},
      {"gap past the block", "\xa0\xf7\x36" + whole.substr(1, 8), 0},  // 900 000 ms
      {"gaps adding up past the block", whole + "\x90\xa9\x36" + whole.substr(1, 8), 2},
  };
  for (const Case& c : cases) {
    std::vector<Sample> back;
    EXPECT_FALSE(DecodeBlock(0, c.bytes, back)) << c.what;
    EXPECT_EQ(back.size(), c.kept) << c.what;
  }
}

TEST(SampleBlock, TheLaterSampleOfATimeStands) {
  // Later means further on in the vector: 3 replaces 1 at time 30, and 5 replaces 2 at time 10.
  // The result is sorted by time.
  std::vector<Sample> samples = {{30, 1}, {10, 2}, {30, 3}, {20, 4}, {10, 5}};
  KeepLatest(samples);
  EXPECT_TRUE(SameBits(samples, {{10, 5}, {20, 4}, {30, 3}}));
}

}  // namespace
}  // namespace kz3

// A node's field over one quarter hour, stored as one row: a month of 10 s rounds is then 2880
// rows to step, not a quarter of a million. The quarter is also the thinning's: an old block is
// thinned to its one sample.
//
// Each sample: the milliseconds since the one before (the first: since the block's start) as an
// unsigned LEB128 number, then the value as an IEEE 754 double, little-endian, NaN for an empty
// sample (a failed read). About 10 bytes a sample.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kz3 {

inline constexpr std::int64_t kBlockMs = 15 * 60 * 1000;

struct Sample {
  std::int64_t timeMs;
  double value;  // kEmptySample (NaN) when the read failed
};
inline constexpr double kEmptySample = std::numeric_limits<double>::quiet_NaN();

// The start of the block holding timeMs (times before 1970 included).
std::int64_t BlockStart(std::int64_t timeMs);

// Samples in time order, each time once, all in the block starting at start.
std::string EncodeBlock(std::int64_t start, const std::vector<Sample>& samples);
// Appends the block's samples; false when the bytes are not a whole block (a damaged file): what
// was appended before the damage stays.
bool DecodeBlock(std::int64_t start, std::string_view bytes, std::vector<Sample>& samples);

// Sorts by time; of samples of one time the later in the list stands (a round written again).
void KeepLatest(std::vector<Sample>& samples);

}  // namespace kz3

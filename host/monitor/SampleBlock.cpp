/*
 * Packs the samples of one block into bytes and unpacks them again. EncodeBlock trusts its input
 * to be ordered and inside the block, an order KeepLatest can establish, while DecodeBlock checks
 * every length and offset because stored bytes may be damaged.
 */
#include "host/monitor/SampleBlock.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kz3 {

std::int64_t BlockStart(std::int64_t timeMs) {
  // Division truncates towards zero, so negative times need one step down: -1 / 900000 is 0 with
  // remainder -1, giving the block at -900000.
  const std::int64_t q = timeMs / kBlockMs;
  return (timeMs % kBlockMs < 0 ? q - 1 : q) * kBlockMs;
}

std::string EncodeBlock(std::int64_t start, const std::vector<Sample>& samples) {
  std::string bytes;
  // The largest gap, 899999, is below 2^21 and takes three bytes; the value takes eight.
  bytes.reserve(samples.size() * 11);
  std::int64_t before = start;
  for (const Sample& s : samples) {
    // Seven bits a byte, lowest first: a gap of 10000 becomes 0x90 0x4E.
    for (auto gap = static_cast<std::uint64_t>(s.timeMs) - static_cast<std::uint64_t>(before);;
         gap >>= 7) {
      if (gap < 0x80) {
        bytes.push_back(static_cast<char>(gap));
        break;
      }
      bytes.push_back(static_cast<char>(0x80 | (gap & 0x7F)));
    }
    before = s.timeMs;
    const auto bits = std::bit_cast<std::uint64_t>(s.value);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(bits >> (8 * i)));
  }
  return bytes;
}

bool DecodeBlock(std::int64_t start, std::string_view bytes, std::vector<Sample>& samples) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = at + bytes.size();
  std::uint64_t offset = 0;  // from the block's start; a sample past the block is damage
  while (at < end) {
    std::uint64_t gap = 0;
    for (int shift = 0;; shift += 7) {
      // Four gap bytes are accepted at most, which also keeps the sum in offset far from
      // overflowing.
      if (at == end || shift > 21) return false;
      const unsigned char byte = *at++;
      gap |= std::uint64_t(byte & 0x7F) << shift;
      if (!(byte & 0x80)) break;
    }
    offset += gap;
    if (offset >= std::uint64_t(kBlockMs) || end - at < 8) return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t(at[i]) << (8 * i);
    at += 8;
    // Unsigned: a damaged start near the end of the range must not overflow.
    samples.push_back({static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + offset),
                       std::bit_cast<double>(bits)});
  }
  return true;
}

void KeepLatest(std::vector<Sample>& samples) {
  const auto byTime = [](const Sample& a, const Sample& b) { return a.timeMs < b.timeMs; };
  // The sort must be stable: equal times keep their list order, so the last one overwrites the
  // others below.
  if (!std::is_sorted(samples.begin(), samples.end(), byTime))
    std::stable_sort(samples.begin(), samples.end(), byTime);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (kept > 0 && samples[kept - 1].timeMs == samples[i].timeMs)
      samples[kept - 1] = samples[i];
    else
      samples[kept++] = samples[i];
  }
  samples.resize(kept);
}

}  // namespace kz3

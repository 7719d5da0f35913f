// Any bytes in a history file's block of samples: decoding never reads past them or crashes, every
// sample it gives lies in the block, and what decodes whole encodes and decodes to the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/monitor/SampleBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::int64_t start;
  std::memcpy(&start, data, 8);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 8, size - 8);
  std::vector<kz3::Sample> samples;
  const bool whole = kz3::DecodeBlock(start, bytes, samples);
  for (const kz3::Sample& s : samples)
    if (static_cast<std::uint64_t>(s.timeMs) - static_cast<std::uint64_t>(start) >=
        std::uint64_t(kz3::kBlockMs))
      std::abort();
  if (whole) {
    std::vector<kz3::Sample> again;
    if (!kz3::DecodeBlock(start, kz3::EncodeBlock(start, samples), again) ||
        again.size() != samples.size())
      std::abort();
    for (std::size_t i = 0; i < again.size(); ++i)
      if (again[i].timeMs != samples[i].timeMs ||
          std::memcmp(&again[i].value, &samples[i].value, sizeof(double)) != 0)
        std::abort();
  }
  return 0;
}

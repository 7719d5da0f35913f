#pragma once
// Checks the page tests share: a record whose bytes all differ, and that a write changed only
// the bytes its page owns by the value catalogue.
#include <gtest/gtest.h>

#include <vector>

#include "access/ValueCatalogue.h"

// Distinct bytes, so a byte written back from anywhere but its own place shows.
inline std::vector<BYTE> Record(BYTE seed) {
  std::vector<BYTE> bytes(31);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(seed + 7 * i);
  return bytes;
}

// Bytes another page owns, or none does, go back exactly as read.
inline void ExpectOnlyOwnBytesChanged(int index, int page, const std::vector<BYTE>& read,
                                      const std::vector<BYTE>& written) {
  ASSERT_EQ(read.size(), written.size());
  for (std::size_t i = 0; i < read.size(); ++i)
    if (OwnerOf(index, static_cast<int>(i)) != page) {
      EXPECT_EQ(written[i], read[i]) << "byte " << i;
    }
}

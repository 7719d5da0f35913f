#pragma once
// Checks the page tests share: a record whose bytes all differ, that a write changed only the
// bytes its page owns by the value catalogue, and the rows of the field tables.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "access/ValueCatalogue.h"

// Distinct bytes, so a byte written back from anywhere but its own place shows.
inline std::vector<BYTE> Record(BYTE seed) {
  std::vector<BYTE> bytes(31);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(seed + 7 * i);
  return bytes;
}

// The bytes with the one at offset changed.
inline std::vector<BYTE> WithByte(std::vector<BYTE> bytes, std::size_t offset, BYTE value) {
  bytes.at(offset) = value;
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

// A row of a page's "node bytes to text" table: raw at V<index>[offset] shows as text in control.
struct ShownField {
  int index, offset;
  std::vector<BYTE> raw;
  int control;
  const char* text;
};
inline void PrintTo(const ShownField& c, std::ostream* os) {
  *os << "V" << c.index << "[" << c.offset << "] -> " << c.control;
}

// A row of a page's "text to node bytes" table: text typed into control and written stores these
// bytes at V<index>[offset]; the edit then shows shownAfter.
struct TypedField {
  int control;
  const char* text;
  int index, offset;
  std::vector<BYTE> stored;
  const char* shownAfter;
};
inline void PrintTo(const TypedField& c, std::ostream* os) {
  *os << c.control << " \"" << c.text << "\"";
}

/*
 * Checks that a GUID prints as upper-case text in braces, parses back from lower case, and that
 * malformed text gives no value.
 */
#include <gtest/gtest.h>

#include "com/Guid.h"

TEST(Guid, TextFormRoundTrips) {
  const GUID g{0x4B19A586, 0x38AC, 0x11D5, {0x8D, 0xA4, 0x00, 0x10, 0x7A, 0x15, 0x8E, 0xFD}};
  EXPECT_EQ(GuidToString(g), "{4B19A586-38AC-11D5-8DA4-00107A158EFD}");
  EXPECT_EQ(GuidFromString("{4b19a586-38ac-11d5-8da4-00107a158efd}"), g);
  char buffer[39];
  // The text is 38 characters, so 39 with its terminator; one less returns 0.
  EXPECT_EQ(StringFromGUID2(g, buffer, 39), 39);
  EXPECT_EQ(StringFromGUID2(g, buffer, 38), 0);
  for (const char* bad : {"", "{4B19A586-38AC-11D5-8DA4-00107A158EF}", "4B19A586-38AC-11D5-8DA4-00107A158EFD",
                          "{4B19A586-38AC-11D5-8DA4-00107A158EFG}", "{4B19A586+38AC-11D5-8DA4-00107A158EFD}"})
    EXPECT_FALSE(GuidFromString(bad).has_value()) << bad;
}

#pragma once
// The module's version block: fixed file and product versions and one string table.
#include <span>

#include "com/Types.h"

struct VersionString {
  const char* key;
  const char* value;
};

struct VersionBlock {
  WORD fileVersion[4];
  WORD productVersion[4];
  WORD language;
  WORD codePage;
  std::span<const VersionString> strings;

  // The string's value, or nullptr when the table has no such entry.
  const char* Find(const char* key) const;
};

const VersionBlock& KZ3VersionBlock();

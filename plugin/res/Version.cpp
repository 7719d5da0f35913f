/*
 * Holds the module's version data as one constant block and looks up its strings by key.
 */
#include "res/Version.h"

#include <cstring>

namespace {
// OLESelfRegister, empty, tells setup tools that the module registers itself.
constexpr VersionString kStrings[] = {
    {"CompanyName", "Room Controls"},
    {"FileDescription", "KZ3 ActiveX Control Module"},
    {"FileVersion", "1, 0, 0, 1"},
    {"InternalName", "KZ3"},
    {"LegalCopyright", "Copyright (C) 2001 Room Controls"},
    {"OriginalFilename", "KZ3.OCX"},
    {"ProductName", "KZ3 ActiveX Control Module"},
    {"ProductVersion", "1, 0, 0, 1"},
    {"OLESelfRegister", ""},
};

constexpr VersionBlock kVersion{{1, 0, 0, 1}, {1, 0, 0, 1}, 0x0409, 0x04B0, kStrings};
}  // namespace

// Compares keys exactly, case included, and returns the first match: "ProductName" is found,
// "productname" gives nullptr. The key must not be null, as strcmp reads it.
const char* VersionBlock::Find(const char* key) const {
  for (const VersionString& s : strings)
    if (std::strcmp(s.key, key) == 0) return s.value;
  return nullptr;
}

const VersionBlock& KZ3VersionBlock() {
  return kVersion;
}

#pragma once
// A type library as a module carries it: the library's identity and the dispatch interfaces and
// classes it describes. The registration routines enter it in the registry from this data.
#include <span>

#include "com/Guid.h"

using LCID = DWORD;

// Library flags, as the registry's FLAGS entry carries them.
constexpr unsigned LIBFLAG_FRESTRICTED = 0x1;
constexpr unsigned LIBFLAG_FCONTROL = 0x2;
constexpr unsigned LIBFLAG_FHIDDEN = 0x4;

// Type flags.
constexpr unsigned TYPEFLAG_FCANCREATE = 0x2;
constexpr unsigned TYPEFLAG_FHIDDEN = 0x10;
constexpr unsigned TYPEFLAG_FCONTROL = 0x20;

// A method without parameters or result.
struct TypeMethod {
  const char* name;
  DISPID id;
};

struct TypeInfo {
  enum class Kind { DispatchInterface, Class };
  Kind kind;
  const char* name;
  GUID guid;
  const char* helpString;
  unsigned flags = 0;
  std::span<const TypeMethod> methods = {};  // dispatch interfaces
  const GUID* defaultInterface = nullptr;    // classes
  const GUID* defaultSource = nullptr;       // classes: the events interface
};

struct TypeLibrary {
  const char* name;
  GUID guid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  unsigned flags;
  const char* helpString;
  const char* helpFile;
  std::span<const char* const> imports;
  std::span<const TypeInfo> types;

  const TypeInfo* Find(REFGUID id) const {
    for (const TypeInfo& t : types)
      if (t.guid == id) return &t;
    return nullptr;
  }
};

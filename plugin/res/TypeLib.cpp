/*
 * Describes the control's type library as constant tables: a dispatch interface, an event
 * interface and the class that ties them together. The tables nest from methods to types to
 * library, so each must be defined before the one that refers to it.
 */
#include "res/TypeLib.h"

#include "ole/OleInterfaces.h"

namespace {
constexpr TypeMethod kDispatchMethods[] = {{"AboutBox", DISPID_ABOUTBOX}};
constexpr const char* kImports[] = {"stdole2.tlb"};

// The class names its interfaces by GUID address, so its two defaults must use the same constants
// as the entries above it. The event interface lists no methods.
constexpr TypeInfo kTypes[] = {
    {.kind = TypeInfo::Kind::DispatchInterface,
     .name = "_DKZ3",
     .guid = DIID_DKZ3,
     .helpString = "Dispatch interface for KZ3 Control",
     .flags = TYPEFLAG_FHIDDEN,
     .methods = kDispatchMethods},
    {.kind = TypeInfo::Kind::DispatchInterface,
     .name = "_DKZ3Events",
     .guid = DIID_DKZ3Events,
     .helpString = "Event interface for KZ3 Control"},
    {.kind = TypeInfo::Kind::Class,
     .name = "KZ3",
     .guid = CLSID_KZ3,
     .helpString = "KZ3 Control",
     .flags = TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
     .defaultInterface = &DIID_DKZ3,
     .defaultSource = &DIID_DKZ3Events},
};

constexpr TypeLibrary kLibrary{.name = "KZ3Lib",
                               .guid = LIBID_KZ3Lib,
                               .majorVersion = kKZ3LibMajor,
                               .minorVersion = kKZ3LibMinor,
                               .lcid = 0x409,
                               .flags = LIBFLAG_FCONTROL,
                               .helpString = "KZ3 ActiveX Control module",
                               .helpFile = "KZ3.hlp",
                               .imports = kImports,
                               .types = kTypes};
}  // namespace

// Returns a reference to constant data, so callers neither free nor change it.
const TypeLibrary& KZ3TypeLibrary() {
  return kLibrary;
}

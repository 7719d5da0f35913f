#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "com/Types.h"

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::array<std::uint8_t, 8> Data4;
  friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Registry text form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 38 characters.
std::string GuidToString(REFGUID guid);
std::optional<GUID> GuidFromString(std::string_view text);

// Writes the text form and its terminator into buffer; returns the characters written including
// the terminator (39), or 0 when the buffer is too small.
int StringFromGUID2(REFGUID guid, char* buffer, int capacity);

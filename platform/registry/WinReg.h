#pragma once
// The operating system's registry calls, as far as the plug-in and its host use them: keys under
// HKEY_CLASSES_ROOT with string values, on the process's current registry (registry/Registry.h).
#include "registry/Registry.h"

struct RegistryHandle;
using HKEY = RegistryHandle*;
using PHKEY = HKEY*;

extern HKEY const HKEY_CLASSES_ROOT;

constexpr DWORD REG_SZ = 1;

// Creates the key (and missing parents) or opens it if it exists.
LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegCloseKey(HKEY key);
// Sets the default value of subKey (created when absent; nullptr or "": key itself). The length
// is that of the text without its terminator.
LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD length);
// Sets a named value of key (nullptr or "": the default value); size may count a terminator.
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
// Reads a value with its terminator; with data nullptr only its size. ERROR_MORE_DATA (and the
// size needed) when the buffer is too small.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
// The name of subkey index, in name order; ERROR_NO_MORE_ITEMS past the last.
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD capacity);
// Deletes a subkey that has no subkeys of its own.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);

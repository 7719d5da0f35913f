#pragma once
// The framework's registration routines: what a control's registration is known to need, written
// to and removed from the process's current registry (registry/Registry.h). Unregistering removes
// exactly what registering wrote, and removing what is not there succeeds.
#include "ole/ControlModule.h"
#include "ole/TypeLibrary.h"

// Registration flags.
constexpr int afxRegDefault = 0x0;
constexpr int afxRegInsertable = 0x1;
constexpr int afxRegApartmentThreading = 0x2;
constexpr int afxRegFreeThreading = 0x4;

// The platform's name in a type library's registration, where the library's file is entered.
inline constexpr const char* kTypeLibPlatform = "linux";

// Enters the type library the module carries: TypeLib\{tlid}\MAJOR.MINOR with its help string,
// LCID\linux (the file), FLAGS and HELPDIR, and Interface\{iid} for each dispatch interface.
// fileName and helpDir default to the module's file and its folder.
BOOL AfxOleRegisterTypeLib(HINSTANCE instance, REFGUID tlid, LPCSTR fileName = nullptr,
                           LPCSTR helpDir = nullptr);
// Removes that version's registration (lcid 0: of every locale) and its interfaces.
BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD major, WORD minor, LCID lcid = 0);

// Enters a control class: CLSID\{clsid} with the user type name (string typeNameId of the
// module), InprocServer32 (file, threading model), ProgID, Control, ToolboxBitmap32, MiscStatus,
// TypeLib and Version, and the program identifier's key with its CLSID.
BOOL AfxOleRegisterControlClass(HINSTANCE instance, REFCLSID clsid, LPCSTR progId, UINT typeNameId,
                                UINT bitmapId, int flags, DWORD miscStatus, REFGUID tlid,
                                WORD major, WORD minor);
// Removes the class's key and the program identifier's key, with everything below them.
BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCSTR progId);

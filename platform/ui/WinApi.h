/*
 * Declares the window calls and the constants that go with them. A handle here is a plain pointer
 * to a Window, so these calls work on the platform's own state, and a handle is valid just as long
 * as that object lives.
 */
#pragma once
// The operating system's window calls, under the names the plug-in's code uses.
#include "com/Types.h"
#include "ui/Window.h"

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// A box type joins a button choice and an icon with OR: MB_YESNO | MB_ICONQUESTION is 0x24.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
// This value contains the bits of both MB_ICONHAND and MB_ICONQUESTION, so compare the whole icon
// digit rather than testing single bits.
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int ID_APPLY_NOW = 12321;

BOOL SetWindowTextA(HWND window, LPCSTR text);
// The capacity includes the terminating zero; the returned length does not.
int GetWindowTextA(HWND window, LPSTR buffer, int capacity);
int GetWindowTextLengthA(HWND window);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL EnableWindow(HWND window, BOOL enable);  // returns TRUE when it was disabled before
BOOL IsWindowEnabled(HWND window);
BOOL ShowWindow(HWND window, int command);  // returns TRUE when it was visible before
BOOL IsWindowVisible(HWND window);
HWND GetDlgItem(HWND dialog, int id);
HWND GetParent(HWND window);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
// Returns id, or 0 for a null window; proc is not called.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
void Sleep(DWORD ms);

// Between the programs' narrow paths and the wide ones of the Windows API,
// and from Windows error codes to errno values. Private to platform/win32.
//
// Narrow text is in the process's code page, which the manifest embedded in
// every program makes UTF-8 (Windows 10 1903 and later): the C runtime's
// fopen and main's arguments use the same code page, so a name passes
// unchanged between them and these functions.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

std::wstring Widen(const std::string& text);
std::string Narrow(const wchar_t* text);
// A path for the Windows calls: widened, each separator a '\'.
std::wstring WidePath(const std::string& path);
// The errno value that says what `error` (a GetLastError code) means, so
// that strerror gives the same texts as on POSIX.
int ErrnoOf(DWORD error);

// SPDX-License-Identifier: MIT
// platform_windows.cpp - Windows: standard output's mode set on its descriptor, the names
// that Windows keeps for its devices; no processor is told to be spare.
#include "platform.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

void useTextStandardOutput()
{
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_TEXT);
}

void useBinaryStandardOutput()
{
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

void ignoreFileSizeSignal() {}

bool hostReservesName(const char* name) { return isWindowsDeviceName(name); }

bool hostAltersName(const char* name)
{
    const std::size_t length = std::strlen(name);
    return length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ');
}

bool processorToSpare() { return false; }

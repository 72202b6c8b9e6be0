// SPDX-License-Identifier: MIT
// device_names.cpp - the file names that Windows keeps for its devices.
#include "platform.h"

#include <cstring>

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool sameInAnyCase(const char* a, const char* b, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

} // namespace

bool isWindowsDeviceName(const char* name)
{
    // Windows looks at the part before the first full stop, and drops trailing full stops and
    // spaces from a name: "nul", "NUL.TXT", "Com1.sav" and "AUX." are all devices.
    std::size_t base = 0;
    while (name[base] != '\0' && name[base] != '.')
        ++base;
    while (base > 0 && name[base - 1] == ' ')
        --base;
    static const char* const Fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : Fixed)
        if (base == std::strlen(device) && sameInAnyCase(name, device, base))
            return true;
    if (base == 4 && (sameInAnyCase(name, "COM", 3) || sameInAnyCase(name, "LPT", 3)))
        return name[3] >= '1' && name[3] <= '9';
    return false;
}

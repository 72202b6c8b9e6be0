// SPDX-License-Identifier: MIT
// platform_test.cpp - the names that Windows keeps for devices, told the same on every platform.
#include "platform.h"

#include <gtest/gtest.h>

namespace {

// The rows pin down that only the part before the first dot counts, in any case and without a
// blank at its end: AUX.A.B and "NUL .TXT" are devices, A.NUL and .CON are not.
TEST(Platform, WindowsDeviceNamesInAnyCaseWithAnyTypeAndTrailingDots)
{
    // The near misses guard against matching by prefix: COM1 is a device, but COM0, COM10, COM1X
    // and CONIN without its $ are not.
    const struct {
        const char* name;
        bool device;
    } cases[] = {
        {"CON", true},       {"con", true},        {"Con.txt", true},    {"NUL.TXT", true},
        {"AUX.DAT", true},   {"PRN.X", true},      {"COM1.SAV", true},   {"com9", true},
        {"LPT1", true},      {"lpt9.lst", true},   {"CONIN$", true},     {"CONOUT$.X", true},
        {"NUL.", true},      {"CON..", true},      {"AUX.A.B", true},    {"NUL .TXT", true},
        {"COM0", false},     {"COM10", false},     {"LPT", false},       {"CONX", false},
        {"NULL.TXT", false}, {"ACON", false},      {"CONIN", false},     {"", false},
        {".CON", false},     {"COM1X.SAV", false}, {"SWAP.SYS", false},  {"A.NUL", false},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the name is streamed because the failure
    // would otherwise show only true against false.
    for (const auto& c : cases)
        EXPECT_EQ(isWindowsDeviceName(c.name), c.device) << c.name;
}

} // namespace

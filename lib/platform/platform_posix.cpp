// SPDX-License-Identifier: MIT
// platform_posix.cpp - POSIX systems: standard output has no modes, and no name is a device.
#include "platform.h"

void useTextStandardOutput() {}

void useBinaryStandardOutput() {}

bool hostReservesName(const char*) { return false; }

bool hostAltersName(const char*) { return false; }

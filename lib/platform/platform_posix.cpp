// SPDX-License-Identifier: MIT
// platform_posix.cpp - POSIX systems: standard output has no modes, a file-size limit
// sends SIGXFSZ, and no name is a device.
#include "platform.h"

#include <csignal>

void useTextStandardOutput() {}

void useBinaryStandardOutput() {}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

bool hostReservesName(const char*) { return false; }

bool hostAltersName(const char*) { return false; }

// SPDX-License-Identifier: MIT
// platform_posix.cpp - POSIX systems: standard output has no modes, a file-size limit
// sends SIGXFSZ, no name is a device, and Linux tells how many tasks can run.
#include "platform.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

#include <csignal>
#include <cstdio>

void useTextStandardOutput() {}

void useBinaryStandardOutput() {}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

bool hostReservesName(const char*) { return false; }

bool hostAltersName(const char*) { return false; }

bool processorToSpare()
{
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return false;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    // "0.52 0.58 0.59 3/467 12345": the fourth field counts the tasks that can run now.
    unsigned long running = 0;
    if (std::sscanf(text, "%*s %*s %*s %lu/", &running) != 1)
        return false;
    return processors > 0 && running <= static_cast<unsigned long>(processors);
#else
    return false;
#endif
}

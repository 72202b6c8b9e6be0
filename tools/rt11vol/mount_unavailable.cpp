// SPDX-License-Identifier: MIT
// mount_unavailable.cpp - rt11vol mount where this build has no FUSE: it says so.
#include "commands.h"

#include <cstdio>

int mountVolume(Run&, const VolumeOptions&, const MountOptions&)
{
#ifdef _WIN32
    std::fputs("rt11vol: mount is not available on Windows\n", stderr);
#else
    std::fputs("rt11vol: this build of rt11vol cannot mount: it was built without libfuse3\n", stderr);
#endif
    return ExitFailure;
}

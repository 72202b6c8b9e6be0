// SPDX-License-Identifier: MIT
// host_volume.h - an image file of the host, opened for a session in one call: opened, locked
// as a reader or as the one writer, and given with the journal beside it as the session's
// stores.
#ifndef RT11VOL_PLATFORM_HOST_VOLUME_H
#define RT11VOL_PLATFORM_HOST_VOLUME_H

#include "host_files.h"
#include "image_writing.h"

#include <rt11vol/status.h>
#include <rt11vol/stores.h>
#include <rt11vol/volume.h>

struct HostVolume;
// Closes the image, and gives up its lock.
void closeHostVolume(HostVolume& volume);

// The host's side of a session. It stays where it is while the session uses its stores.
struct HostVolume {
    HostVolume() = default;
    HostVolume(const HostVolume&) = delete;
    HostVolume& operator=(const HostVolume&) = delete;
    ~HostVolume() { closeHostVolume(*this); }

    HostImage image{-1, 0, FileIdentity{false, 0, 0}, -1};
    HostJournal journal{};
    rt11vol::VolumeStores stores{};
    bool writable = false;
};

// Opens the image at the path as the access asks: for Read and Plan as a reader, who waits a
// while for a writer to finish; for Change and Repair as the one writer, who does not. Either
// refuses an image that standard output writes into. CannotOpen, NotADiskImage, InputIsOutput,
// InUseByWriter, CannotOpenForWriting, NotARegularFile, InUse or CannotLock when it cannot.
rt11vol::Status openHostVolume(const char* path, rt11vol::Access access, HostVolume& volume);

#endif

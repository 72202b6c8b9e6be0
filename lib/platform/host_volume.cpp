// SPDX-License-Identifier: MIT
// host_volume.cpp - an image file opened, locked and given with its journal to a session, on
// top of each system's image and lock bodies.
#include "host_volume.h"

using rt11vol::Status;
using rt11vol::StatusCode;

namespace {

// A reader waits this long for a writer to finish before it says the image is in use.
constexpr unsigned ReaderWait = 10000;
// A second writer is told at once.
constexpr unsigned WriterWait = 0;

Status openForReading(const char* path, HostVolume& volume)
{
    int error = 0;
    switch (openHostImage(path, volume.image, error)) {
    case ImageOpening::Opened:
        break;
    case ImageOpening::Failed:
        return rt11vol::statusOf(StatusCode::CannotOpen, error);
    case ImageOpening::NotAFile:
        return rt11vol::statusOf(StatusCode::NotADiskImage);
    }
    // Whatever the command writes to standard output would go into the image.
    if (isSameFile(identityOfStandardOutput(), volume.image.identity))
        return rt11vol::statusOf(StatusCode::InputIsOutput);
    // A change in progress is waited for, so that no half-written directory is read.
    switch (lockHostImage(volume.image, false, ReaderWait, error)) {
    case Locking::Locked:
    case Locking::Failed:  // a file system without locks is read as it is
        break;
    case Locking::InUse:
        return rt11vol::statusOf(StatusCode::InUseByWriter);
    }
    volume.stores.file = imageOfHostFile(volume.image);
    return Status{};
}

Status openForChange(const char* path, HostVolume& volume)
{
    int error = 0;
    switch (openHostImageForWriting(path, volume.image, error)) {
    case ImageOpening::Opened:
        break;
    case ImageOpening::Failed:
        return rt11vol::statusOf(StatusCode::CannotOpenForWriting, error);
    case ImageOpening::NotAFile:
        return rt11vol::statusOf(StatusCode::NotARegularFile);
    }
    volume.writable = true;
    // A writer's report too would go into the image, past the journal.
    if (isSameFile(identityOfStandardOutput(), volume.image.identity))
        return rt11vol::statusOf(StatusCode::InputIsOutput);
    switch (lockHostImage(volume.image, true, WriterWait, error)) {
    case Locking::Locked:
        break;
    case Locking::InUse:
        return rt11vol::statusOf(StatusCode::InUse);
    case Locking::Failed:
        return rt11vol::statusOf(StatusCode::CannotLock, error);
    }
    volume.stores.file = writableImageOfHostFile(volume.image);
    return Status{};
}

} // namespace

Status openHostVolume(const char* path, rt11vol::Access access, HostVolume& volume)
{
    const bool writes = access == rt11vol::Access::Change || access == rt11vol::Access::Repair;
    Status status = writes ? openForChange(path, volume) : openForReading(path, volume);
    if (!status.ok()) {
        status.path = path;
        return status;
    }
    volume.stores.journal = journalStoreOfHostImage(path, volume.image, volume.journal);
    volume.stores.identity = journalIdentityOf(volume.image);
    volume.stores.journalName = volume.journal.path;
    return status;
}

void closeHostVolume(HostVolume& volume)
{
    closeHostImage(volume.image);
    volume.writable = false;
}

// SPDX-License-Identifier: MIT
// posix_files.h - what the POSIX bodies of the host layer share: a file's identity from its
// stat, writes and reads that go on after an interruption, and descriptor flags.
#ifndef RT11VOL_PLATFORM_POSIX_FILES_H
#define RT11VOL_PLATFORM_POSIX_FILES_H

#include "host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

inline FileIdentity identityOf(const struct stat& info)
{
    return FileIdentity{true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Writes every byte, going on after a write that takes only part; 0 or an errno.
inline int writeAll(int fd, const void* bytes, std::size_t count)
{
    const char* from = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = write(fd, from, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        from += written;
        count -= std::size_t(written);
    }
    return 0;
}

// Reads to the end of the file, at most most bytes; 0, EFBIG or an errno.
inline int readAll(int fd, std::vector<std::uint8_t>& bytes, std::uint64_t most)
{
    std::uint8_t piece[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        if (bytes.size() + std::size_t(got) > most)
            return EFBIG;
        bytes.insert(bytes.end(), piece, piece + got);
    }
}

// O_NONBLOCK is there only so that an open cannot wait; reads and writes wait as they always do.
inline bool clearNonBlocking(int fd)
{
    const int status = fcntl(fd, F_GETFL);
    return status != -1 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
}

// What every open of an image ends with: the file looked at, an open that could not wait made
// one that waits, its identity and size taken. Regular files, and block devices if asked;
// anything else is NotAFile. The image is closed on failure.
inline ImageOpening finishImageOpening(HostImage& image, bool devices, int& error)
{
    struct stat info;
    if (fstat(image.fd, &info) != 0) {
        error = errno;
        closeHostImage(image);
        return ImageOpening::Failed;
    }
    if (!S_ISREG(info.st_mode) && !(devices && S_ISBLK(info.st_mode))) {
        closeHostImage(image);
        return ImageOpening::NotAFile;
    }
    if (!clearNonBlocking(image.fd)) {
        error = errno;
        closeHostImage(image);
        return ImageOpening::Failed;
    }
    image.identity = identityOf(info);
    image.owner = static_cast<long long>(info.st_uid);
    image.size = info.st_size;
    // A device has no size of its own in stat; its end does.
    if (S_ISBLK(info.st_mode)) {
        const off_t end = lseek(image.fd, 0, SEEK_END);
        image.size = end > 0 ? end : 0;
        lseek(image.fd, 0, SEEK_SET);
    }
    return ImageOpening::Opened;
}

#endif

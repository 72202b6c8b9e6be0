// SPDX-License-Identifier: MIT
// posix_files.h - what the POSIX bodies of the host layer share: a file's identity from its
// stat, and writes and descriptor flags that go on after an interruption.
#ifndef RT11VOL_PLATFORM_POSIX_FILES_H
#define RT11VOL_PLATFORM_POSIX_FILES_H

#include "host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

inline FileIdentity identityOf(const struct stat& info)
{
    return FileIdentity{true, static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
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

// O_NONBLOCK is there only so that an open cannot wait; reads and writes wait as they always do.
inline bool clearNonBlocking(int fd)
{
    const int status = fcntl(fd, F_GETFL);
    return status != -1 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
}

#endif

// SPDX-License-Identifier: MIT
// host_file_posix.cpp - vorp's host files on POSIX systems: O_EXCL for new files, O_NOFOLLOW and
// O_NONBLOCK for existing ones, device and inode numbers for the image's identity.
#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool isSameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Gives up a host file that was opened: closed, and removed again if this run made it, so that
// a file reported as skipped is not left behind.
Creation discardHostFile(int fd, bool created, const char* hostName, Creation result)
{
    close(fd);
    if (created)
        unlink(hostName);
    return result;
}

} // namespace

Creation createHostFile(std::FILE* image, const char* hostName, std::FILE*& host)
{
    struct stat imageInfo;
    struct stat hostInfo;
    const bool imageKnown = fstat(fileno(image), &imageInfo) == 0;
    // By name first, following links, so that a name for the image is told as such.
    if (imageKnown && stat(hostName, &hostInfo) == 0 && isSameFile(imageInfo, hostInfo))
        return Creation::IsImage;

    // A new file is made exclusively. Anything at the name, a dangling link too, stops that.
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool created = true;
    int fd = open(hostName, flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        // Only a regular file is replaced, and only when the image is known not to be it.
        struct stat existing;
        if (errno != EEXIST || !imageKnown || lstat(hostName, &existing) != 0 ||
            !S_ISREG(existing.st_mode))
            return Creation::Failed;
        created = false;
        fd = open(hostName, flags);
        if (fd < 0)
            return Creation::Failed;
    }
    // Looked at again once open, so that nothing swapped in since the checks is written.
    if (fstat(fd, &hostInfo) != 0 || !S_ISREG(hostInfo.st_mode))
        return discardHostFile(fd, created, hostName, Creation::Failed);
    if (imageKnown && isSameFile(imageInfo, hostInfo))
        return discardHostFile(fd, created, hostName, Creation::IsImage);
    // O_NONBLOCK was there only for the open; writes to the file wait as they always do.
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return discardHostFile(fd, created, hostName, Creation::Failed);
    host = fdopen(fd, "wb");
    if (host == nullptr)
        return discardHostFile(fd, created, hostName, Creation::Failed);
    // The old contents go last, when nothing else can fail. Only a file with contents is cut:
    // on ext4 a truncation also makes the close start writing the file out.
    if (!created && hostInfo.st_size > 0 && ftruncate(fd, 0) != 0) {
        std::fclose(host);
        return Creation::Failed;
    }
    return Creation::Created;
}


// SPDX-License-Identifier: MIT
// temporary_file_posix.cpp - the temporary file on POSIX systems: a file without a name
// (O_TMPFILE) where the system makes one, else mkstemp's removed at once; pread and pwrite.
#include "temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// An unset TMPDIR and one set to nothing both give /tmp.
std::string temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

} // namespace

int openTemporaryFile(TemporaryFile& file)
{
    file.handle = -1;
    const std::string folder = temporaryFolder();
    int fd = -1;
#ifdef O_TMPFILE
    // O_EXCL beside O_TMPFILE keeps the file from being given a name later; 0600 leaves it to its
    // owner.
    fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
#endif
    // Also reached when the folder's file system makes no unnamed files; the first errno is
    // dropped, and mkstemp's is the one returned.
    if (fd < 0) {
        std::string path = folder + "/rt11vol-XXXXXX";
        // mkstemp writes the name it chose over the six X in place, so path then holds the name to
        // remove.
        fd = mkstemp(&path[0]);
        if (fd < 0)
            return errno;
        // The descriptor keeps the data alive without a name, and the system frees it even if the
        // tool is killed.
        unlink(path.c_str());
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    file.handle = fd;
    return 0;
}

int writeTemporaryFile(TemporaryFile& file, std::uint64_t offset, const void* bytes, std::size_t count)
{
    const char* from = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t put = pwrite(int(file.handle), from, count, off_t(offset));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write that takes nothing would repeat forever, so it ends as a full disk.
        if (put == 0)
            return ENOSPC;
        from += put;
        offset += std::uint64_t(put);
        count -= std::size_t(put);
    }
    return 0;
}

int readTemporaryFile(const TemporaryFile& file, std::uint64_t offset, void* buffer, std::size_t count)
{
    char* to = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t got = pread(int(file.handle), to, count, off_t(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Only the rest is zeroed: from a file of 700 bytes, 512 read at 512 are 188 bytes and 324
        // zeros.
        if (got == 0) {
            std::memset(to, 0, count);
            return 0;
        }
        to += got;
        offset += std::uint64_t(got);
        count -= std::size_t(got);
    }
    return 0;
}

int resizeTemporaryFile(TemporaryFile& file, std::uint64_t size)
{
    return ftruncate(int(file.handle), off_t(size)) == 0 ? 0 : errno;
}

void closeTemporaryFile(TemporaryFile& file)
{
    if (file.handle >= 0)
        close(int(file.handle));
    // Back at -1, a second close does nothing.
    file.handle = -1;
}

// SPDX-License-Identifier: MIT
// image_writing_posix.cpp - changing an image on POSIX systems: O_RDWR without O_TRUNC, flock,
// fdatasync of the image and of the journal, fsync of their folder.
#include "image_writing.h"
#include "posix_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

rt11vol::Transfer writeAt(void* context, std::uint64_t offset, const void* buffer, std::size_t count)
{
    const HostImage& image = *static_cast<const HostImage*>(context);
    for (;;) {
        const ssize_t put = pwrite(image.fd, buffer, count, off_t(offset));
        if (put >= 0)
            return rt11vol::Transfer{std::size_t(put), 0};
        if (errno != EINTR)
            return rt11vol::Transfer{0, errno};
    }
}

#ifdef __linux__
// Runs of bytes to one place of the image in one call: the data of files that follow one
// another, each from its own bytes. At most IOV_MAX runs a call; writeImageRuns asks again.
rt11vol::Transfer gatherAt(void* context, std::uint64_t offset, const rt11vol::ImageRun* runs, std::size_t count)
{
    const HostImage& image = *static_cast<const HostImage*>(context);
    constexpr std::size_t Most = IOV_MAX;
    iovec vectors[Most];
    const std::size_t n = count < Most ? count : Most;
    for (std::size_t i = 0; i < n; ++i)
        vectors[i] = iovec{const_cast<void*>(runs[i].bytes), runs[i].count};
    for (;;) {
        const ssize_t put = pwritev(image.fd, vectors, int(n), off_t(offset));
        if (put >= 0)
            return rt11vol::Transfer{std::size_t(put), 0};
        if (errno != EINTR)
            return rt11vol::Transfer{0, errno};
    }
}
#endif

// Puts the file's bytes on the disk, with what finds them again (its length, where its blocks
// are), but not its times, which nothing needs after a crash: a write in place then waits for
// the data alone, not for the file system's own journal. 0 or an errno.
int syncData(int fd)
{
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
    return fdatasync(fd) == 0 ? 0 : errno;
#else
    return fsync(fd) == 0 ? 0 : errno;
#endif
}

// The folder that holds the path, for its flush.
int syncFolderOf(const char* path)
{
    char folder[4096];
    std::snprintf(folder, sizeof folder, "%s", path);
    char* slash = std::strrchr(folder, '/');
    if (slash == nullptr)
        std::snprintf(folder, sizeof folder, ".");
    else if (slash == folder)
        folder[1] = '\0';
    else
        *slash = '\0';
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return result;
}

} // namespace

ImageOpening openHostImageForWriting(const char* path, HostImage& image, int& error)
{
    image = HostImage{-1, 0, FileIdentity{false, 0, 0}, -1};
    error = 0;
    // Not a link's target that could change under us, and never anything that could wait.
    image.fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (image.fd < 0) {
        error = errno;
        return errno == EISDIR ? ImageOpening::NotAFile : ImageOpening::Failed;
    }
    return finishImageOpening(image, false, error);
}

ImageOpening createHostImage(const char* path, bool replace, HostImage& image, int& error)
{
    image = HostImage{-1, 0, FileIdentity{false, 0, 0}, -1};
    error = 0;
    image.fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (image.fd < 0 && errno == EEXIST && replace) {
        struct stat info;
        if (lstat(path, &info) != 0) {
            error = errno;
            return ImageOpening::Failed;
        }
        if (!S_ISREG(info.st_mode))
            return ImageOpening::NotAFile;
        image.fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (image.fd >= 0 && ftruncate(image.fd, 0) != 0) {
            error = errno;
            closeHostImage(image);
            return ImageOpening::Failed;
        }
    }
    if (image.fd < 0) {
        error = errno;
        return ImageOpening::Failed;
    }
    return finishImageOpening(image, false, error);
}

static int flushAt(void* context) { return syncHostImage(*static_cast<HostImage*>(context)); }

static int sizeAt(void* context, std::uint64_t& size)
{
    struct stat status{};
    if (fstat(static_cast<HostImage*>(context)->fd, &status) != 0)
        return errno;
    size = std::uint64_t(status.st_size);
    return 0;
}

static int resizeAt(void* context, std::uint64_t size)
{
    HostImage& image = *static_cast<HostImage*>(context);
    while (ftruncate(image.fd, off_t(size)) != 0)
        if (errno != EINTR)
            return errno;
    image.size = static_cast<long long>(size);
    return 0;
}

rt11vol::Image writableImageOfHostFile(HostImage& image)
{
    rt11vol::Image result = imageOfHostFile(image);
    result.writer = writeAt;
    result.flusher = flushAt;
    result.resizer = resizeAt;
    result.sizer = sizeAt;
#ifdef __linux__
    result.gatherer = gatherAt;
#endif
    return result;
}

rt11vol::ImageIdentity journalIdentityOf(const HostImage& image) { return image.identity; }

Locking lockHostImage(HostImage& image, bool exclusive, unsigned waitMilliseconds, int& error)
{
    const int kind = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (unsigned waited = 0;; waited += 20) {
        if (flock(image.fd, kind) == 0)
            return Locking::Locked;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = errno;
            return Locking::Failed;
        }
        if (waited >= waitMilliseconds)
            return Locking::InUse;
        const struct timespec pause{0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

int syncHostImage(HostImage& image) { return syncData(image.fd); }


namespace {

int makeJournal(void* context)
{
    HostJournal& journal = *static_cast<HostJournal*>(context);
    const int fd = open(journal.path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    journal.handle = fd;
    return 0;
}

int writeJournal(void* context, const void* bytes, std::size_t count)
{
    const HostJournal& journal = *static_cast<const HostJournal*>(context);
    return journal.handle < 0 ? EBADF : writeAll(int(journal.handle), bytes, count);
}

int closeJournal(HostJournal& journal)
{
    if (journal.handle < 0)
        return 0;
    const int error = close(int(journal.handle)) == 0 ? 0 : errno;
    journal.handle = -1;
    return error;
}

int flushJournal(void* context)
{
    HostJournal& journal = *static_cast<HostJournal*>(context);
    int error = journal.handle < 0 ? EBADF : syncData(int(journal.handle));
    if (const int closeError = closeJournal(journal); error == 0)
        error = closeError;
    return error != 0 ? error : syncFolderOf(journal.path);
}

int readJournal(void* context, std::vector<std::uint8_t>& bytes, std::uint64_t most, bool& exists)
{
    const HostJournal& journal = *static_cast<const HostJournal*>(context);
    bytes.clear();
    exists = false;
    // Never through a link, and never waiting on a FIFO.
    const int fd = open(journal.path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT)
        return 0;
    exists = true;
    if (fd < 0)
        return errno == ELOOP ? rt11vol::JournalNotAFile : errno;
    struct stat info;
    int error = fstat(fd, &info) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(info.st_mode))
        error = rt11vol::JournalNotAFile;
    else if (error == 0 && static_cast<long long>(info.st_uid) != journal.imageOwner && info.st_uid != geteuid())
        error = rt11vol::JournalOtherOwner;
    else if (error == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        error = rt11vol::JournalWritableByOthers;
    else if (error == 0 && std::uint64_t(info.st_size) > most)
        error = rt11vol::JournalTooLarge;
    if (error == 0 && !clearNonBlocking(fd))
        error = errno;
    if (error == 0)
        error = readAll(fd, bytes, most);
    if (error == EFBIG)
        error = rt11vol::JournalTooLarge;
    close(fd);
    return error;
}

int removeJournal(void* context)
{
    HostJournal& journal = *static_cast<HostJournal*>(context);
    closeJournal(journal);
    if (unlink(journal.path) != 0)
        return errno;
    return syncFolderOf(journal.path);
}

// The folder's next flush, or that of a new journal, puts the removal on the disk.
int forgetJournal(void* context)
{
    HostJournal& journal = *static_cast<HostJournal*>(context);
    closeJournal(journal);
    return unlink(journal.path) == 0 ? 0 : errno;
}

} // namespace

rt11vol::JournalStore journalStoreOfHostImage(const char* imagePath, const HostImage& image, HostJournal& journal)
{
    journalPathOf(imagePath, journal.path, sizeof journal.path);
    journal.handle = -1;
    journal.imageOwner = image.owner;
    return rt11vol::JournalStore{&journal,    makeJournal,  writeJournal, flushJournal,
                                 readJournal, removeJournal, forgetJournal};
}

namespace {

// Gives the temporary file the new name, unless something has taken that name meanwhile: by a
// link, or where the file system has no links (FAT, the browser's memory) by an empty file
// made only if there is none, which the temporary file then replaces.
int takeNewName(const char* temporary, const char* path)
{
    if (link(temporary, path) == 0)
        return 0;
    if (errno != EPERM && errno != EMLINK && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    const int claim = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0)
        return errno;
    close(claim);
    if (rename(temporary, path) != 0) {
        const int error = errno;
        unlink(path);
        return error;
    }
    return 0;
}

} // namespace

int beginWholeFile(const char* path, bool replace, WholeFile& whole)
{
    whole.file = HostFile{-1, NameHolds::Nothing, true, 0};
    whole.path = path;
    whole.replace = replace;
    struct stat there{};
    if (lstat(path, &there) == 0 && (!replace || !S_ISREG(there.st_mode)))
        return EEXIST;
    whole.temporary = temporaryPathBeside(path, ".rt11vol-XXXXXX");
    whole.file.fd = mkstemp(&whole.temporary[0]);
    return whole.file.fd < 0 ? errno : 0;
}

int finishWholeFile(WholeFile& whole)
{
    const int fd = whole.file.fd;
    const char* path = whole.path;
    const bool replace = whole.replace;
    whole.file.fd = -1;
    // mkstemp makes the file for its owner alone; a new image gets what the umask allows.
    const mode_t mask = umask(0);
    umask(mask);
    int error = fchmod(fd, 0666 & ~mask) != 0 ? errno : 0;
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    // Without replace, a link takes the name only when nothing has it meanwhile.
    if (error == 0 && replace && rename(whole.temporary.c_str(), path) != 0)
        error = errno;
    else if (error == 0 && !replace)
        error = takeNewName(whole.temporary.c_str(), path);
    if (error != 0 || !replace)
        unlink(whole.temporary.c_str());
    // A new name that may not last is taken back: a failure leaves nothing. A file replaced is
    // gone already, so the new one stays.
    if (error == 0 && (error = syncFolderOf(path)) != 0 && !replace)
        unlink(path);
    return error;
}

int addToLostNote(const char* path, const char* line)
{
    // Never through a link, and never anything that could make the open wait (a FIFO).
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return errno == ELOOP ? EEXIST : errno;
    struct stat info{};
    int error = fstat(fd, &info) != 0 ? errno : 0;
    // Only a note of the user's own, and of that name alone: never a file linked here.
    if (error == 0 && (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1))
        error = EEXIST;
    if (error == 0)
        error = writeAll(fd, line, std::strlen(line));
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = syncFolderOf(path);
    return error;
}

bool lostNoteAt(const char* path)
{
    struct stat info{};
    return lstat(path, &info) == 0 && S_ISREG(info.st_mode);
}

void abandonWholeFile(WholeFile& whole)
{
    if (whole.file.fd < 0)
        return;
    close(whole.file.fd);
    whole.file.fd = -1;
    unlink(whole.temporary.c_str());
}

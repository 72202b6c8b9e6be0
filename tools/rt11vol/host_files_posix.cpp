// SPDX-License-Identifier: MIT
// host_files_posix.cpp - the host's file system on POSIX systems: openat with O_EXCL and
// O_NOFOLLOW in a folder held open, copy_file_range where the kernel has it, futimens.
#include "host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool isSameFile(const struct stat& info, const FileIdentity& identity)
{
    return identity.known && static_cast<unsigned long long>(info.st_dev) == identity.volume &&
           static_cast<unsigned long long>(info.st_ino) == identity.file;
}

NameHolds holdsOf(const struct stat& info)
{
    if (S_ISREG(info.st_mode))
        return NameHolds::RegularFile;
    if (S_ISLNK(info.st_mode))
        return NameHolds::Link;
    if (S_ISDIR(info.st_mode))
        return NameHolds::Folder;
    return NameHolds::Other;
}

// Writes every byte, going on after a write that takes only part; 0 or an errno.
int writeAll(int fd, const void* bytes, std::size_t count)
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

// The copy's buffer where the kernel cannot copy: large, so that a file costs few calls.
alignas(4096) unsigned char copyBuffer[1 << 20];

constexpr long long MaxKernelCopy = 1LL << 30;

} // namespace

int openImage(const char* path, ImageFile& image)
{
    image = ImageFile{nullptr, 0, FileIdentity{false, 0, 0}};
    image.stream = std::fopen(path, "rb");
    if (image.stream == nullptr)
        return errno;
    const int fd = fileno(image.stream);
    struct stat info;
    if (fstat(fd, &info) == 0) {
        image.identity = FileIdentity{true, static_cast<unsigned long long>(info.st_dev),
                                      static_cast<unsigned long long>(info.st_ino)};
        image.size = info.st_size;
    }
    // A device has no size of its own in stat; its end does.
    if (image.size == 0) {
        const off_t end = lseek(fd, 0, SEEK_END);
        image.size = end > 0 ? end : 0;
    }
    return 0;
}

int openHostFolder(const char* path, HostFolder& folder)
{
    folder.path = path;
    folder.fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder.fd < 0 ? errno : 0;
}

void closeHostFolder(HostFolder& folder)
{
    if (folder.fd >= 0)
        close(folder.fd);
    folder.fd = -1;
}

Creation createHostFile(const HostFolder& folder, const char* name, bool replace,
                        const FileIdentity& image, HostFile& file)
{
    file = HostFile{-1, NameHolds::Nothing, 0};
    // A new file only: anything at the name, a dangling link too, stops the create.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    file.fd = openat(folder.fd, name, flags, 0666);
    if (file.fd >= 0)
        return Creation::Created;
    if (errno != EEXIST) {
        file.errorNumber = errno;
        return Creation::Failed;
    }

    struct stat info;
    if (fstatat(folder.fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        file.errorNumber = errno;
        file.replaced = NameHolds::Unknown;
        return Creation::Failed;
    }
    file.replaced = holdsOf(info);
    struct stat target;
    if (isSameFile(info, image) ||
        (S_ISLNK(info.st_mode) && fstatat(folder.fd, name, &target, 0) == 0 && isSameFile(target, image)))
        return Creation::IsImage;
    // Without the image's identity, a name in the way might be the image: it stays.
    const bool replaceable = file.replaced == NameHolds::RegularFile || file.replaced == NameHolds::Link;
    if (!replace || !replaceable || !image.known)
        return Creation::Exists;

    if (unlinkat(folder.fd, name, 0) != 0) {
        file.errorNumber = errno;
        return Creation::Failed;
    }
    file.fd = openat(folder.fd, name, flags, 0666);
    if (file.fd < 0) {
        file.errorNumber = errno;
        return Creation::Failed;
    }
    return Creation::Created;
}

namespace {

// Small files lie one after another in the image: they are written from a window of the image
// that one read brings in, one write each. A window that cannot be read whole is not used.
alignas(4096) unsigned char window[1 << 20];
long long windowStart = -1;
long long windowBytes = 0;

constexpr long long SmallCopy = 64 * 1024;

bool inWindow(long long offset, long long bytes)
{
    return windowStart >= 0 && offset >= windowStart && offset + bytes <= windowStart + windowBytes;
}

bool copyThroughWindow(int in, long long offset, long long bytes, HostFile& file, CopyResult& result)
{
    if (!inWindow(offset, bytes)) {
        const ssize_t got = pread(in, window, sizeof window, off_t(offset));
        windowStart = got > 0 ? offset : -1;
        windowBytes = got > 0 ? got : 0;
        if (!inWindow(offset, bytes))
            return false;
    }
    const int error = writeAll(file.fd, window + (offset - windowStart), std::size_t(bytes));
    if (error != 0) {
        result.failedSide = CopySide::Write;
        result.errorNumber = error;
        return true;
    }
    result.copied = bytes;
    return true;
}

} // namespace

CopyResult copyFromImage(const ImageFile& image, long long offset, long long bytes, HostFile& file)
{
    CopyResult result{0, CopySide::None, 0};
    const int in = fileno(image.stream);
    if (bytes <= SmallCopy && copyThroughWindow(in, offset, bytes, file, result))
        return result;
#ifdef __linux__
    // Until the kernel says it cannot copy between these two files.
    static bool kernelCopies = true;
#endif
    while (result.copied < bytes) {
        const long long wanted = bytes - result.copied;
#ifdef __linux__
        if (kernelCopies) {
            off_t from = off_t(offset + result.copied);
            const ssize_t copied = copy_file_range(in, &from, file.fd, nullptr,
                                                   std::size_t(wanted < MaxKernelCopy ? wanted : MaxKernelCopy), 0);
            if (copied > 0) {
                result.copied += copied;
                continue;
            }
            if (copied < 0 && errno == EINTR)
                continue;
            if (copied < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                               errno == EOPNOTSUPP || errno == EBADF)) {
                kernelCopies = false;
                continue;
            }
            // The end of the image, or a failure on one side: the plain copy below says which.
        }
#endif
        constexpr long long BufferBytes = sizeof copyBuffer;
        const std::size_t piece = std::size_t(wanted < BufferBytes ? wanted : BufferBytes);
        const ssize_t got = pread(in, copyBuffer, piece, off_t(offset + result.copied));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            result.failedSide = CopySide::Read;
            result.errorNumber = got < 0 ? errno : 0;
            return result;
        }
        const int error = writeAll(file.fd, copyBuffer, std::size_t(got));
        if (error != 0) {
            result.failedSide = CopySide::Write;
            result.errorNumber = error;
            return result;
        }
        result.copied += got;
    }
    return result;
}

int writeHostFile(HostFile& file, const void* bytes, std::size_t count)
{
    return writeAll(file.fd, bytes, count);
}

int extendHostFile(HostFile& file, long long size)
{
    return ftruncate(file.fd, off_t(size)) == 0 ? 0 : errno;
}

int setHostFileTime(HostFile& file, std::time_t when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    return futimens(file.fd, times) == 0 ? 0 : errno;
}

int closeHostFile(HostFile& file)
{
    const int result = close(file.fd);
    file.fd = -1;
    return result == 0 ? 0 : errno;
}

void removeHostFile(const HostFolder& folder, const char* name)
{
    unlinkat(folder.fd, name, 0);
}

std::time_t localNoon(int year, int month, int day)
{
    // Without TZ, the C library looks at /etc/localtime again on every mktime to see whether
    // it changed; naming that same zone in TZ lets it read the file once. Files often share
    // dates too, so the last answer is kept.
    static bool zoneNamed = false;
    if (!zoneNamed) {
        if (std::getenv("TZ") == nullptr)
            setenv("TZ", ":/etc/localtime", 0);
        zoneNamed = true;
    }
    static int lastYear, lastMonth, lastDay;
    static std::time_t lastNoon;
    if (year == lastYear && month == lastMonth && day == lastDay)
        return lastNoon;
    std::tm calendar{};
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = 12;
    calendar.tm_isdst = -1;
    const std::time_t noon = std::mktime(&calendar);
    if (noon == static_cast<std::time_t>(-1))
        return noon;
    lastNoon = noon;
    lastYear = year;
    lastMonth = month;
    lastDay = day;
    return lastNoon;
}

HostFile standardOutputFile() { return HostFile{STDOUT_FILENO, NameHolds::Nothing, 0}; }

int writeStandardOutput(const void* bytes, std::size_t count)
{
    return writeAll(STDOUT_FILENO, bytes, count);
}


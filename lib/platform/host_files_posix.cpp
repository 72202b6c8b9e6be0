// SPDX-License-Identifier: MIT
// host_files_posix.cpp - the host's file system on POSIX systems: the image opened without
// blocking, openat with O_EXCL and O_NOFOLLOW in a folder held open, device and inode numbers
// for identities, copy_file_range where the kernel has it, futimens.
#include "host_files.h"
#include "posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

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

rt11vol::Transfer readHostImage(void* context, std::uint64_t offset, void* buffer, std::size_t count)
{
    const HostImage& image = *static_cast<const HostImage*>(context);
    for (;;) {
        const ssize_t got = pread(image.fd, buffer, count, off_t(offset));
        if (got >= 0)
            return rt11vol::Transfer{std::size_t(got), 0};
        if (errno != EINTR)
            return rt11vol::Transfer{0, errno};
    }
}

// What is at the name, and whether it is the image or leads to it. Told apart: a name that
// cannot be looked up at all, and a link whose target cannot be for another reason than that
// there is none (it might be the image).
struct NameLookup {
    NameHolds holds;
    bool isImage;
    int error;  // why the name or the link's target could not be looked up
};

NameLookup lookUp(const HostFolder& folder, const char* name, const FileIdentity& image)
{
    struct stat info;
    if (fstatat(folder.fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return NameLookup{NameHolds::Unknown, false, errno};
    const NameHolds holds = holdsOf(info);
    if (isSameFile(identityOf(info), image))
        return NameLookup{holds, true, 0};
    if (holds != NameHolds::Link)
        return NameLookup{holds, false, 0};
    struct stat target;
    if (fstatat(folder.fd, name, &target, 0) == 0)
        return NameLookup{holds, isSameFile(identityOf(target), image), 0};
    // A link to nothing, or through something that is no folder, cannot lead to the image.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
        return NameLookup{holds, false, 0};
    return NameLookup{holds, false, errno};
}

constexpr int CreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Opens the regular file at the name for writing in place, never through a link, and checks
// once open that it is still a regular file and not the image.
Creation openInPlace(const HostFolder& folder, const char* name, const FileIdentity& image, HostFile& file)
{
    file.fd = openat(folder.fd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        file.errorNumber = errno;
        return Creation::Failed;
    }
    struct stat info;
    Creation result = Creation::Created;
    if (fstat(file.fd, &info) != 0) {
        file.errorNumber = errno;
        result = Creation::Failed;
    } else if (!S_ISREG(info.st_mode)) {
        result = Creation::Exists;
    } else if (isSameFile(identityOf(info), image)) {
        result = Creation::IsImage;
    } else if (!clearNonBlocking(file.fd)) {
        file.errorNumber = errno;
        result = Creation::Failed;
    }
    if (result != Creation::Created) {
        close(file.fd);
        file.fd = -1;
    }
    return result;
}

} // namespace

bool isSameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.known && b.known && a.volume == b.volume && a.file == b.file;
}

FileIdentity identityOfPath(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 ? identityOf(info) : FileIdentity{false, 0, 0};
}

FileIdentity identityOfStandardOutput()
{
    struct stat info;
    // A terminal or a pipe is never an image; only files are compared.
    if (fstat(STDOUT_FILENO, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)))
        return FileIdentity{false, 0, 0};
    return identityOf(info);
}

ImageOpening openHostImage(const char* path, HostImage& image, int& error)
{
    image = HostImage{-1, 0, FileIdentity{false, 0, 0}, -1};
    error = 0;
    // Without O_NONBLOCK, opening a FIFO that no one writes to would wait for ever.
    image.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (image.fd < 0) {
        error = errno;
        return ImageOpening::Failed;
    }
    return finishImageOpening(image, true, error);
}

void closeHostImage(HostImage& image)
{
    if (image.fd >= 0)
        close(image.fd);
    image.fd = -1;
}

rt11vol::Image imageOfHostFile(HostImage& image)
{
    return rt11vol::imageOfReader(readHostImage, &image, std::uint64_t(image.size), image.fd);
}

std::FILE* streamOfHostImage(HostImage& image)
{
    std::FILE* stream = fdopen(image.fd, "rb");
    if (stream == nullptr)
        closeHostImage(image);
    image.fd = -1;
    return stream;
}

int openHostFolder(const char* path, HostFolder& folder)
{
    folder.path = path;
    folder.fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder.fd < 0 ? errno : 0;
}

int makeHostFolder(const char* path) { return mkdir(path, 0777) == 0 || errno == EEXIST ? 0 : errno; }

void closeHostFolder(HostFolder& folder)
{
    if (folder.fd >= 0)
        close(folder.fd);
    folder.fd = -1;
}

Creation createHostFile(const HostFolder& folder, const char* name, Replacing replacing, const FileIdentity& image,
                        HostFile& file)
{
    file = HostFile{-1, NameHolds::Nothing, false, 0};
    // A new file only: anything at the name, a dangling link too, stops the create.
    file.fd = openat(folder.fd, name, CreateFlags, 0666);
    if (file.fd >= 0) {
        file.created = true;
        return Creation::Created;
    }
    if (errno != EEXIST) {
        file.errorNumber = errno;
        return Creation::Failed;
    }

    const NameLookup lookup = lookUp(folder, name, image);
    file.replaced = lookup.holds;
    file.errorNumber = lookup.error;
    if (lookup.isImage)
        return Creation::IsImage;
    // Without the image's identity, or a link's target's, what is in the way might be the image.
    if (lookup.error != 0 || !image.known)
        return Creation::Exists;
    switch (replacing) {
    case Replacing::Never:
        return Creation::Exists;
    case Replacing::InPlace:
        if (lookup.holds != NameHolds::RegularFile)
            return Creation::Exists;
        return openInPlace(folder, name, image, file);
    case Replacing::ByNewFile:
        break;
    }
    if (lookup.holds != NameHolds::RegularFile && lookup.holds != NameHolds::Link)
        return Creation::Exists;
    if (unlinkat(folder.fd, name, 0) != 0) {
        file.errorNumber = errno;
        return Creation::Failed;
    }
    file.fd = openat(folder.fd, name, CreateFlags, 0666);
    if (file.fd < 0) {
        file.errorNumber = errno;
        return Creation::Failed;
    }
    file.created = true;
    return Creation::Created;
}

int truncateHostFile(HostFile& file)
{
    struct stat info;
    // Only a file with contents is cut: on ext4 a truncation also makes the close start writing
    // the file out.
    if (fstat(file.fd, &info) == 0 && info.st_size == 0)
        return 0;
    return ftruncate(file.fd, 0) == 0 ? 0 : errno;
}

std::FILE* streamOfHostFile(HostFile& file) { return fdopen(file.fd, "wb"); }

namespace {

constexpr long long SmallCopy = 64 * 1024;
#ifdef __linux__
constexpr long long MaxKernelCopy = 1LL << 30;
#endif

bool inWindow(const HostCopier& copier, long long offset, long long bytes)
{
    return copier.windowStart >= 0 && offset >= copier.windowStart &&
           offset + bytes <= copier.windowStart + copier.windowBytes;
}

// Small files are written from a window of the image that one read brings in, one write each.
// A window that cannot be read whole is not used.
bool copyThroughWindow(HostCopier& copier, int in, long long offset, long long bytes, HostFile& file,
                       CopyResult& result)
{
    if (!inWindow(copier, offset, bytes)) {
        const ssize_t got = pread(in, copier.buffer, sizeof copier.buffer, off_t(offset));
        copier.windowStart = got > 0 ? offset : -1;
        copier.windowBytes = got > 0 ? got : 0;
        if (!inWindow(copier, offset, bytes))
            return false;
    }
    const int error = writeAll(file.fd, copier.buffer + (offset - copier.windowStart), std::size_t(bytes));
    if (error != 0) {
        result.failedSide = CopySide::Write;
        result.errorNumber = error;
        return true;
    }
    result.copied = bytes;
    return true;
}

} // namespace

CopyResult copyFromFile(HostCopier& copier, int in, long long offset, long long bytes, HostFile& file)
{
    CopyResult result{0, CopySide::None, 0};
    if (bytes <= SmallCopy && copyThroughWindow(copier, in, offset, bytes, file, result))
        return result;
    // The buffer is used for this copy now, so it holds no window after it.
    copier.windowStart = -1;
    while (result.copied < bytes) {
        const long long wanted = bytes - result.copied;
#ifdef __linux__
        // Until the kernel says it cannot copy between these two files.
        if (copier.kernelCopies) {
            off_t from = off_t(offset + result.copied);
            const ssize_t copied = copy_file_range(in, &from, file.fd, nullptr,
                                                   std::size_t(wanted < MaxKernelCopy ? wanted : MaxKernelCopy), 0);
            if (copied > 0) {
                result.copied += copied;
                continue;
            }
            if (copied < 0 && errno == EINTR)
                continue;
            if (copied < 0 &&
                (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF)) {
                copier.kernelCopies = false;
                continue;
            }
            // The end of the image, or a failure on one side: the plain copy below says which.
        }
#endif
        constexpr long long BufferBytes = sizeof copier.buffer;
        const std::size_t piece = std::size_t(wanted < BufferBytes ? wanted : BufferBytes);
        const ssize_t got = pread(in, copier.buffer, piece, off_t(offset + result.copied));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            result.failedSide = CopySide::Read;
            result.errorNumber = got < 0 ? errno : 0;
            return result;
        }
        const int error = writeAll(file.fd, copier.buffer, std::size_t(got));
        if (error != 0) {
            result.failedSide = CopySide::Write;
            result.errorNumber = error;
            return result;
        }
        result.copied += got;
    }
    return result;
}

int writeHostFile(HostFile& file, const void* bytes, std::size_t count) { return writeAll(file.fd, bytes, count); }

int extendHostFile(HostFile& file, long long size) { return ftruncate(file.fd, off_t(size)) == 0 ? 0 : errno; }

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

int removeHostFile(const HostFolder& folder, const char* name)
{
    return unlinkat(folder.fd, name, 0) == 0 ? 0 : errno;
}

int sizeOfHostFile(const char* path, std::uint64_t& size)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    size = std::uint64_t(info.st_size);
    return 0;
}

bool somethingAt(const char* path)
{
    struct stat info;
    return lstat(path, &info) == 0 || errno != ENOENT;
}

bool realPathOf(const char* path, char* real, std::size_t size)
{
    struct stat info;
    if (lstat(path, &info) != 0 || !S_ISLNK(info.st_mode))
        return false;
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr)
        return false;
    const bool fits = std::strlen(resolved) < size;
    if (fits)
        std::memcpy(real, resolved, std::strlen(resolved) + 1);
    std::free(resolved);
    return fits;
}

bool localDateOf(std::time_t when, int& year, int& month, int& day)
{
    // The zone is read once; localtime_r then converts without looking at it again.
    static const bool zoneRead = (tzset(), true);
    (void)zoneRead;
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return false;
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    return true;
}

std::time_t localNoon(int year, int month, int day)
{
    // Without TZ, the C library looks at /etc/localtime again on every mktime to see whether
    // it changed; naming that same zone in TZ lets it read the file once. Files often share
    // dates too, so the last answer is kept: a cache of a pure function, not state of a run.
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

HostFile standardOutputFile() { return HostFile{STDOUT_FILENO, NameHolds::Nothing, false, 0}; }

int writeStandardOutput(const void* bytes, std::size_t count) { return writeAll(STDOUT_FILENO, bytes, count); }

int readHostFile(const char* path, std::vector<std::uint8_t>& bytes, std::uint64_t most, std::time_t& modified)
{
    bytes.clear();
    // O_NONBLOCK keeps the open of a FIFO from waiting; a regular file's reads do not heed it.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    struct stat info;
    int error = fstat(fd, &info) != 0 ? errno : !S_ISREG(info.st_mode) ? EINVAL : 0;
    if (error == 0 && std::uint64_t(info.st_size) > most)
        error = EFBIG;
    if (error == 0) {
        modified = info.st_mtime;
        // One read of a byte more than its size: when it gives the size, that is the end. A
        // read that comes short, or a file that grew, is read on until a read gives nothing.
        const std::size_t size = std::size_t(info.st_size);
        bytes.resize(size + 1);
        std::size_t held = 0;
        for (bool first = true;; first = false) {
            const ssize_t got = read(fd, bytes.data() + held, bytes.size() - held);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = errno;
                break;
            }
            if (got == 0)
                break;
            held += std::size_t(got);
            if (first && held == size)
                break;
            if (held < bytes.size())
                continue;
            if (held > most) {
                error = EFBIG;
                break;
            }
            bytes.resize(bytes.size() * 2 > most + 1 ? std::size_t(most + 1) : bytes.size() * 2);
        }
        bytes.resize(held);
    }
    close(fd);
    return error;
}

int readStandardInput(std::vector<std::uint8_t>& bytes, std::uint64_t most)
{
    bytes.clear();
    return readAll(STDIN_FILENO, bytes, most);
}

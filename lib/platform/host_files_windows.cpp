// SPDX-License-Identifier: MIT
// host_files_windows.cpp - the host's file system on Windows: the image opened only when it is
// a file on a disk, CreateFileW with CREATE_NEW and
// FILE_FLAG_OPEN_REPARSE_POINT, the volume serial number and file index for identities,
// positioned ReadFile, SetFileTime on the open handle, and the time zone's rules for each
// year for local noon.
#include "host_files.h"
#include "windows_files.h"

#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Paths are UTF-8 in the tool and UTF-16 for Windows; the longest path Windows takes fits.
wchar_t widePath[WidePathChars];

// The folder's path and the name joined, in UTF-16; false when they do not fit or are not UTF-8.
bool widen(const char* folder, const char* name)
{
    char joined[WidePathChars];
    const std::size_t folderLength = std::strlen(folder);
    const std::size_t nameLength = name != nullptr ? std::strlen(name) : 0;
    // The 2 leaves room for the separator and the terminating zero. The limit is in UTF-8 bytes,
    // and UTF-16 never needs more units than UTF-8 has bytes, so a path that fits in joined also
    // fits in widePath.
    if (folderLength + nameLength + 2 > sizeof joined)
        return false;
    std::memcpy(joined, folder, folderLength);
    std::size_t end = folderLength;
    if (name != nullptr) {
        joined[end++] = '\\';
        std::memcpy(joined + end, name, nameLength);
        end += nameLength;
    }
    joined[end] = '\0';
    // The result stays in the shared widePath, which the next call overwrites, so a caller must be
    // done with one path before it widens another. Malformed UTF-8 makes the conversion return 0
    // instead of putting in replacement characters, which could name a different file.
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, joined, -1, widePath, WidePathChars) > 0;
}

// Takes the result of CreateFileW as it is: an invalid handle gives an identity with known false,
// which isSameFile matches with nothing. The handle stays open and remains the caller's.
FileIdentity identityOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return FileIdentity{false, 0, 0};
    // The two halves of the index become one number: high 1 and low 2 give 4294967298. The cast
    // comes before the shift, since shifting a 32-bit DWORD by 32 is undefined.
    return FileIdentity{true, info.dwVolumeSerialNumber,
                        static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// CREATE_NEW makes the test for an existing name and the creation one step, so no file can slip in
// between and be overwritten. While the handle is open others may read the file, but not write or
// delete it.
HANDLE createNew(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Repeats _write until all bytes are taken, since one call may write fewer than asked. Returns 0
// or an errno value; after a failure part of the data may already be in the file.
int writeAll(int fd, const void* bytes, std::size_t count)
{
    const char* from = static_cast<const char*>(bytes);
    while (count > 0) {
        // _write reports its count as an int, so a piece is held to 1 GiB, which an int can hold.
        // A count of 2.5 GiB goes out in at least three pieces: 1, 1 and 0.5.
        const unsigned piece = count > (1u << 30) ? (1u << 30) : unsigned(count);
        const int written = _write(fd, from, piece);
        if (written < 0)
            return errno;
        from += written;
        count -= std::size_t(written);
    }
    return 0;
}

// Reads at a place in a file without moving anything else; the count, or -1 with error set.
long long readAt(int fd, long long offset, void* buffer, std::size_t bytes, int& error)
{
    OVERLAPPED place = placeOf(std::uint64_t(offset));
    DWORD got = 0;
    // A request above 1 GiB is cut short, so callers must go by the returned count and not by what
    // they asked for.
    const DWORD wanted = bytes > (1u << 30) ? (1u << 30) : DWORD(bytes);
    if (!ReadFile(handleOf(fd), buffer, wanted, &got, &place)) {
        const DWORD failure = GetLastError();
        // With an explicit offset, ReadFile reports a start at or past the end as an error. It is
        // turned into a count of 0, the usual sign for the end of a file, and error is left alone.
        if (failure == ERROR_HANDLE_EOF)
            return 0;
        error = errnoOf(failure);
        return -1;
    }
    return got;
}

// The reader that imageOfHostFile hands over, with the HostImage as its context. The end of the
// file comes back as a count of 0 with error 0, so only a non-zero error means that the read
// failed.
rt11vol::Transfer readHostImage(void* context, std::uint64_t offset, void* buffer, std::size_t count)
{
    const HostImage& image = *static_cast<const HostImage*>(context);
    int error = 0;
    const long long got = readAt(image.fd, static_cast<long long>(offset), buffer, count, error);
    return got < 0 ? rt11vol::Transfer{0, error} : rt11vol::Transfer{std::size_t(got), 0};
}

// The order of the tests matters: a junction or a link to a folder carries both the directory and
// the reparse attribute and is told as Folder, so createHostFile never deletes it as a link.
NameHolds holdsOf(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0       ? NameHolds::Folder
           : (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? NameHolds::Link
           : (attributes & FILE_ATTRIBUTE_DEVICE) != 0        ? NameHolds::Other
                                                              : NameHolds::RegularFile;
}

// The identity of the file at the wide path, opened for nothing but that: the name in any
// letter case, or a hard link, is told as the same file.
FileIdentity identityAt(const wchar_t* path, DWORD flags, DWORD* error = nullptr)
{
    // Access 0 asks for the file's details only, and sharing everything lets the open succeed
    // beside other programs' readers and writers. The flags choose what is opened: with
    // FILE_FLAG_OPEN_REPARSE_POINT the link itself, without it the link's target.
    const HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, flags, nullptr);
    // The error is taken before identityOf and CloseHandle run, since either may change what
    // GetLastError returns.
    if (error != nullptr)
        *error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    const FileIdentity identity = identityOf(handle);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return identity;
}


constexpr long long TicksPerSecond = 10000000;
// FILETIME counts 100-nanosecond ticks from 1601; time values count seconds from 1970.
constexpr long long TicksFrom1601To1970 = 116444736000000000LL;

} // namespace

// Takes over the handle in every case: on success _close on the descriptor closes the handle as
// well, and on failure it is closed here. Callers must not close the handle themselves after this
// call.
int descriptorOf(HANDLE handle, int flags)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0)
        CloseHandle(handle);
    return fd;
}

// Gives Windows errors the errno values that the callers report. Several codes share one value,
// such as a sharing violation and a denied access, both EACCES; a code not listed becomes EIO.
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

// Converts into the caller's own buffer, so widePath keeps its contents unless it is the buffer
// passed. The length of -1 includes the terminating zero, so even an empty path gives 1 and only a
// failed conversion gives 0.
bool widenPath(const char* path, wchar_t (&wide)[WidePathChars])
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, WidePathChars) > 0;
}

// Appends to what bytes already holds, and that counts towards most. After an error the pieces
// read so far stay in bytes.
int readToEnd(HANDLE handle, std::vector<std::uint8_t>& bytes, std::uint64_t most)
{
    std::uint8_t piece[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, piece, sizeof piece, &got, nullptr))
            return errnoOf(GetLastError());
        if (got == 0)
            return 0;
        // Tested before the piece is added, so bytes never grows past most through this call. A
        // file of exactly most bytes is accepted; one byte more gives EFBIG.
        if (bytes.size() + got > most)
            return EFBIG;
        bytes.insert(bytes.end(), piece, piece + got);
    }
}

// Two unknown identities are not the same file. A false answer therefore does not prove that the
// files differ, and a caller who needs that proof must look at known too, as createHostFile does.
bool isSameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.known && b.known && a.volume == b.volume && a.file == b.file;
}

FileIdentity identityOfPath(const char* path)
{
    if (!widen(path, nullptr))
        return FileIdentity{false, 0, 0};
    // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW refuses to open a folder, so a folder would
    // have no identity. Links are followed here.
    return identityAt(widePath, FILE_FLAG_BACKUP_SEMANTICS);
}

FileIdentity identityOfStandardOutput()
{
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    // Only output redirected to a file on a disk can be the same file as an image. A console, a
    // pipe or a process without standard output gives an unknown identity. The handle is borrowed
    // and so is not closed.
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || GetFileType(handle) != FILE_TYPE_DISK)
        return FileIdentity{false, 0, 0};
    return identityOf(handle);
}

ImageOpening openHostImage(const char* path, HostImage& image, int& error)
{
    image = HostImage{-1, 0, FileIdentity{false, 0, 0}, -1};
    error = 0;
    if (!widen(path, nullptr)) {
        error = ENOENT;
        return ImageOpening::Failed;
    }
    // Sharing reads, writes and deletes lets this open succeed while another program has the image
    // open for writing.
    const HANDLE handle = CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = errnoOf(GetLastError());
        return ImageOpening::Failed;
    }
    // A pipe, a console or a device could make a read wait, or hold no volume.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return ImageOpening::NotAFile;
    }
    // Identity and size are taken from the open handle and not from the path, so they belong to
    // the file that will be read even if the name is given to another file meanwhile.
    image.identity = identityOf(handle);
    LARGE_INTEGER size;
    if (GetFileSizeEx(handle, &size))
        image.size = size.QuadPart;
    // Binary mode keeps the C runtime from changing line ends or stopping at a Ctrl-Z byte in the
    // image. If this fails the handle is already closed, so the return below leaks nothing.
    image.fd = descriptorOf(handle, _O_RDONLY | _O_BINARY);
    if (image.fd < 0) {
        error = EMFILE;
        return ImageOpening::Failed;
    }
    return ImageOpening::Opened;
}

void closeHostImage(HostImage& image)
{
    if (image.fd >= 0)
        _close(image.fd);
    // With the descriptor at -1 a second call does nothing, and cannot close a descriptor that has
    // since been given to another file.
    image.fd = -1;
}

// Asks the system again through the open descriptor, so the answer shows changes made since the
// image was opened. On failure size and modified keep their old values.
int lookAtHostImage(const HostImage& image, long long& size, std::time_t& modified)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handleOf(image.fd), &info))
        return errnoOf(GetLastError());
    size = static_cast<long long>(static_cast<unsigned long long>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    // Ticks become seconds from 1970: 116444736010000000 ticks less the offset leave 10000000,
    // which is second 1. Fractions of a second are dropped.
    const long long ticks = static_cast<long long>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                            info.ftLastWriteTime.dwLowDateTime;
    modified = static_cast<std::time_t>((ticks - TicksFrom1601To1970) / TicksPerSecond);
    return 0;
}

rt11vol::Image imageOfHostFile(HostImage& image)
{
    // The address of image is the reader's context, so the HostImage must stay where it is for as
    // long as the result is used. The size is the one found at opening.
    return rt11vol::imageOfReader(readHostImage, &image, std::uint64_t(image.size), image.fd);
}

std::FILE* streamOfHostImage(HostImage& image)
{
    std::FILE* stream = _fdopen(image.fd, "rb");
    if (stream == nullptr)
        closeHostImage(image);
    // The stream now owns the descriptor and closes it with fclose, so image gives it up and a
    // later closeHostImage does nothing. When no stream could be made the descriptor is closed
    // already, and the caller gets null.
    image.fd = -1;
    return stream;
}

int openHostFolder(const char* path, HostFolder& folder)
{
    folder.path = path;
    folder.fd = -1;
    if (!widen(path, nullptr))
        return ENOENT;
    const DWORD attributes = GetFileAttributesW(widePath);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return errnoOf(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ENOTDIR;
    // No handle is kept on the folder: 0 only marks it as open, against -1 for closed, and is not
    // a descriptor to read or close. Files in it are reached by joining folder.path and the name.
    folder.fd = 0;
    return 0;
}

void closeHostFolder(HostFolder& folder) { folder.fd = -1; }

bool standardOutputIsTerminal() { return _isatty(1) != 0; }

int makeOneHostFolder(const char* path)
{
    if (!widen(path, nullptr))
        return ENOENT;
    if (CreateDirectoryW(widePath, nullptr))
        return 0;
    // Saved at once, because the GetFileAttributesW calls below replace the last error.
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS)
        return EEXIST;
    // Windows says that the path is not found where a part of it is a file; POSIX, as the
    // user should hear it, that the part is not a folder.
    if (error == ERROR_PATH_NOT_FOUND) {
        std::wstring parent = widePath;
        // Cuts one part at a time until something exists. For out\a\b where out is a file, out\a
        // gives no attributes, then out is found not to be a folder: ENOTDIR. Were out a folder
        // without a, the answer would be ENOENT.
        for (std::size_t end = parent.find_last_of(L"\\/"); end != std::wstring::npos && end > 0;
             end = parent.find_last_of(L"\\/")) {
            parent.resize(end);
            const DWORD attributes = GetFileAttributesW(parent.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES)
                return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ENOENT : ENOTDIR;
        }
    }
    return errnoOf(error);
}

// Tries a plain creation first and looks at what holds the name only when that fails. Exists means
// that the thing there was left alone, and file.replaced tells what it is; IsImage means that it
// is the image itself. Only Created gives an open descriptor, which the caller closes.
Creation createHostFile(const HostFolder& folder, const char* name, Replacing replacing, const FileIdentity& image,
                        HostFile& file)
{
    file = HostFile{-1, NameHolds::Nothing, false, 0};
    // A device name would open the device, whatever the folder holds: refused before any open.
    if (hostReservesName(name)) {
        file.errorNumber = EINVAL;
        return Creation::Failed;
    }
    if (!widen(folder.path, name)) {
        file.errorNumber = ENAMETOOLONG;
        return Creation::Failed;
    }
    // From here widePath must keep this path: the checks, the deletion and the second creation all
    // use it, so nothing called below may widen another path.
    HANDLE handle = createNew(widePath);
    bool created = handle != INVALID_HANDLE_VALUE;
    if (!created) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            file.errorNumber = errnoOf(error);
            return Creation::Failed;
        }
        // What is there decides: a reparse point (a link or junction) is never followed, a
        // folder never replaced.
        const DWORD attributes = GetFileAttributesW(widePath);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            file.errorNumber = errnoOf(GetLastError());
            file.replaced = NameHolds::Unknown;
            return Creation::Exists;
        }
        // The image is looked for in two ways: a regular file may be the image under another
        // spelling or a hard link, and a link may lead to it. Both are checked before the
        // replacing rule, so the image is reported as such even when nothing may be replaced.
        file.replaced = holdsOf(attributes);
        if (file.replaced == NameHolds::RegularFile && isSameFile(identityAt(widePath, FILE_FLAG_OPEN_REPARSE_POINT), image))
            return Creation::IsImage;
        if (file.replaced == NameHolds::Link) {
            DWORD targetError = 0;
            if (isSameFile(identityAt(widePath, 0, &targetError), image))
                return Creation::IsImage;
            // A link whose target is there but cannot be opened might lead to the image.
            if (targetError != 0 && targetError != ERROR_FILE_NOT_FOUND && targetError != ERROR_PATH_NOT_FOUND)
                file.errorNumber = errnoOf(targetError);
        }
        // With an unknown image identity the comparisons above prove nothing, so nothing is
        // replaced.
        if (!image.known || replacing == Replacing::Never || file.errorNumber != 0)
            return Creation::Exists;
        if (replacing == Replacing::InPlace) {
            if (file.replaced != NameHolds::RegularFile)
                return Creation::Exists;
            // OPEN_EXISTING keeps the old contents; they go only when truncateHostFile is called.
            // If the file has vanished since the look above, this fails rather than creating a new
            // one.
            handle = CreateFileW(widePath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                file.errorNumber = errnoOf(GetLastError());
                return Creation::Failed;
            }
            // The name may have passed to another file since the first check, so the identity is
            // compared again on the handle that will be written.
            const bool isImage = isSameFile(identityOf(handle), image);
            if (GetFileType(handle) != FILE_TYPE_DISK || isImage) {
                CloseHandle(handle);
                return isImage ? Creation::IsImage : Creation::Exists;
            }
        } else {
            if (file.replaced != NameHolds::RegularFile && file.replaced != NameHolds::Link)
                return Creation::Exists;
            // For a link this removes the link and leaves its target as it was.
            if (!DeleteFileW(widePath)) {
                file.errorNumber = errnoOf(GetLastError());
                return Creation::Failed;
            }
            // CREATE_NEW again: if another program takes the name right after the deletion, this
            // fails instead of writing over its file.
            handle = createNew(widePath);
            if (handle == INVALID_HANDLE_VALUE) {
                file.errorNumber = errnoOf(GetLastError());
                return Creation::Failed;
            }
            created = true;
        }
    }
    file.created = created;
    file.fd = descriptorOf(handle, _O_WRONLY | _O_BINARY);
    if (file.fd < 0) {
        // Only a file made by this call is removed again; one opened in place was there before and
        // stays. The deletion comes after descriptorOf has closed the handle, which was not shared
        // for deleting.
        if (created)
            DeleteFileW(widePath);
        file.errorNumber = EMFILE;
        return Creation::Failed;
    }
    return Creation::Created;
}

int truncateHostFile(HostFile& file)
{
    LARGE_INTEGER start;
    start.QuadPart = 0;
    const HANDLE handle = handleOf(file.fd);
    // SetEndOfFile cuts the file at the current position, so the position goes to 0 first. Later
    // writes then begin at the start of the file.
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
        return errnoOf(GetLastError());
    return 0;
}

// The stream shares the descriptor and closes it with fclose, while file.fd keeps its number. If
// no stream can be made the descriptor stays open and still belongs to file.
std::FILE* streamOfHostFile(HostFile& file) { return _fdopen(file.fd, "wb"); }

CopyResult copyFromFile(HostCopier& copier, int in, long long offset, long long bytes, HostFile& file)
{
    CopyResult result{0, CopySide::None, 0};
    // The copy overwrites the copier's buffer, so the window start is reset before the first read.
    copier.windowStart = -1;
    while (result.copied < bytes) {
        const long long wanted = bytes - result.copied;
        constexpr long long BufferBytes = sizeof copier.buffer;
        int error = 0;
        const long long got =
            readAt(in, offset + result.copied, copier.buffer, std::size_t(wanted < BufferBytes ? wanted : BufferBytes), error);
        // A count of 0 means that the input ended before all the bytes came. It is told as a
        // failure on the read side with error number 0, which sets it apart from a read error.
        if (got <= 0) {
            result.failedSide = CopySide::Read;
            result.errorNumber = got < 0 ? error : 0;
            return result;
        }
        error = writeAll(file.fd, copier.buffer, std::size_t(got));
        if (error != 0) {
            result.failedSide = CopySide::Write;
            result.errorNumber = error;
            return result;
        }
        // Counted only after the whole piece is written, so after a failed write copied leaves out
        // that piece, though part of it may be in the file.
        result.copied += got;
    }
    return result;
}

int writeHostFile(HostFile& file, const void* bytes, std::size_t count) { return writeAll(file.fd, bytes, count); }

int extendHostFile(HostFile& file, long long size)
{
    const HANDLE handle = handleOf(file.fd);
    LARGE_INTEGER end;
    end.QuadPart = size;
    // Sets the length to exactly size, so a smaller size than the present one would shorten the
    // file. The position is left at the new end, where a following write would go.
    if (!SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
        return errnoOf(GetLastError());
    return 0;
}

int setHostFileTime(HostFile& file, std::time_t when)
{
    // The reverse of the sum in lookAtHostImage: second 1 becomes 116444736010000000 ticks, split
    // below into two 32-bit halves. Access and write time are both set; the null leaves the
    // creation time as it is.
    const long long ticks = static_cast<long long>(when) * TicksPerSecond + TicksFrom1601To1970;
    FILETIME time;
    time.dwLowDateTime = DWORD(ticks & 0xFFFFFFFF);
    time.dwHighDateTime = DWORD(ticks >> 32);
    return SetFileTime(handleOf(file.fd), nullptr, &time, &time) ? 0 : errnoOf(GetLastError());
}

int closeHostFile(HostFile& file)
{
    const int result = _close(file.fd);
    // Cleared even when _close fails, so the same number is not closed twice.
    file.fd = -1;
    return result == 0 ? 0 : errno;
}

int removeHostFile(const HostFolder& folder, const char* name)
{
    if (!widen(folder.path, name))
        return ENAMETOOLONG;
    return DeleteFileW(widePath) ? 0 : errnoOf(GetLastError());
}

int sizeOfHostFile(const char* path, std::uint64_t& size)
{
    wchar_t wide[WidePathChars];
    if (!widenPath(path, wide))
        return ENOENT;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide, GetFileExInfoStandard, &data))
        return errnoOf(GetLastError());
    // A folder or a device gives EINVAL and leaves size unset. The file is not opened for this, so
    // one that another program holds locked can still be measured.
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return EINVAL;
    size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return 0;
}

bool somethingAt(const char* path)
{
    wchar_t wide[WidePathChars];
    if (!widenPath(path, wide))
        return false;
    // Only a plain file-not-found answer counts as nothing there. A name that cannot be looked at,
    // for example for lack of access, is taken as in use.
    return GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND;
}

bool regularFileAt(const char* path)
{
    wchar_t wide[WidePathChars];
    if (!widenPath(path, wide))
        return false;
    const DWORD attributes = GetFileAttributesW(wide);
    // The name itself must be a plain file: a link is refused even when its target is one.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Windows images are named as given: a link's target is not looked for.
bool realPathOf(const char*, char*, std::size_t) { return false; }

bool localDateOf(std::time_t when, int& year, int& month, int& day)
{
    std::tm local{};
    if (localtime_s(&local, &when) != 0)
        return false;
    // The C library counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    return true;
}

std::time_t localNoon(int year, int month, int day)
{
    // TZ, where it is set, is the zone the C runtime goes by, as it does elsewhere. Otherwise the
    // zone of the system, with its own history of summer time: the C runtime's mktime would
    // apply today's rule to every year.
    if (std::getenv("TZ") != nullptr) {
        std::tm calendar{};
        calendar.tm_year = year - 1900;
        calendar.tm_mon = month - 1;
        calendar.tm_mday = day;
        calendar.tm_hour = 12;
        // A negative value lets mktime find out whether summer time holds on that day; 0 would
        // force standard time and move noon by an hour in summer.
        calendar.tm_isdst = -1;
        return std::mktime(&calendar);
    }
    SYSTEMTIME local{};
    local.wYear = WORD(year);
    local.wMonth = WORD(month);
    local.wDay = WORD(day);
    local.wHour = 12;
    // The zone's rules for that year, as the system keeps them: its history of summer time.
    TIME_ZONE_INFORMATION zone;
    SYSTEMTIME universal;
    FILETIME time;
    // The steps depend on each other: the year's rules turn local noon into universal time, and
    // that into ticks. If one fails the result is -1, the same value that mktime gives for a
    // failure.
    if (!GetTimeZoneInformationForYear(USHORT(year), nullptr, &zone) ||
        !TzSpecificLocalTimeToSystemTime(&zone, &local, &universal) || !SystemTimeToFileTime(&universal, &time))
        return static_cast<std::time_t>(-1);
    const long long ticks = static_cast<long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    return static_cast<std::time_t>((ticks - TicksFrom1601To1970) / TicksPerSecond);
}

HostFile standardOutputFile()
{
    // Binary mode is set before any byte goes out, since text mode would write each line feed as
    // two bytes.
    useBinaryStandardOutput();
    return HostFile{1, NameHolds::Nothing, false, 0};
}

int writeStandardOutput(const void* bytes, std::size_t count) { return writeAll(1, bytes, count); }

int readHostFile(const char* path, std::vector<std::uint8_t>& bytes, std::uint64_t most, std::time_t& modified)
{
    bytes.clear();
    // Uses the shared widePath, so a path widened earlier is lost after this call.
    if (!widenPath(path, widePath))
        return ENOENT;
    const HANDLE handle = CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return errnoOf(GetLastError());
    // From here each step runs only while error is 0, so every way out passes the one CloseHandle
    // below.
    int error = GetFileType(handle) != FILE_TYPE_DISK ? EINVAL : 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (error == 0 && !GetFileInformationByHandle(handle, &info))
        error = errnoOf(GetLastError());
    if (error == 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        error = EINVAL;
    if (error == 0) {
        // FILETIME counts 100-nanosecond ticks from 1601.
        const unsigned long long ticks =
            static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime;
        // 11644473600 is the same span from 1601 to 1970, in seconds. It is subtracted after the
        // change to a signed type, so a time before 1970 comes out negative instead of wrapping
        // round.
        modified = std::time_t(ticks / 10000000ULL) - std::time_t(11644473600LL);
    }
    if (error == 0)
        error = readToEnd(handle, bytes, most);
    CloseHandle(handle);
    return error;
}

int readStandardInput(std::vector<std::uint8_t>& bytes, std::uint64_t most)
{
    bytes.clear();
    // In text mode the C runtime would drop carriage returns before line feeds and take a Ctrl-Z
    // byte as the end. The mode stays binary after the call.
    _setmode(_fileno(stdin), _O_BINARY);
    std::uint8_t piece[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(piece, 1, sizeof piece, stdin);
        if (got == 0)
            return std::ferror(stdin) ? EIO : 0;
        if (bytes.size() + got > most)
            return EFBIG;
        bytes.insert(bytes.end(), piece, piece + got);
    }
}

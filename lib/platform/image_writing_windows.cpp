// SPDX-License-Identifier: MIT
// image_writing_windows.cpp - changing an image on Windows: OPEN_EXISTING for reading and
// writing, positioned WriteFile, LockFileEx over the whole file, FlushFileBuffers; Windows
// has no flush of a folder, and writes a file's name with its data.
#include "image_writing.h"
#include "windows_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One buffer shared by the functions below that open or look up a single path. Each widens its
// path into it again just before use, so nothing may rely on its contents after another of these
// calls, and two such calls must not overlap. The whole-file functions, which need two paths at
// once, have buffers of their own.
wchar_t widePath[WidePathChars];

// Writes at the offset carried in the OVERLAPPED, so the result does not depend on where the file
// pointer stands. A short count is a success that the caller has to carry on from.
rt11vol::Transfer writeAt(void* context, std::uint64_t offset, const void* buffer, std::size_t count)
{
    const HostImage& image = *static_cast<const HostImage*>(context);
    OVERLAPPED place = placeOf(offset);
    DWORD put = 0;
    // WriteFile takes a 32-bit count, so one call is held to 1 GiB: of 5 GiB asked for, 1073741824
    // bytes are tried and the returned count tells the caller where to go on.
    const DWORD wanted = count > (1u << 30) ? (1u << 30) : DWORD(count);
    if (!WriteFile(handleOf(image.fd), buffer, wanted, &put, &place))
        return rt11vol::Transfer{0, errnoOf(GetLastError())};
    return rt11vol::Transfer{put, 0};
}

int flushAt(void* context) { return syncHostImage(*static_cast<HostImage*>(context)); }

int sizeAt(void* context, std::uint64_t& size)
{
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(handleOf(static_cast<HostImage*>(context)->fd), &length))
        return errnoOf(GetLastError());
    size = std::uint64_t(length.QuadPart);
    return 0;
}

int resizeAt(void* context, std::uint64_t size)
{
    HostImage& image = *static_cast<HostImage*>(context);
    // _chsize_s returns the error number itself, not -1 with errno set. The recorded size changes
    // only once the file has, so a failure leaves the two in step.
    if (const errno_t error = _chsize_s(image.fd, static_cast<long long>(size)))
        return error;
    image.size = static_cast<long long>(size);
    return 0;
}

// Takes over the handle: it is closed on each failure, and on success belongs to the descriptor in
// image.fd, whose closing closes it too. NotAFile leaves error as the caller set it, which is 0 in
// both callers.
ImageOpening finishOpening(HANDLE handle, HostImage& image, int& error)
{
    // Pipes and consoles can be opened by name as well, but have no positions to read and write
    // at, so they are turned away before anything is asked about size or identity.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return ImageOpening::NotAFile;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return ImageOpening::NotAFile;
    }
    // Volume serial number and file index together tell whether two paths lead to the same file,
    // whatever their spelling.
    image.identity = FileIdentity{true, info.dwVolumeSerialNumber,
                                  static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    // The size comes in two 32-bit halves: high 1 and low 512 make 4294967296 + 512 = 4294967808.
    // Widening before the shift keeps the high half from being lost.
    image.size = static_cast<long long>(static_cast<unsigned long long>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    image.fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (image.fd < 0) {
        CloseHandle(handle);
        error = EMFILE;
        return ImageOpening::Failed;
    }
    return ImageOpening::Opened;
}

} // namespace

ImageOpening openHostImageForWriting(const char* path, HostImage& image, int& error)
{
    image = HostImage{-1, 0, FileIdentity{false, 0, 0}, -1};
    error = 0;
    if (!widenPath(path, widePath)) {
        error = ENOENT;
        return ImageOpening::Failed;
    }
    // Sharing for reading and writing lets other sessions open the image too; keeping them apart
    // is left to lockHostImage, which can wait and answer InUse where a refused open could not.
    const HANDLE handle = CreateFileW(widePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = errnoOf(GetLastError());
        return ImageOpening::Failed;
    }
    return finishOpening(handle, image, error);
}

ImageOpening createHostImage(const char* path, bool replace, HostImage& image, int& error)
{
    image = HostImage{-1, 0, FileIdentity{false, 0, 0}, -1};
    error = 0;
    if (!widenPath(path, widePath)) {
        error = ENOENT;
        return ImageOpening::Failed;
    }
    // CREATE_NEW tests for the name and makes the file in one step, so a file that appears at the
    // last moment is not overwritten.
    HANDLE handle = CreateFileW(widePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && replace) {
        const DWORD attributes = GetFileAttributesW(widePath);
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            return ImageOpening::NotAFile;
        // TRUNCATE_EXISTING cuts the file but does not create one: if it has gone since the
        // attributes were read, this fails. Without replace this block is skipped, and the error
        // of the first open is the one reported below.
        handle = CreateFileW(widePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        error = errnoOf(GetLastError());
        return ImageOpening::Failed;
    }
    return finishOpening(handle, image, error);
}

rt11vol::Image writableImageOfHostFile(HostImage& image)
{
    rt11vol::Image result = imageOfHostFile(image);
    result.writer = writeAt;
    result.flusher = flushAt;
    result.resizer = resizeAt;
    result.sizer = sizeAt;
    return result;
}

rt11vol::ImageIdentity journalIdentityOf(const HostImage& image) { return image.identity; }

// Tries without blocking and sleeps between tries, since LockFileEx itself has no time limit. The
// time is counted in sleeps of 20 ms, not by a clock: a wait of 50 tries at 0, 20, 40 and 60, then
// gives InUse; a wait of 0 tries once. error is set only for Failed.
Locking lockHostImage(HostImage& image, bool exclusive, unsigned waitMilliseconds, int& error)
{
    const DWORD kind = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
    for (unsigned waited = 0;; waited += 20) {
        OVERLAPPED whole{};
        // The range starts at offset 0 and has the greatest length there is, so it also covers
        // bytes added when the image grows. Windows enforces such locks on reads and writes
        // through other handles, not just on those who ask for the lock.
        if (LockFileEx(handleOf(image.fd), kind, 0, MAXDWORD, MAXDWORD, &whole))
            return Locking::Locked;
        const DWORD failure = GetLastError();
        if (failure != ERROR_LOCK_VIOLATION && failure != ERROR_IO_PENDING) {
            error = errnoOf(failure);
            return Locking::Failed;
        }
        if (waited >= waitMilliseconds)
            return Locking::InUse;
        Sleep(20);
    }
}

// FlushFileBuffers needs a handle opened with write access, so this is for images opened for
// writing.
int syncHostImage(HostImage& image) { return FlushFileBuffers(handleOf(image.fd)) ? 0 : errnoOf(GetLastError()); }


namespace {

// The journal keeps its HANDLE as an integer; -1 there is the value of INVALID_HANDLE_VALUE, so it
// can stand for no open journal.
HANDLE journalHandle(const HostJournal& journal) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(journal.handle)); }

int makeJournal(void* context)
{
    HostJournal& journal = *static_cast<HostJournal*>(context);
    if (!widenPath(journal.path, widePath))
        return ENOENT;
    // Share mode 0 keeps everyone else from opening the journal while it is being written. A
    // journal already there makes CREATE_NEW fail, and the handle is then left unset.
    const HANDLE handle = CreateFileW(widePath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return errnoOf(GetLastError());
    journal.handle = static_cast<long long>(reinterpret_cast<intptr_t>(handle));
    return 0;
}

// Writes go on from the file pointer, so successive calls append. After a failure part of the
// bytes may be in the file and the handle stays open; removeJournal closes it and deletes the
// file.
int writeJournal(void* context, const void* bytes, std::size_t count)
{
    const HostJournal& journal = *static_cast<const HostJournal*>(context);
    if (journal.handle == -1)
        return EBADF;
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        DWORD put = 0;
        const std::size_t left = count - done;
        if (!WriteFile(journalHandle(journal), from + done, left > (1u << 30) ? (1u << 30) : DWORD(left), &put, nullptr))
            return errnoOf(GetLastError());
        done += put;
    }
    return 0;
}

void closeJournal(HostJournal& journal)
{
    if (journal.handle != -1)
        CloseHandle(journalHandle(journal));
    journal.handle = -1;
}

// Windows writes a file's name with its data: flushing the file is flushing its folder.
int flushJournal(void* context)
{
    HostJournal& journal = *static_cast<HostJournal*>(context);
    if (journal.handle == -1)
        return EBADF;
    // The error is read before the handle is closed, as CloseHandle may change it. The journal is
    // closed whether or not the flush worked, so a later writeJournal gets EBADF.
    const int error = FlushFileBuffers(journalHandle(journal)) ? 0 : errnoOf(GetLastError());
    closeJournal(journal);
    return error;
}

// Windows keeps who may write a file in its ACL; what is checked here is that the journal is a
// file, and no link, folder or device.
int readJournal(void* context, std::vector<std::uint8_t>& bytes, std::uint64_t most, bool& exists)
{
    const HostJournal& journal = *static_cast<const HostJournal*>(context);
    bytes.clear();
    exists = false;
    if (!widenPath(journal.path, widePath))
        return ENOENT;
    // Opening the reparse point itself lets the attribute check below see a link; otherwise it
    // would see the link's target.
    const HANDLE handle = CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        // No journal is the ordinary case: 0 with exists false. Any other failure to open sets
        // exists, so that a journal which cannot be read is not taken for none.
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND)
            return 0;
        exists = true;
        return errnoOf(failure);
    }
    exists = true;
    BY_HANDLE_FILE_INFORMATION info;
    int error = GetFileType(handle) != FILE_TYPE_DISK ? rt11vol::JournalNotAFile : 0;
    if (error == 0 && !GetFileInformationByHandle(handle, &info))
        error = errnoOf(GetLastError());
    if (error == 0 && (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        error = rt11vol::JournalNotAFile;
    // A journal of exactly most bytes is accepted. The same limit goes to the read, whose EFBIG
    // becomes the same answer.
    if (error == 0 && (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) > most)
        error = rt11vol::JournalTooLarge;
    if (error == 0)
        error = readToEnd(handle, bytes, most);
    if (error == EFBIG)
        error = rt11vol::JournalTooLarge;
    CloseHandle(handle);
    return error;
}

int removeJournal(void* context)
{
    HostJournal& journal = *static_cast<HostJournal*>(context);
    // The journal was opened without sharing, so deleting it while this handle is open would fail.
    closeJournal(journal);
    if (!widenPath(journal.path, widePath))
        return ENOENT;
    return DeleteFileW(widePath) ? 0 : errnoOf(GetLastError());
}

} // namespace

// The store points to the journal given here, which must stay in place for as long as the store is
// used.
rt11vol::JournalStore journalStoreOfHostImage(const char* imagePath, const HostImage& image, HostJournal& journal)
{
    journalPathOf(imagePath, journal.path, sizeof journal.path);
    journal.handle = -1;
    journal.imageOwner = image.owner;
    return rt11vol::JournalStore{&journal, makeJournal, writeJournal, flushJournal, readJournal, removeJournal};
}

// The path is kept as a pointer, so its text must last until the file is finished or abandoned. On
// failure the descriptor is -1, which abandonWholeFile takes as nothing to do.
int beginWholeFile(const char* path, bool replace, WholeFile& whole)
{
    static wchar_t target[WidePathChars];
    static wchar_t temporary[WidePathChars];
    whole.file = HostFile{-1, NameHolds::Nothing, true, 0};
    whole.path = path;
    whole.replace = replace;
    if (!widenPath(path, target))
        return ENOENT;
    const DWORD attributes = GetFileAttributesW(target);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (!replace || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0))
        return EEXIST;
    char name[64];
    // The process id keeps two processes apart: process 4242 uses the suffix .rt11vol-4242. Within
    // one process a second file begun for the same path gets the same name, and CREATE_NEW refuses
    // it.
    std::snprintf(name, sizeof name, ".rt11vol-%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    whole.temporary = temporaryPathBeside(path, name);
    if (!widenPath(whole.temporary.c_str(), temporary))
        return ENOENT;
    const HANDLE handle = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return errnoOf(GetLastError());
    whole.file.fd = descriptorOf(handle, _O_WRONLY | _O_BINARY);
    if (whole.file.fd < 0) {
        DeleteFileW(temporary);
        return EMFILE;
    }
    return 0;
}

int finishWholeFile(WholeFile& whole)
{
    static wchar_t target[WidePathChars];
    static wchar_t temporary[WidePathChars];
    // Flushed before the move, so that the path does not come to name data still unwritten; closed
    // before it too, since a file opened without sharing cannot be renamed.
    int error = FlushFileBuffers(handleOf(whole.file.fd)) ? 0 : errnoOf(GetLastError());
    _close(whole.file.fd);
    whole.file.fd = -1;
    if (!widenPath(whole.path, target) || !widenPath(whole.temporary.c_str(), temporary))
        return ENOENT;
    if (error == 0 &&
        !MoveFileExW(temporary, target, (whole.replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH))
        error = errnoOf(GetLastError());
    if (error != 0)
        DeleteFileW(temporary);
    return error;
}

int addToLostNote(const char* path, const char* line)
{
    if (!widenPath(path, widePath))
        return ENOENT;
    const DWORD attributes = GetFileAttributesW(widePath);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return EEXIST;
    // With append access alone, each write lands at the end of the file, so earlier lines are
    // kept.
    const HANDLE handle = CreateFileW(widePath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return errnoOf(GetLastError());
    int error = 0;
    const DWORD count = DWORD(std::strlen(line));
    DWORD written = 0;
    if (!WriteFile(handle, line, count, &written, nullptr) || written != count)
        error = errnoOf(GetLastError());
    if (error == 0 && !FlushFileBuffers(handle))
        error = errnoOf(GetLastError());
    CloseHandle(handle);
    return error;
}

bool lostNoteAt(const char* path)
{
    if (!widenPath(path, widePath))
        return false;
    // These are the attributes of the name itself, so a link shows as a reparse point and does not
    // count as a note. A failed lookup also gives false.
    const DWORD attributes = GetFileAttributesW(widePath);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

void abandonWholeFile(WholeFile& whole)
{
    static wchar_t temporary[WidePathChars];
    // After finishWholeFile the descriptor is -1, so a late call here does nothing.
    if (whole.file.fd < 0)
        return;
    _close(whole.file.fd);
    whole.file.fd = -1;
    if (widenPath(whole.temporary.c_str(), temporary))
        DeleteFileW(temporary);
}

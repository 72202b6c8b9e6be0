// SPDX-License-Identifier: MIT
// temporary_file_windows.cpp - the temporary file on Windows: GetTempPathW's folder, a file
// made with CREATE_NEW and FILE_FLAG_DELETE_ON_CLOSE, positioned ReadFile and WriteFile.
#include "temporary_file.h"
#include "windows_files.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// The handle is kept as a number, so that the shared header needs no windows.h; the way through
// intptr_t, as wide as a pointer, loses nothing.
HANDLE handleOfFile(const TemporaryFile& file)
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file.handle));
}

} // namespace

int openTemporaryFile(TemporaryFile& file)
{
    file.handle = -1;
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0)
        return errnoOf(GetLastError());
    // GetTempFileNameW makes the file to claim its name; it is then opened anew to go on close.
    if (GetTempFileNameW(folder, L"rtv", 0, path) == 0)
        return errnoOf(GetLastError());
    // The file exists by now, so CREATE_ALWAYS opens and empties it where CREATE_NEW would fail.
    // Share mode 0 keeps other opens out while this handle lives.
    const HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The error is taken first, as DeleteFileW may replace it; without the delete, the file
        // made to claim the name would stay behind.
        const int error = errnoOf(GetLastError());
        DeleteFileW(path);
        return error;
    }
    file.handle = static_cast<long long>(reinterpret_cast<std::intptr_t>(handle));
    return 0;
}

int writeTemporaryFile(TemporaryFile& file, std::uint64_t offset, const void* bytes, std::size_t count)
{
    const char* from = static_cast<const char*>(bytes);
    while (count > 0) {
        // WriteFile counts in 32 bits, so a larger count goes in pieces of at most 1 GiB: 2.5 GiB
        // as 1, 1 and 0.5.
        const DWORD piece = count > 0x40000000 ? 0x40000000 : DWORD(count);
        // Made anew for each piece, as the offset moves on. The handle was opened without
        // FILE_FLAG_OVERLAPPED, so the call still waits until it is done.
        OVERLAPPED place = placeOf(offset);
        DWORD put = 0;
        if (!WriteFile(handleOfFile(file), from, piece, &put, &place))
            return errnoOf(GetLastError());
        if (put == 0)
            return ENOSPC;
        from += put;
        offset += put;
        count -= put;
    }
    return 0;
}

int readTemporaryFile(const TemporaryFile& file, std::uint64_t offset, void* buffer, std::size_t count)
{
    char* to = static_cast<char*>(buffer);
    while (count > 0) {
        const DWORD piece = count > 0x40000000 ? 0x40000000 : DWORD(count);
        OVERLAPPED place = placeOf(offset);
        DWORD got = 0;
        if (!ReadFile(handleOfFile(file), to, piece, &got, &place)) {
            const DWORD error = GetLastError();
            // A positioned read that starts at or past the end fails with this error; counted as
            // nothing read, it takes the path that fills with zeros.
            if (error != ERROR_HANDLE_EOF)
                return errnoOf(error);
            got = 0;
        }
        if (got == 0) {
            std::memset(to, 0, count);
            return 0;
        }
        to += got;
        offset += got;
        count -= got;
    }
    return 0;
}

int resizeTemporaryFile(TemporaryFile& file, std::uint64_t size)
{
    // Sets the end by number, with no file pointer to move first.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(handleOfFile(file), FileEndOfFileInfo, &end, sizeof end))
        return errnoOf(GetLastError());
    return 0;
}

void closeTemporaryFile(TemporaryFile& file)
{
    // Closing the only handle is also what deletes the file.
    if (file.handle >= 0)
        CloseHandle(handleOfFile(file));
    file.handle = -1;
}

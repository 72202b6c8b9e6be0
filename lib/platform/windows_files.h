// SPDX-License-Identifier: MIT
// windows_files.h - what the Windows bodies of the host layer share: paths in UTF-16, the errno
// that a Windows error is told as, the handle behind a descriptor and a descriptor for a handle,
// the place of a positioned transfer, and a read to the end of a file.
#ifndef RT11VOL_PLATFORM_WINDOWS_FILES_H
#define RT11VOL_PLATFORM_WINDOWS_FILES_H

#include "host_files.h"

#include <io.h>
#include <windows.h>

#include <cstdint>
#include <vector>

// The longest path Windows takes, in UTF-16 characters.
constexpr int WidePathChars = 32768;

// The UTF-8 path in UTF-16; false when it is not UTF-8 or does not fit.
bool widenPath(const char* path, wchar_t (&wide)[WidePathChars]);

// The errno that the tool's messages name for a Windows error.
int errnoOf(DWORD error);

inline HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }
// A CRT descriptor for the handle; -1, the handle closed, when there is none to be had.
int descriptorOf(HANDLE handle, int flags);

// Where a positioned ReadFile or WriteFile goes.
inline OVERLAPPED placeOf(std::uint64_t offset)
{
    OVERLAPPED place{};
    place.Offset = DWORD(offset & 0xFFFFFFFF);
    place.OffsetHigh = DWORD(offset >> 32);
    return place;
}

// Reads to the end of the file, at most most bytes; 0, EFBIG or an errno.
int readToEnd(HANDLE handle, std::vector<std::uint8_t>& bytes, std::uint64_t most);

#endif

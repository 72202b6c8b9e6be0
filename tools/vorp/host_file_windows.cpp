// SPDX-License-Identifier: MIT
// host_file_windows.cpp - vorp's host files on Windows: CREATE_NEW for new files, never a device
// name, never through a reparse point, and the volume serial number and file index for the
// image's identity, since the C runtime's stat gives every file the same one.
#include "host_file.h"

#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

struct Identity {
    bool known;
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

Identity identityOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return Identity{false, 0, 0, 0};
    return Identity{true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

bool isSameFile(const Identity& a, const Identity& b)
{
    return a.known && b.known && a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

Creation discardHostFile(HANDLE handle, bool created, const char* hostName, Creation result)
{
    CloseHandle(handle);
    if (created)
        DeleteFileA(hostName);
    return result;
}

} // namespace

Creation createHostFile(std::FILE* image, const char* hostName, std::FILE*& host)
{
    // A device name would open the device, whatever the folder holds: refused before any open.
    if (hostReservesName(hostName))
        return Creation::Failed;
    const Identity imageIdentity = identityOf(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(image))));

    bool created = true;
    HANDLE handle = CreateFileA(hostName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Something is there. Only a plain file is replaced: no folder, no reparse point (a link
        // or junction), nothing the image might be when its identity is unknown.
        const DWORD attributes = GetFileAttributesA(hostName);
        if (GetLastError() == ERROR_FILE_NOT_FOUND || attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
            return Creation::Failed;
        handle = CreateFileA(hostName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return Creation::Failed;
        created = false;
        if (isSameFile(imageIdentity, identityOf(handle)))
            return discardHostFile(handle, false, hostName, Creation::IsImage);
        if (!imageIdentity.known)
            return discardHostFile(handle, false, hostName, Creation::Failed);
    }
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return discardHostFile(handle, created, hostName, Creation::Failed);

    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0)
        return discardHostFile(handle, created, hostName, Creation::Failed);
    host = _fdopen(fd, "wb");
    if (host == nullptr) {
        _close(fd);
        if (created)
            DeleteFileA(hostName);
        return Creation::Failed;
    }
    // The old contents go last, when nothing else can fail.
    if (!created && !SetEndOfFile(handle)) {
        std::fclose(host);
        return Creation::Failed;
    }
    return Creation::Created;
}

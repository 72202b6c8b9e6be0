// SPDX-License-Identifier: MIT
// host_files.cpp - what the host's file system does the same on every platform, on top of the
// bodies in host_files_posix.cpp and host_files_windows.cpp.
#include "host_files.h"
#include "image_writing.h"

#include <cstdio>
#include <cstring>

ImageOpening openImageStream(const char* path, std::FILE*& stream, FileIdentity& identity)
{
    stream = nullptr;
    HostImage image;
    int error = 0;
    const ImageOpening opening = openHostImage(path, image, error);
    if (opening != ImageOpening::Opened)
        return opening;
    identity = image.identity;
    stream = streamOfHostImage(image);
    return stream != nullptr ? ImageOpening::Opened : ImageOpening::Failed;
}

int discardHostFile(const HostFolder& folder, const char* name, HostFile& file)
{
    if (file.fd >= 0)
        closeHostFile(file);
    return file.created ? removeHostFile(folder, name) : 0;
}

void journalPathOf(const char* imagePath, char* path, std::size_t size)
{
    std::snprintf(path, size, "%s.rt11vol-journal", imagePath);
}

const char* errorText(int errorNumber) { return std::strerror(errorNumber); }

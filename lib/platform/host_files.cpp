// SPDX-License-Identifier: MIT
// host_files.cpp - what the host's file system does the same on every platform, on top of the
// bodies in host_files_posix.cpp and host_files_windows.cpp.
#include "host_files.h"

#include <cstring>

ImageOpening openImageStream(const char* path, std::FILE*& stream)
{
    stream = nullptr;
    HostImage image;
    int error = 0;
    const ImageOpening opening = openHostImage(path, image, error);
    if (opening != ImageOpening::Opened)
        return opening;
    stream = streamOfHostImage(image);
    return stream != nullptr ? ImageOpening::Opened : ImageOpening::Failed;
}

const char* errorText(int errorNumber) { return std::strerror(errorNumber); }

// SPDX-License-Identifier: MIT
// host_files.cpp - what the host's file system does the same everywhere; host_files_posix.cpp
// and host_files_windows.cpp hold the rest.
#include "host_files.h"

#include <cstring>

void closeImage(ImageFile& image)
{
    if (image.stream != nullptr)
        std::fclose(image.stream);
    image.stream = nullptr;
}

const char* errorText(int errorNumber) { return std::strerror(errorNumber); }

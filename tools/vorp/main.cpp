// SPDX-License-Identifier: MIT
// main.cpp - vorp: lists an RT-11 disk image and extracts every permanent file into the
// current directory, dated with its RT-11 date.
#include "burst.h"
#include "platform.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // The listing is text: on Windows its lines end with CR LF.
    useTextStandardOutput();
    if (argc < 2) {
        std::puts("Bursts files from RT-11 disk images");
        std::puts("Usage: vorp imagefilename [options]");
        return 0;
    }

    // The first argument is the image path even when it reads like an option, and it is used
    // as the command line gave it, whatever its length.
    const char* imagePath = argv[1];
    bool lowerCase = false;
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "-lower") == 0)
            lowerCase = true;

    // A file-size limit then shows as a failed write of that file, and the run goes on.
    ignoreFileSizeSignal();
    return burstImage(imagePath, lowerCase);
}

// SPDX-License-Identifier: MIT
// main.cpp - kelm: lists the first directory segment of an RT-11 disk image.
#include "host_files.h"
#include "listing.h"
#include "platform.h"

#include <cstdio>

using namespace rt11vol;

int main(int argc, char** argv)
{
    // The listing is text: on Windows its lines end with CR LF.
    useTextStandardOutput();
    if (argc != 2) {
        std::puts("Lists directories of RT-11 disk image files");
        std::puts("Usage: kelm imagefilename");
        return 0;
    }

    // The path is used as the command line gave it, whatever its length.
    const char* imagePath = argv[1];
    // The listing would be written into the image itself, as cat refuses to.
    if (isSameFile(identityOfPath(imagePath), identityOfStandardOutput())) {
        std::fprintf(stderr, "kelm: %s: input file is output file\n", imagePath);
        return 1;
    }
    std::printf(titleFormat(ListingStyle::Lister), imagePath);

    std::FILE* image = nullptr;
    FileIdentity identity;
    switch (openImageStream(imagePath, image, identity)) {
    case ImageOpening::Opened:
        break;
    case ImageOpening::Failed:
        std::puts("Couldn't open file.");
        return 0;
    case ImageOpening::NotAFile:
        // A FIFO, a terminal or a socket cannot be positioned, and is never waited for.
        std::puts("Failed on volume info.");
        return 0;
    }

    DirectorySegment segment;
    if (readDirectorySegment(image, segment) != 0) {
        std::puts("Failed on volume info.");
        std::fclose(image);
        return 0;
    }

    listDirectory(segment, ListingStyle::Lister);
    std::fclose(image);
    return 0;
}

// SPDX-License-Identifier: MIT
// burst.cpp - vorp's run on one image: the listing, with every permanent file extracted.
#include "burst.h"

#include "extract.h"
#include "host_files.h"
#include "listing.h"

using namespace rt11vol;

int burstImage(const char* imagePath, bool lowerCase)
{
    // The listing would be written into the image itself, as cat refuses to.
    if (isSameFile(identityOfPath(imagePath), identityOfStandardOutput())) {
        std::fprintf(stderr, "vorp: %s: input file is output file\n", imagePath);
        return 1;
    }
    std::printf(titleFormat(ListingStyle::Burster), imagePath);

    Extraction extraction{nullptr, FileIdentity{false, 0, 0}, HostFolder{".", -1}, lowerCase};
    switch (openImageStream(imagePath, extraction.image, extraction.imageIdentity)) {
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
    alignas(4096) static char imageStreamBuffer[StreamBufferSize];
    std::setvbuf(extraction.image, imageStreamBuffer, _IOFBF, sizeof imageStreamBuffer);

    DirectorySegment segment;
    if (readDirectorySegment(extraction.image, segment) != 0) {
        std::puts("Failed on volume info.");
        std::fclose(extraction.image);
        return 0;
    }

    // Without the folder every file is reported as one that could not be opened.
    openHostFolder(".", extraction.folder);
    listDirectory(segment, ListingStyle::Burster, PermanentFileAction{extractPermanentFile, &extraction});
    closeHostFolder(extraction.folder);
    std::fclose(extraction.image);
    return 0;
}

// SPDX-License-Identifier: MIT
// burst.cpp - vorp's run on one image: the listing, with every permanent file extracted.
#include "burst.h"

#include "extract.h"

#include <rt11vol/rt11vol.h>

using namespace rt11vol;

namespace {

alignas(4096) char imageStreamBuffer[StreamBufferSize];

} // namespace

void burstImage(const char* imagePath, bool lowerCase)
{
    std::printf(titleFormat(ListingStyle::Burster), imagePath);

    std::FILE* image = std::fopen(imagePath, "rb");
    if (image == nullptr) {
        std::puts("Couldn't open file.");
        return;
    }
    std::setvbuf(image, imageStreamBuffer, _IOFBF, sizeof imageStreamBuffer);

    DirectorySegment segment;
    if (readDirectorySegment(image, segment) != 0) {
        std::puts("Failed on volume info.");
        std::fclose(image);
        return;
    }

    Extraction extraction{image, lowerCase};
    listDirectory(segment, ListingStyle::Burster, PermanentFileAction{extractPermanentFile, &extraction});
    std::fclose(image);
}

// main.cpp - vorp: lists an RT-11 disk image and extracts every permanent file into the
// current directory, dated with its RT-11 date.
#include "extract.h"
#include "rt11vol.h"

#include <cstring>

namespace {

alignas(4096) char imageStreamBuffer[StreamBufferSize];

} // namespace

int main(int argc, char** argv)
{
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

    std::printf(titleFormat(ListingStyle::Burster), imagePath);

    std::FILE* image = std::fopen(imagePath, "rb");
    if (image == nullptr) {
        std::puts("Couldn't open file.");
        return 0;
    }
    std::setvbuf(image, imageStreamBuffer, _IOFBF, sizeof imageStreamBuffer);

    DirectorySegment segment;
    if (readDirectorySegment(image, segment) != 0) {
        std::puts("Failed on volume info.");
        std::fclose(image);
        return 0;
    }

    Extraction extraction{image, lowerCase};
    listDirectory(segment, ListingStyle::Burster, PermanentFileAction{extractPermanentFile, &extraction});
    std::fclose(image);
    return 0;
}

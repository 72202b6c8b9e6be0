// main.cpp - permanent_files IMAGE: the permanent files of the image's first directory segment,
// one line each, built on the installed rt11vol library.
#include <rt11vol.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::FILE* image = std::fopen(argv[1], "rb");
    if (image == nullptr)
        return 1;
    DirectorySegment segment;
    const int failed = readDirectorySegment(image, segment);
    std::fclose(image);
    if (failed != 0)
        return 1;

    for (const DirectoryEntry& entry : segment.entries) {
        if (entry.status == EndOfSegment)
            break;
        if (entry.status != Permanent)
            continue;
        char name[NameBufferSize];
        char date[NameBufferSize];
        formatDisplayName(entry.name[0], entry.name[1], entry.type, name);
        formatDateWord(entry.date, date);
        std::printf("%s %u %s\n", name, unsigned(entry.length), date);
    }
    return 0;
}

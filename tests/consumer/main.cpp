// SPDX-License-Identifier: MIT
// main.cpp - permanent_files IMAGE: the permanent files of the image's first directory segment,
// one line each with their start blocks, built on the installed rt11vol library.
#include <rt11vol/rt11vol.h>

#include <cstdio>

// A name of the consumer's own that the library's names must leave alone.
enum QueueState { Empty, Full };

static_assert(RT11VOL_VERSION_MAJOR == 2, "built against the rt11vol 2 headers");

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::FILE* image = std::fopen(argv[1], "rb");
    if (image == nullptr)
        return 1;
    rt11vol::DirectorySegment segment;
    const int failed = rt11vol::readDirectorySegment(image, segment);
    std::fclose(image);
    if (failed != 0)
        return 1;

    QueueState state = Empty;
    rt11vol::forEachEntry(segment, [&state](const rt11vol::DirectoryEntry& entry, int slot,
                                            std::uint16_t startBlock) {
        if (entry.status != rt11vol::Permanent)
            return;
        char name[rt11vol::NameBufferSize];
        char date[rt11vol::NameBufferSize];
        rt11vol::formatDisplayName(entry.name[0], entry.name[1], entry.type, name);
        rt11vol::formatDateWord(entry.date, date);
        std::printf("%d %s %u %u %s\n", slot, name, unsigned(entry.length), unsigned(startBlock), date);
        state = Full;
    });
    return state == Full ? 0 : 1;
}

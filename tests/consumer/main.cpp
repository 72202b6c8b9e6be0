// SPDX-License-Identifier: MIT
// main.cpp - permanent_files IMAGE: the permanent files of the image's whole directory, one line
// each with their slot, name, size, start block and date, built on the installed rt11vol library.
#include <rt11vol/rt11vol.h>

#include <cstdio>

// A name of the consumer's own that the library's names must leave alone.
enum QueueState { Empty, Full };

static_assert(RT11VOL_VERSION_MAJOR == 3, "built against the rt11vol 3 headers");

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr)
        return 1;
    // The directory is as large as a directory can be: kept off the stack.
    static rt11vol::VolumeDirectory directory;
    rt11vol::readVolumeDirectory(rt11vol::imageOfStream(file), directory);
    std::fclose(file);
    if (!directory.summary.firstSegmentRead)
        return 1;

    QueueState state = Empty;
    for (const rt11vol::VolumeEntry& entry : rt11vol::entriesOf(directory)) {
        if (entry.kind != rt11vol::EntryKind::Permanent)
            continue;
        char name[rt11vol::NameBufferSize];
        char date[rt11vol::NameBufferSize];
        rt11vol::formatDisplayName(entry.name[0], entry.name[1], entry.type, name);
        rt11vol::formatDateWord(entry.date, date);
        std::printf("%d %s %u %u %s\n", entry.slot, name, unsigned(entry.length), unsigned(entry.startBlock), date);
        state = Full;
    }
    return state == Full ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// main.cpp - permanent_files IMAGE: the permanent files of the image's whole directory, one line
// each with their slot, name, size, start block and date, built on the installed rt11vol library:
// a session that reads the image in memory.
#include <rt11vol/rt11vol.h>

#include <cstdio>
#include <memory>

// A name of the consumer's own that the library's names must leave alone.
enum QueueState { Empty, Full };

static_assert(RT11VOL_VERSION_MAJOR == 4, "built against the rt11vol 4 headers");

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr)
        return 1;
    rt11vol::MemoryImage image;
    for (int c; (c = std::fgetc(file)) != EOF;)
        image.bytes.push_back(std::uint8_t(c));
    std::fclose(file);
    rt11vol::MemoryJournal journal;
    std::unique_ptr<rt11vol::Volume> volume;
    if (!rt11vol::Volume::open(rt11vol::memoryStores(image, journal), rt11vol::ReadAnyVolume, volume).ok())
        return 1;

    QueueState state = Empty;
    for (const rt11vol::VolumeEntry& entry : volume->entries()) {
        if (entry.kind != rt11vol::EntryKind::Permanent)
            continue;
        char name[rt11vol::NameBufferSize];
        char date[11];
        rt11vol::formatDisplayName(entry.name[0], entry.name[1], entry.type, name);
        rt11vol::formatVolumeDate(entry.date, date);
        std::printf("%d %s %u %u %s\n", entry.slot, name, unsigned(entry.length), unsigned(entry.startBlock), date);
        state = Full;
    }
    return state == Full ? 0 : 1;
}

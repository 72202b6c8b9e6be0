// SPDX-License-Identifier: MIT
// segment_benchmark.cpp - reading and listing a full first directory segment of 72 entries.
#include "image_builder.h"
#include "listing.h"

#include <rt11vol/rt11vol.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace rt11vol;

namespace {

// 72 permanent entries and no end marker: the longest walk a segment allows.
std::FILE* openFullSegmentImage()
{
    ImageBuilder image(8);
    image.header(1, 0, 1, 0, 8);
    // Days stop at 28, so that each is valid in any month: slot 71 is dated 16 December 1979.
    for (int slot = 0; slot < EntrySlots; ++slot)
        image.permanent("FILE" + std::to_string(slot) + ".DAT", static_cast<std::uint16_t>(slot + 1),
                        dateWord(1 + slot % 28, 1 + slot % 12, 1972 + slot % 32));
    // The caller must close the file, which also deletes it.
    std::FILE* file = std::tmpfile();
    writeBytes(file, image.bytes());
    // Pushes the bytes out of the stdio buffer, so that a read through the descriptor finds them
    // too.
    std::fflush(file);
    return file;
}

// Sends standard output to /dev/null while a benchmark runs, so the terminal is not measured.
class DiscardStdout {
public:
    DiscardStdout() : saved_(dup(STDOUT_FILENO))
    {
        // Text printed earlier must leave the buffer while the descriptor still points to the old
        // output, or it would be lost in /dev/null.
        std::fflush(stdout);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
    ~DiscardStdout()
    {
        // The same in reverse: what is left of the listing goes to /dev/null before the old output
        // comes back.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

void ReadSegment(benchmark::State& state)
{
    std::FILE* image = openFullSegmentImage();
    DirectorySegment segment;
    for (auto _ : state) {
        // These two keep the compiler from dropping a read whose result and segment nobody uses.
        benchmark::DoNotOptimize(readDirectorySegment(image, segment));
        benchmark::ClobberMemory();
    }
    std::fclose(image);
}
BENCHMARK(ReadSegment);

void ListSegment(benchmark::State& state)
{
    std::FILE* image = openFullSegmentImage();
    DirectorySegment segment;
    // Read once, outside the timed loop, so that only the listing is measured.
    readDirectorySegment(image, segment);
    std::fclose(image);
    DiscardStdout discard;
    for (auto _ : state)
        listDirectory(segment, ListingStyle::Lister);
}
BENCHMARK(ListSegment);

void ReadAndListSegment(benchmark::State& state)
{
    std::FILE* image = openFullSegmentImage();
    DirectorySegment segment;
    DiscardStdout discard;
    for (auto _ : state) {
        readDirectorySegment(image, segment);
        listDirectory(segment, ListingStyle::Lister);
    }
    std::fclose(image);
}
BENCHMARK(ReadAndListSegment);

} // namespace

BENCHMARK_MAIN();

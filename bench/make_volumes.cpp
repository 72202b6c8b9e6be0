// SPDX-License-Identifier: MIT
// make_volumes.cpp - writes the volumes that rt11vol's benchmarks extract and list, made with
// the image builder:
//   DIR/full.dsk  65535 blocks of random data, one file filling everything after the directory
//   DIR/many.dsk  31 directory segments of 72 files each, 2232 files of 1 to 8 blocks, dated
//   DIR/rl02.dsk  an RL02's 20,480 blocks, 4 segments of files of 1 to 200 blocks, most of
//                 them text of a small vocabulary (it compresses as source files do), some random
#include "image_builder.h"

#include <cstdio>
#include <random>
#include <string>

namespace {

constexpr std::size_t Block = 512;

void randomData(ImageBuilder& image, std::size_t firstBlock, std::size_t blocks, unsigned seed)
{
    std::minstd_rand generator(seed);
    image.resize((firstBlock + blocks) * Block);
    for (std::size_t at = firstBlock * Block; at < (firstBlock + blocks) * Block; ++at)
        image.byte(at, static_cast<std::uint8_t>(generator() >> 7));
}

ImageBuilder fullVolume()
{
    ImageBuilder image(8);
    image.header(1, 0, 1, 0, 8).permanent("BIG.DSK", 65527, dateWord(12, 3, 1985)).endOfSegment();
    randomData(image, 8, 65527, 1);
    return image;
}

ImageBuilder manyFiles()
{
    constexpr int Segments = 31;
    constexpr std::uint16_t FirstData = 6 + 2 * Segments;
    std::minstd_rand generator(2);
    ImageBuilder image(FirstData);
    std::uint16_t start = FirstData;
    for (int segment = 1; segment <= Segments; ++segment) {
        image.segment(segment).header(Segments, std::uint16_t(segment == Segments ? 0 : segment + 1), Segments, 0, start);
        for (int slot = 0; slot < 72; ++slot) {
            const auto blocks = static_cast<std::uint16_t>(1 + generator() % 8);
            char name[12];
            std::snprintf(name, sizeof name, "F%02d%03d.DAT", segment, slot);
            image.permanent(name, blocks, dateWord(1 + slot % 28, 1 + slot % 12, 1972 + (segment * 3) % 120));
            start = static_cast<std::uint16_t>(start + blocks);
        }
        image.endOfSegment();
    }
    randomData(image, FirstData, start - FirstData, 3);
    return image;
}

// Words of program text, so that the data compresses about as well as a disk of sources.
void textData(ImageBuilder& image, std::size_t firstBlock, std::size_t blocks, unsigned seed)
{
    static const char* const words[] = {"MOV", "R0,", "R1,", "(SP)+", "JSR", "PC,", "BEQ", "10$",
                                        "CLR", "TST", "; the", "count", "of", "blocks", "\r\n", "\t"};
    std::minstd_rand generator(seed);
    std::size_t at = firstBlock * Block;
    const std::size_t end = (firstBlock + blocks) * Block;
    image.resize(end);
    while (at < end) {
        const char* word = words[generator() % 16];
        for (const char* c = word; *c != '\0' && at < end; ++c)
            image.byte(at++, static_cast<std::uint8_t>(*c));
        if (at < end)
            image.byte(at++, ' ');
    }
}

ImageBuilder rl02Volume()
{
    constexpr std::size_t Blocks = 20480;
    constexpr std::uint16_t FirstData = 6 + 2 * 16;
    std::minstd_rand generator(4);
    ImageBuilder image(Blocks);
    std::uint16_t start = FirstData;
    int file = 0;
    for (int segment = 1; segment <= 4; ++segment) {
        image.segment(segment).header(16, std::uint16_t(segment == 4 ? 0 : segment + 1), 4, 0, start);
        for (int slot = 0; slot < 60 && start < Blocks - 400; ++slot, ++file) {
            const auto blocks = static_cast<std::uint16_t>(1 + generator() % 200);
            char name[16];
            std::snprintf(name, sizeof name, "F%04d.%s", file % 10000, file % 8 == 7 ? "SAV" : "MAC");
            image.permanent(name, blocks, dateWord(1 + slot % 28, 1 + slot % 12, 1980 + segment));
            if (file % 8 == 7)
                randomData(image, start, blocks, unsigned(file));
            else
                textData(image, start, blocks, unsigned(file));
            start = static_cast<std::uint16_t>(start + blocks);
        }
        if (segment == 4)
            image.empty(static_cast<std::uint16_t>(Blocks - start));
        image.endOfSegment();
    }
    image.resize(Blocks * Block);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_volumes DIR\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!fullVolume().writeTo(folder + "/full.dsk") || !manyFiles().writeTo(folder + "/many.dsk") ||
        !rl02Volume().writeTo(folder + "/rl02.dsk")) {
        std::fprintf(stderr, "make_volumes: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// make_fuzz_seeds.cpp - writes the seed corpora of the fuzz targets, made with the image
// builder: DIR/images holds the hostile images and a sound one, DIR/names display names,
// DIR/media other kinds of image: ImageDisk files, gzip, a floppy in physical order; DIR/changes
// sequences of changes; DIR/recovery damage to lay over a volume's directory.
#include "hostile_images.h"
#include "image_builder.h"
#include "media.h"
#include "recovery_volumes.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> textBytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// An image with an entry that names the image the extraction fuzzer writes, VOLUME.DSK.
std::vector<std::uint8_t> imageNamingItself()
{
    ImageBuilder image(24);
    image.header(1, 0, 1, 0, 14)
        .permanent("NOTES.TXT", 2, dateWord(3, 4, 1990))
        .permanent("VOLUME.DSK", 3, dateWord(4, 5, 1991))
        .endOfSegment()
        .patternBlocks(14, 10);
    return image.bytes();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const std::string root = argv[1];
    mkdir(root.c_str(), 0777);
    mkdir((root + "/images").c_str(), 0777);
    mkdir((root + "/names").c_str(), 0777);
    mkdir((root + "/media").c_str(), 0777);
    mkdir((root + "/changes").c_str(), 0777);
    mkdir((root + "/recovery").c_str(), 0777);

    bool written = writeFileBytes(root + "/images/sound", soundImage()) &&
                   writeFileBytes(root + "/images/naming-itself", imageNamingItself());
    for (const HostileImage& hostile : hostileImages())
        written = written && writeFileBytes(root + "/images/" + hostile.name, hostile.bytes);

    // A small floppy volume, as ImageDisk files of each floppy's shape (with sectors that are
    // not there or were read badly), gzip'd, and with the trailer.
    ImageBuilder floppy(494);
    floppy.header(1, 0, 1, 0, 8).permanent("A.TXT", 2, dateWord(1, 2, 1980)).empty(484).endOfSegment().text(8, "A");
    for (Floppy kind : {Floppy::Rx01, Floppy::Rx02, Floppy::Rx50}) {
        const Bytes physical = physicalFloppy(floppy.bytes(), kind);
        written = written && writeFileBytes(root + "/media/imd-" + std::to_string(int(kind)),
                                            imageDiskFile(physical, shapeOf(kind), "seed", {{1, 2}}, {{2, 3}}));
    }
    written = written && writeFileBytes(root + "/media/gzip", gzipped(floppy.bytes())) &&
              writeFileBytes(root + "/media/gzip-imd",
                             gzipped(imageDiskFile(physicalFloppy(floppy.bytes(), Floppy::Rx01),
                                                   shapeOf(Floppy::Rx01), "seed"))) &&
              writeFileBytes(root + "/media/trailer", withTrailer(ImageBuilder(16).header(1, 0, 1, 0, 8)
                                                                      .endOfSegment().bytes()));

    // Sequences of changes: a volume size and segments, then (operation, argument, the call
    // that fails) triples; a failing call of 255 is none.
    const std::vector<std::vector<std::uint8_t>> changes = {
        {100, 1, 0, 10, 255, 0, 20, 255, 0, 30, 2, 1, 0, 255, 2, 0, 255},
        {200, 3, 0, 1, 255, 0, 2, 0, 0, 3, 1, 0, 4, 3, 1, 1, 4, 1, 0, 255, 2, 0, 5, 2, 0, 255},
        {50, 0x21, 0, 5, 255, 0, 5, 6, 0, 5, 255, 1, 0, 255, 2, 0, 7, 0, 80, 255, 0, 81, 2},
    };
    for (std::size_t i = 0; i < changes.size(); ++i)
        written = written && writeFileBytes(root + "/changes/" + std::to_string(i), changes[i]);

    // Damage to the four-segment volume, as the bytes that, laid over blocks 1 to 13 by
    // exclusive or, make it: after a byte of flags (254: the whole image, the lost blocks kept)
    // and one of length.
    const std::vector<std::uint8_t> volume = fourSegmentVolume().bytes();
    auto damage = [&](void (*apply)(std::vector<std::uint8_t>&)) {
        std::vector<std::uint8_t> damaged = volume;
        apply(damaged);
        std::vector<std::uint8_t> seed = {254, 0};
        for (std::size_t at = 512; at < 14 * 512; ++at)
            seed.push_back(std::uint8_t(volume[at] ^ damaged[at]));
        while (seed.size() > 2 && seed.back() == 0)
            seed.pop_back();
        return seed;
    };
    const std::vector<std::vector<std::uint8_t>> recovery = {
        {254, 0},
        damage([](std::vector<std::uint8_t>& b) { zeroSegment(b, 1); }),
        damage([](std::vector<std::uint8_t>& b) { zeroSegment(b, 2); }),
        damage([](std::vector<std::uint8_t>& b) { zeroSegment(b, 4); }),
        damage([](std::vector<std::uint8_t>& b) { zeroBlocks(b, 11, 1); }),
        damage([](std::vector<std::uint8_t>& b) { setHeaderWord(b, 1, 1, 0); }),
        damage([](std::vector<std::uint8_t>& b) { setHeaderWord(b, 3, 1, 2); }),
        damage([](std::vector<std::uint8_t>& b) { setHeaderWord(b, 1, 0, 0); }),
        damage([](std::vector<std::uint8_t>& b) { setEntryWord(b, 2, 2, 4, 5000); }),
        damage([](std::vector<std::uint8_t>& b) { setEntryWord(b, 2, 1, 0, 0x1000); }),
        {0, 15},
    };
    for (std::size_t i = 0; i < recovery.size(); ++i)
        written = written && writeFileBytes(root + "/recovery/" + std::to_string(i), recovery[i]);

    const char* const names[] = {
        "SWAP  .SYS", "FOO   .   ", "A B   .MAC", "A.B   .DAT", "$1    .B2 ",
        "      .   ", "     ..   ", "a/b\\c .d  ", "ABCDEFGHIJKLMNO",
    };
    int index = 0;
    for (const char* name : names)
        written = written && writeFileBytes(root + "/names/" + std::to_string(index++), textBytes(name));
    if (!written) {
        std::fprintf(stderr, "make_fuzz_seeds: could not write the seeds to %s\n", root.c_str());
        return 1;
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// hostile_images.cpp - the table of images that no sane volume holds.
#include "hostile_images.h"

#include "image_builder.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

bool segmentFits(int segment, std::size_t blocks) { return 6 + 2 * std::size_t(segment) <= blocks; }

constexpr std::uint16_t Permanent = 0x0400;
constexpr std::size_t Block = 512;

ImageBuilder volume(std::size_t blocks, std::uint16_t begin = 14)
{
    ImageBuilder image(blocks);
    image.header(1, 0, 1, 0, begin);
    return image;
}

Bytes filled(std::size_t bytes, std::uint8_t value) { return Bytes(bytes, value); }

// The same bytes on every run, so that a failure can be run again.
Bytes randomBytes(std::size_t bytes, unsigned seed)
{
    std::minstd_rand generator(seed);
    Bytes out(bytes);
    for (std::uint8_t& byte : out)
        byte = static_cast<std::uint8_t>(generator() >> 8);
    return out;
}

// Permanent entries in every slot with random names, types and dates and lengths of 0 to 3,
// over 18 blocks of random data: names with dots, blanks and digits anywhere, any date word
// at all, and files that run past the end. 32 blocks in all, the fuzz targets' largest input.
Bytes randomPermanentEntries(unsigned seed)
{
    std::minstd_rand generator(seed);
    auto randomWord = [&generator] { return static_cast<std::uint16_t>(generator()); };
    ImageBuilder image = volume(8);
    const Bytes data = randomBytes(18 * Block, seed + 1);
    for (std::size_t i = 0; i < data.size(); ++i)
        image.byte(14 * Block + i, data[i]);
    for (int slot = 0; slot < 72; ++slot) {
        // One after another: the order in which a call's arguments are worked out is the
        // compiler's, and the image must be the same whatever builds it.
        const std::uint16_t name0 = randomWord();
        const std::uint16_t name1 = randomWord();
        const std::uint16_t type = randomWord();
        const auto length = static_cast<std::uint16_t>(generator() % 4);
        const std::uint16_t date = randomWord();
        const std::uint16_t jobChannel = randomWord();
        image.entryWords(Permanent, name0, name1, type, length, date, jobChannel);
    }
    return image.bytes();
}

HostileImage statusesWithExtraBits()
{
    ImageBuilder image = volume(24);
    // None of these is one of the four classes, so each is listed as unknown and skipped,
    // and the end-of-segment status with an extra bit does not end the walk.
    for (int status : {0x0401, 0x0500, 0x0600, 0x0C00, 0x8400, 0x0000, 0xFFFF, 0x0801})
        image.entryWords(static_cast<std::uint16_t>(status), rad50("BAD"), 0, rad50("DAT"), 1, 0);
    image.permanent("GOOD.DAT", 2, dateWord(1, 2, 1980)).endOfSegment().patternBlocks(14, 10);
    return {"statuses-with-extra-bits", image.bytes(),
            {"Unknown status 1025 0x0401", "Unknown status 2049 0x0801",
             "  GOOD  .DAT     2    22  01-Feb-80"}};
}

HostileImage lengthsThatWrap()
{
    // A huge empty area carries the start block past 65535 and back to block 18, inside A.
    // Then files start at 65534 (beyond the end), at 0 (the boot block and the directory)
    // and at 65535 + 2 = 1 again, each wrapped.
    ImageBuilder image = volume(24);
    image.permanent("A.DAT", 10, 0)
        .empty(65530)
        .permanent("B.DAT", 4, 0)
        .empty(65512)
        .permanent("C.DAT", 2, 0)
        .permanent("D.DAT", 8, 0)
        .endOfSegment()
        .patternBlocks(14, 10);
    return {"lengths-that-wrap", image.bytes(),
            {"  B     .DAT     4    18  00-???-72", "  C     .DAT     2  65534  00-???-72",
             "Read of block 1 failed", "  D     .DAT     8     0  00-???-72"}};
}

HostileImage filesBeyondTheEnd()
{
    // 16 blocks and 100 bytes: PARTLY starts inside and runs out 100 bytes into its second
    // block, WHOLLY lies past the end.
    ImageBuilder image = volume(16);
    image.permanent("INSIDE.DAT", 1, 0)
        .permanent("PARTLY.DAT", 4, 0)
        .empty(80)
        .permanent("WHOLLY.DAT", 3, 0)
        .endOfSegment()
        .patternBlocks(14, 3)
        .resize(16 * Block + 100);
    return {"files-beyond-the-end", image.bytes(),
            {"Read of block 1 failed", "Read of block 2 failed", "Read of block 3 failed",
             "  WHOLLY.DAT     3    99  00-???-72", "Read of block 0 failed"}};
}

HostileImage namesThatMakeDots()
{
    // Blank name and type give ".", a lone full stop for a name gives "..": both name folders
    // and are skipped. Three dots, and a type that is a full stop, are plain names.
    ImageBuilder image = volume(24);
    image.entryWords(Permanent, 0, 0, 0, 1, 0)
        .entryWords(Permanent, 0, rad50("  ."), 0, 1, 0)
        .entryWords(Permanent, rad50("  ."), 0, rad50("."), 1, 0)
        .entryWords(Permanent, rad50(".  "), rad50("   "), rad50(".  "), 1, 0)
        .endOfSegment()
        .patternBlocks(14, 10);
    return {"names-that-make-dots", image.bytes(),
            {"Couldn't open file '.' (skipped)", "Couldn't open file '..' (skipped)"}};
}

HostileImage manyFilesBeyondTheEnd()
{
    // 72 permanent entries of 2000 blocks each, none of which the 8-block image holds.
    ImageBuilder image = volume(8);
    for (int i = 0; i < 72; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "F%02d.DAT", i);
        image.permanent(name, 2000, dateWord(1, 1 + i % 12, 1972 + i % 32));
    }
    return {"many-files-beyond-the-end", image.bytes(),
            {"  F71   .DAT   2000  10942  01-Dec-79", "Read of block 1999 failed"}};
}

HostileImage fullSegmentWithoutEnd()
{
    // Every slot is a small permanent file, and no end-of-segment entry stops the walk.
    ImageBuilder image = volume(90, 8);
    for (int i = 0; i < 72; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "S%02d", i);
        image.permanent(name, 1, 0);
    }
    image.patternBlocks(8, 82);
    return {"full-segment-without-end", image.bytes(), {"  S71   .        1    79  00-???-72"}};
}

HostileImage headerAtItsLimits()
{
    ImageBuilder image(8);
    image.header(65535, 65535, 65535, 65535, 65535).permanent("LAST.DAT", 1, 0xFFFF).endOfSegment();
    return {"header-at-its-limits", image.bytes(),
            {"segs 65535, next 65535, high 65535, filler 65535, begin 65535",
             "  LAST  .DAT     1  65535  31-???-103", "Read of block 0 failed"}};
}

// Directories whose chain goes wrong: each still lists segment 1's file.
Bytes brokenChain(std::uint16_t allocated, std::uint16_t next, std::size_t blocks)
{
    ImageBuilder image(blocks);
    image.header(allocated, next, 3, 0, 14).permanent("FIRST.DAT", 1, 0).endOfSegment().patternBlocks(14, 1);
    for (int segment = 2; segment <= 3 && segmentFits(segment, blocks); ++segment)
        image.segment(segment).header(allocated, std::uint16_t(segment == 3 ? 1 : 3), 0, 0, 15)
            .permanent("LOOP.DAT", 1, 0).endOfSegment();
    return image.bytes();
}

// All 31 segments chained in reverse block order, each full with 72 files of 200 blocks
// that the image does not hold: start blocks climb far past 65535.
HostileImage thirtyOneFullSegments()
{
    ImageBuilder image(6 + 62);
    for (int segment = 1; segment <= 31; ++segment) {
        // 1 -> 31 -> 30 -> ... -> 2
        const int next = segment == 1 ? 31 : segment == 2 ? 0 : segment - 1;
        image.segment(segment).header(31, std::uint16_t(next), 31, 0, 68);
        for (int slot = 0; slot < 72; ++slot) {
            char name[8];
            std::snprintf(name, sizeof name, "S%02dF%02d", segment, slot);
            image.permanent(name, 200, dateWord(1 + slot % 28, 1 + slot % 12, 1972 + segment * 4));
        }
        image.endOfSegment();
    }
    return {"thirty-one-full-segments", image.bytes(), {}};
}

// Random bytes in every segment, with chain words and extra-bytes words that mean something.
Bytes randomChain(unsigned seed)
{
    std::minstd_rand generator(seed);
    Bytes image = randomBytes((6 + 62 + 16) * Block, seed);
    for (int segment = 1; segment <= 31; ++segment) {
        const std::size_t at = (6 + 2 * std::size_t(segment - 1)) * Block;
        image[at] = 31;
        image[at + 1] = 0;
        image[at + 2] = static_cast<std::uint8_t>(generator() % 33);
        image[at + 3] = 0;
        if (segment == 1) {
            image[at + 6] = static_cast<std::uint8_t>(2 * (generator() % 4));
            image[at + 7] = 0;
        }
    }
    return image;
}

HostileImage strangeEntries()
{
    // Unknown statuses of every shape, dates of every age and impossible ones, names that
    // RT-11 never writes, two files of one name, names that make "." and "..".
    ImageBuilder image(40);
    image.header(2, 2, 2, 0, 14);
    for (int status : {0x0000, 0x0300, 0x0700, 0x8000, 0xF7FF, 0x0410, 0xC400})
        image.entryWords(static_cast<std::uint16_t>(status), rad50("ODD"), 0, rad50("DAT"), 1, 0);
    for (int age = 0; age < 4; ++age)
        image.permanent("AGE" + std::to_string(age) + ".DAT", 1, static_cast<std::uint16_t>(age << 14 | 0x0D8D));
    image.permanent("BAD.DAT", 1, 0x3420)
        .entryWords(Permanent, 29 * 1600, 0, 0, 1, 0)
        .entryWords(Permanent, 65535, 65535, 65535, 1, 0xFFFF)
        .entryWords(Permanent, rad50("."), 0, 0, 1, 0)
        .entryWords(Permanent, rad50(".."), 0, 0, 1, 0)
        .permanent("SAME.DAT", 1, 0)
        .endOfSegment();
    image.segment(2).header(2, 0, 0, 0, 30).permanent("SAME.DAT", 2, 0).tentative(3).endOfSegment();
    image.patternBlocks(14, 26);
    return {"strange-entries", image.bytes(), {}};
}

// ImageDisk files and compressed files that cannot be read, each byte written out: the header
// "IMD 1.18" and its comment end with 0x1a; a track is mode, cylinder, head, sectors, size
// code, the sector numbers, then a record per sector (1: the bytes follow, 2: one byte for all).
Bytes imageDisk(std::initializer_list<std::uint8_t> tracks)
{
    const std::string header = "IMD 1.18: 24/12/2026\r\nhostile\r\n";
    Bytes image(header.begin(), header.end());
    image.push_back(0x1a);
    image.insert(image.end(), tracks);
    return image;
}

std::vector<HostileImage> hostileContainers()
{
    Bytes tooLarge = imageDisk({0, 255, 1, 255, 6});
    for (int sector = 1; sector <= 255; ++sector)
        tooLarge.push_back(std::uint8_t(sector));
    for (int sector = 1; sector <= 255; ++sector) {
        tooLarge.push_back(2);
        tooLarge.push_back(0xe5);
    }
    const std::string noEnd = "IMD 1.18: a comment without its end";
    return {
        {"imd-header-without-end", Bytes(noEnd.begin(), noEnd.end()), {}},
        {"imd-track-cut", imageDisk({0, 0, 0, 2, 0, 1, 2, 1, 0x41, 0x42}), {}},
        {"imd-size-code-7", imageDisk({0, 0, 0, 1, 7, 1, 2, 0}), {}},
        {"imd-record-kind-9", imageDisk({0, 0, 0, 1, 0, 1, 9}), {}},
        {"imd-mode-6", imageDisk({6, 0, 0, 1, 0, 1, 2, 0}), {}},
        {"imd-head-2", imageDisk({0, 0, 2, 1, 0, 1, 2, 0}), {}},
        {"imd-same-track-twice", imageDisk({0, 3, 0, 1, 0, 1, 2, 7, 0, 3, 0, 1, 0, 1, 2, 7}), {}},
        {"imd-sector-numbers-repeat", imageDisk({0, 0, 0xc0, 2, 0, 5, 5, 0, 0, 0, 0, 2, 1, 2, 2}), {}},
        {"imd-too-large", tooLarge, {}},
        {"gzip-header-only", Bytes{0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0, 0, 3}, {}},
        {"xz-garbage", Bytes{0xfd, '7', 'z', 'X', 'Z', 0, 0xff, 0xff, 0xff, 0xff}, {}},
        {"zip-without-files", Bytes{'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
    };
}

} // namespace

std::vector<std::uint8_t> soundImage()
{
    ImageBuilder image = volume(24);
    image.permanent("SWAP.SYS", 4, dateWord(12, 3, 1985))
        .tentative(2)
        .empty(3)
        .permanent("LETTER.TXT", 1, dateWord(1, 1, 1999))
        .endOfSegment()
        .patternBlocks(14, 10);
    return image.bytes();
}

namespace {

Bytes cutSoundImage(std::size_t length)
{
    Bytes cut = soundImage();
    cut.resize(length);
    return cut;
}

} // namespace

std::vector<HostileImage> hostileImages()
{
    std::vector<HostileImage> images = {
        {"empty", {}, {"Failed on volume info."}},
        {"one-byte", filled(1, 0x04), {"Failed on volume info."}},
        {"all-zeros", filled(8 * Block, 0x00), {"Unknown status 0 0x0000"}},
        {"all-ones", filled(8 * Block, 0xFF), {"Unknown status 65535 0xffff"}},
        {"random-8-blocks", randomBytes(8 * Block, 1), {}},
        {"random-64-blocks", randomBytes(64 * Block, 2), {}},
        {"random-permanent-entries", randomPermanentEntries(3), {}},
        {"cut-in-the-segment", cutSoundImage(3585), {"Failed on volume info."}},
        statusesWithExtraBits(),
        lengthsThatWrap(),
        filesBeyondTheEnd(),
        namesThatMakeDots(),
        manyFilesBeyondTheEnd(),
        fullSegmentWithoutEnd(),
        headerAtItsLimits(),
        {"chain-loop", brokenChain(4, 2, 24), {}},
        {"chain-self-link", brokenChain(4, 1, 24), {}},
        {"chain-next-beyond-allocated", brokenChain(1, 2, 24), {}},
        {"chain-next-beyond-31", brokenChain(31, 0xFFFF, 24), {}},
        {"chain-segment-past-the-end", brokenChain(4, 2, 9), {}},
        {"extra-bytes-odd", ImageBuilder(16).header(1, 0, 1, 1, 14).permanent("A.DAT", 1, 0).endOfSegment().bytes(), {}},
        {"extra-bytes-too-many", ImageBuilder(16).header(1, 0, 1, 0xFFFE, 14).endOfSegment().bytes(), {}},
        {"extra-bytes-most", ImageBuilder(16).entryBytes(1012).header(1, 0, 1, 998, 14).permanent("ONE.DAT", 1, 0)
                                 .endOfSegment().bytes(), {}},
        thirtyOneFullSegments(),
        {"random-chain-1", randomChain(11), {}},
        {"random-chain-2", randomChain(12), {}},
        strangeEntries(),
    };
    for (HostileImage& container : hostileContainers())
        images.push_back(container);
    return images;
}

const HostileImage& hostileImage(const std::string& name)
{
    static const std::vector<HostileImage> images = hostileImages();
    for (const HostileImage& image : images)
        if (image.name == name)
            return image;
    std::fprintf(stderr, "no hostile image is named %s\n", name.c_str());
    std::abort();
}

std::vector<std::string> hostileImageNames()
{
    std::vector<std::string> names;
    for (const HostileImage& image : hostileImages())
        names.push_back(image.name);
    return names;
}

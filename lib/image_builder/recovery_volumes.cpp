// SPDX-License-Identifier: MIT
// recovery_volumes.cpp - the volumes that recovery and repair are tried on, and the damage done
// to them.
#include "recovery_volumes.h"

#include <cstdio>
#include <random>

namespace {

// Builds volumes whose directory and file contents follow fixed rules, and then damages plain byte
// copies of such images. The two builders advance one block cursor as they add entries, and use it
// for segment headers, entry records and file data alike, so the order of their calls decides the
// layout. The damage functions work on a vector instead of a builder and find a segment by the
// same arithmetic as ImageBuilder. They never change the size of the image.
constexpr std::size_t Block = 512;

} // namespace

void textFile(ImageBuilder& image, const BuiltFile& file, std::size_t count)
{
    std::string text;
    for (int line = 1; text.size() < count; ++line) {
        char row[48];
        std::snprintf(row, sizeof row, "%s line %04d of the text\r\n", file.name.c_str(), line);
        text += row;
    }
    // The last row is cut wherever count falls, so a text may end in the middle of a line.
    text.resize(count);
    image.text(file.start, text);
}

void binaryFile(ImageBuilder& image, const BuiltFile& file)
{
    // The value depends on the block of the volume, not of the file: block 14 starts with 14 * 13
    // + 1 = 183 and block 15 with 196. Within a block the bytes repeat after 256.
    for (std::size_t block = file.start; block < std::size_t(file.start) + file.blocks; ++block)
        for (std::size_t at = 0; at < Block; ++at)
            image.byte(block * Block + at, static_cast<std::uint8_t>(at * 7 + block * 13 + 1));
}

void savFile(ImageBuilder& image, const BuiltFile& file)
{
    // The pattern goes first because the header words and the bitmap below replace parts of it.
    binaryFile(image, file);
    const std::size_t at = std::size_t(file.start) * Block;
    // Offsets and values are octal: 01000 is 512, the start of the file's second block. The word
    // at 050 is the offset of the last word in the file, 2046 for 4 blocks.
    image.word(at + 040, 01000).word(at + 042, 01000).word(at + 050, std::uint16_t(file.blocks * Block - 2));
    // Cleared first, because the bits below are only ORed in and the pattern would show through.
    // The 16 bytes have one bit for each block, highest bit first, so 4 blocks give 0xF0 and a
    // file may have at most 128 blocks.
    for (std::size_t i = 0; i < 16; ++i)
        image.byte(at + 0360 + i, 0);
    for (unsigned bit = 0; bit < file.blocks; ++bit)
        image.byte(at + 0360 + bit / 8, std::uint8_t(image.bytes()[at + 0360 + bit / 8] | (0x80 >> (bit % 8))));
}

ImageBuilder fourSegmentVolume(std::vector<BuiltFile>* files)
{
    ImageBuilder image(400);
    std::vector<BuiltFile> made;
    // Four directory segments take blocks 6 to 13. Each header() call below takes the cursor as
    // its first data block, so it must come after the files of the segment before: 14, 25, 36 and
    // 87.
    std::uint16_t at = 14;
    int dated = 0;
    auto file = [&](const std::string& name, std::uint16_t blocks) {
        const BuiltFile built{name, at, blocks, dateWord(1 + dated % 28, 1 + dated % 12, 1981 + dated % 19)};
        ++dated;
        image.permanent(name, blocks, built.date);
        made.push_back(built);
        const std::string type = name.substr(name.find('.') + 1);
        // The text stops 51 to 100 bytes short of the file's last block end, and that rest stays
        // zero. A.TXT gets 3 * 512 - 100 + 1 = 1437 bytes.
        if (type == "TXT" || type == "MAC")
            textFile(image, built, std::size_t(blocks) * Block - 100 + std::size_t(dated % 50));
        else if (type == "SAV")
            savFile(image, built);
        else
            binaryFile(image, built);
        at = static_cast<std::uint16_t>(at + blocks);
    };
    image.segment(1).header(4, 2, 4, 0, at);
    file("A.TXT", 3);
    file("B.SAV", 4);
    file("C.DAT", 2);
    file("D.TXT", 2);
    image.endOfSegment();
    image.segment(2).header(4, 3, 4, 0, at);
    file("E.TXT", 2);
    file("F.SAV", 3);
    file("G.DAT", 5);
    file("H.MAC", 1);
    image.endOfSegment();
    image.segment(3).header(4, 4, 4, 0, at);
    file("I.DAT", 4);
    for (int t = 0; t < 40; ++t) {
        char name[16];
        std::snprintf(name, sizeof name, "T%02d.TXT", t);
        file(name, 1);
    }
    file("K.SAV", 2);
    image.empty(3);
    // empty() knows nothing of the cursor, so the gap is added by hand; without it L.DAT would be
    // recorded and written 3 blocks too early.
    at = static_cast<std::uint16_t>(at + 3);
    file("L.DAT", 2);
    image.endOfSegment();
    image.segment(4).header(4, 0, 4, 0, at);
    file("M.DAT", 3);
    file("N.TXT", 2);
    // The cursor is at 92 here, so the last area has 308 blocks and the directory accounts for the
    // whole image.
    image.empty(static_cast<std::uint16_t>(400 - at));
    image.endOfSegment();
    if (files != nullptr)
        *files = made;
    return image;
}

ImageBuilder sevenSegmentRl02(std::vector<BuiltFile>* files)
{
    constexpr std::size_t Blocks = 20480;
    constexpr std::uint16_t VolumeEnd = 20450;
    ImageBuilder image(Blocks);
    std::vector<BuiltFile> made;
    // Data starts at block 68, as room is kept for 31 segments although only 7 are used.
    std::uint16_t at = 6 + 2 * 31;
    int file = 0;
    for (int segment = 1; segment <= 7; ++segment) {
        image.segment(segment).header(31, std::uint16_t(segment == 7 ? 0 : segment + 1), 7, 0, at);
        // The file number runs on across segments, so names don't repeat: 6 * 68 + 65 = 473 files,
        // T0 to T472.
        for (int slot = 0; slot < (segment == 7 ? 65 : 68); ++slot, ++file) {
            const auto blocks = static_cast<std::uint16_t>(file % 40 + 1);
            char name[16];
            std::snprintf(name, sizeof name, "T%d.DAT", file);
            const BuiltFile built{name, at, blocks, dateWord(1 + file % 28, 1 + file % 12, 1980 + file % 20)};
            image.permanent(name, blocks, built.date);
            made.push_back(built);
            // Random bytes up to 200 into the last block, as the mount bench's files.
            std::minstd_rand generator(unsigned(file + 1));
            const std::size_t bytes = std::size_t(blocks - 1) * Block + 200;
            for (std::size_t i = 0; i < bytes; ++i)
                image.byte(std::size_t(at) * Block + i, static_cast<std::uint8_t>(generator() >> 7));
            at = static_cast<std::uint16_t>(at + blocks);
        }
        // The files end at block 9649, so this area has 10801 blocks. The last 30 blocks of the
        // image, from 20450 on, belong to no entry.
        if (segment == 7)
            image.empty(static_cast<std::uint16_t>(VolumeEnd - at));
        image.endOfSegment();
    }
    image.resize(Blocks * Block);
    if (files != nullptr)
        *files = made;
    return image;
}

void zeroBlocks(std::vector<std::uint8_t>& image, std::size_t first, std::size_t count)
{
    for (std::size_t at = first * Block; at < (first + count) * Block && at < image.size(); ++at)
        image[at] = 0;
}

void zeroSegment(std::vector<std::uint8_t>& image, int segment) { zeroBlocks(image, 6 + 2 * std::size_t(segment - 1), 2); }

namespace {

// Unlike ImageBuilder::word(), this doesn't grow the image, so both bytes must lie inside it.
void putWord(std::vector<std::uint8_t>& image, std::size_t offset, std::uint16_t value)
{
    image[offset] = static_cast<std::uint8_t>(value & 0xff);
    image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::size_t segmentOffset(int segment) { return (6 + 2 * std::size_t(segment - 1)) * Block; }

} // namespace

// Words count from 0 in the order of header()'s parameters: word 1 of segment 2 is the next link,
// at 4096 + 2 = 4098.
void setHeaderWord(std::vector<std::uint8_t>& image, int segment, int word, std::uint16_t value)
{
    putWord(image, segmentOffset(segment) + 2 * std::size_t(word), value);
}

// Words count in the order they are stored, so 4 is the length, 5 jobChannel and 6 the date. The
// length in slot 2 of segment 1 is at 3072 + 10 + 28 + 8 = 3118. extraBytes must match the entry
// size the image was built with.
void setEntryWord(std::vector<std::uint8_t>& image, int segment, int slot, int word, std::uint16_t value, int extraBytes)
{
    putWord(image, segmentOffset(segment) + 10 + std::size_t(slot) * std::size_t(14 + extraBytes) + 2 * std::size_t(word),
            value);
}

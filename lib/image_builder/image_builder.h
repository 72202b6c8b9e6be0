// SPDX-License-Identifier: MIT
// image_builder.h - builds RT-11 volume images in memory, so each test shows what its image holds.
#ifndef RT11VOL_TESTS_IMAGE_BUILDER_H
#define RT11VOL_TESTS_IMAGE_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes all the bytes to the stream; true when every one was written. No bytes, no write.
bool writeBytes(std::FILE* file, const std::vector<std::uint8_t>& bytes);

// Creates or truncates the file and writes the bytes to it; true when all of it went well.
bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Encodes up to three characters of the RADIX-50 alphabet (space, A-Z, $, ., 0-9) into a
// word; missing characters are spaces. Small letters are taken as capitals.
std::uint16_t rad50(const std::string& three);

// The three words of a file name such as "SWAP.SYS": the text after the last full stop is the
// type, the text before it the name ("A.B.DAT" is name A.B, type DAT; "FOO." has a blank type).
struct Rad50Name {
    std::uint16_t name0;
    std::uint16_t name1;
    std::uint16_t type;
};
Rad50Name rad50Name(const std::string& fileName);

// Packs a date; year is the full year, 1972 to 2099, with the years from 2004 on in the two
// age bits 15-14 (the first segment's reader ignores bit 15). Out-of-range fields are masked,
// so raw words are better written as numbers.
std::uint16_t dateWord(int day, int month, int year);

// The status bits of a permanent file that is protected, or read-only.
constexpr std::uint16_t ProtectedFile = 0x8000;
constexpr std::uint16_t ReadOnlyFile = 0x4000;

class ImageBuilder {
public:
    // An image of the given number of zeroed blocks (at least the directory's 8).
    explicit ImageBuilder(std::size_t blocks = 8);

    // The directory segment (1 to 31, at block 6 + 2 * (n - 1)) that header() and the entries
    // go to from now on, from its first slot. Segment 1 is where a builder starts.
    ImageBuilder& segment(int number);
    // The bytes between the starts of two entries, 14 plus the extra bytes; the header word
    // is written by header(). Segments hold as many entries as fit.
    ImageBuilder& entryBytes(int bytes);

    ImageBuilder& header(std::uint16_t segs, std::uint16_t next, std::uint16_t high,
                         std::uint16_t filler, std::uint16_t begin);

    // Puts the next entry into the next slot, words exactly as given.
    ImageBuilder& entryWords(std::uint16_t status, std::uint16_t name0, std::uint16_t name1,
                             std::uint16_t type, std::uint16_t length, std::uint16_t date,
                             std::uint16_t jobChannel = 0);
    // A permanent file; flags are further status bits, such as ProtectedFile.
    ImageBuilder& permanent(const std::string& fileName, std::uint16_t length, std::uint16_t date,
                            std::uint16_t flags = 0);
    ImageBuilder& tentative(std::uint16_t length);
    ImageBuilder& empty(std::uint16_t length);
    // The end-of-segment status word alone, so that it fits behind a full segment's last entry.
    ImageBuilder& endOfSegment();
    // The slot that the next entry goes into; slots may be skipped or revisited.
    ImageBuilder& slot(int index);

    // Writes a little-endian word or a byte at an image byte, growing the image as needed.
    ImageBuilder& word(std::size_t offset, std::uint16_t value);
    ImageBuilder& byte(std::size_t offset, std::uint8_t value);

    // Fills a run of blocks with text repeated, or with a pattern that names each block.
    ImageBuilder& text(std::size_t block, const std::string& text);
    ImageBuilder& patternBlocks(std::size_t firstBlock, std::size_t count);

    // Cuts or zero-extends the image to exactly this many bytes.
    ImageBuilder& resize(std::size_t bytes);

    const std::vector<std::uint8_t>& bytes() const { return image_; }
    // The bytes of blocks first to first + count - 1; blocks beyond the end read as zeros.
    std::vector<std::uint8_t> blocks(std::size_t first, std::size_t count) const;
    bool writeTo(const std::string& path) const;

private:
    std::size_t slotOffset(int slot) const;

    std::vector<std::uint8_t> image_;
    int segment_ = 1;
    int entryBytes_ = 14;
    int nextSlot_ = 0;
};

// The directory of the listing's worked example, with data: SWAP.SYS at 14 (25 blocks),
// LETTER.TXT at 39 (3), an empty area, a tentative file, A.B at 464 (1), OLD.DAT with
// status 0x8400, NEW.DAT at 470 (7), then the end of the segment.
ImageBuilder workedExampleImage();

#endif

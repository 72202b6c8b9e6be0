// SPDX-License-Identifier: MIT
// image_builder.cpp - builds RT-11 volume images in memory for tests, the sample and benchmarks.
#include "image_builder.h"

#include <cstdio>
#include <cstring>

namespace {

// Keeps a volume as one growing byte vector and turns chained calls into directory words and data
// blocks. Directory calls share a cursor of segment, entry size and next slot: segment() and
// slot() move it, slotOffset() turns it into a byte offset, and entryWords() and endOfSegment()
// write there and step on. Header and entry words end in byte(), which grows the image when
// needed, while text is copied in as one run. Nothing compares the directory with the data, so
// callers keep lengths, start blocks and contents in step.
constexpr std::size_t Block = 512;
constexpr std::size_t FirstSegmentStart = 6 * Block;
constexpr std::size_t SegmentBytes = 2 * Block;
constexpr std::size_t FirstSlotAt = 10;

// Segments count from 1: segment 4 starts at 3072 + 3 * 1024 = 6144, which is block 12.
std::size_t segmentStart(int segment)
{
    return FirstSegmentStart + SegmentBytes * std::size_t(segment - 1);
}

// Code 29 is never returned, so the digits start at 30. A space and a character outside the
// alphabet both give 0, so a bad character becomes a blank without an error.
int rad50Code(char c)
{
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 1;
    if (c == '$')
        return 27;
    if (c == '.')
        return 28;
    if (c >= '0' && c <= '9')
        return c - '0' + 30;
    return 0;
}

} // namespace

bool writeBytes(std::FILE* file, const std::vector<std::uint8_t>& bytes)
{
    // An empty vector may have no storage at all, and fwrite takes no null pointer.
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = writeBytes(file, bytes);
    // The close stands first so that it runs even after a failed write. It also flushes the
    // stream's buffer, so a full disk may show only here.
    return std::fclose(file) == 0 && written;
}

std::uint16_t rad50(const std::string& three)
{
    // Three base-40 digits, the first character highest: "SWA" is (19 * 40 + 23) * 40 + 1 = 31321.
    // The largest word, for "999", is 63999, so the cast to 16 bits loses nothing.
    unsigned word = 0;
    for (std::size_t i = 0; i < 3; ++i)
        word = word * 40 + unsigned(i < three.size() ? rad50Code(three[i]) : 0);
    return static_cast<std::uint16_t>(word);
}

Rad50Name rad50Name(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    const std::string name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string type = dot == std::string::npos ? "" : fileName.substr(dot + 1);
    // Six spaces keep both substr calls in range even for an empty name. A name of more than six
    // characters is cut.
    const std::string padded = name + std::string(6, ' ');
    return Rad50Name{rad50(padded.substr(0, 3)), rad50(padded.substr(3, 3)), rad50(type)};
}

std::uint16_t dateWord(int day, int month, int year)
{
    // 12 March 1985 has years = 13 and gives 3 << 10 | 12 << 5 | 13 = 3469. For 2010 years is 38,
    // split into age 1 and 6 in the low five bits.
    const unsigned years = unsigned(year - 1972);
    return static_cast<std::uint16_t>((years / 32 & 3) << 14 | (unsigned(month) & 15) << 10 |
                                      (unsigned(day) & 31) << 5 | (years & 31));
}

ImageBuilder::ImageBuilder(std::size_t blocks) : image_(blocks * Block, 0) {}

// Returning to an earlier segment overwrites its entries from slot 0 unless slot() follows. The
// entry size carries over to the new segment.
ImageBuilder& ImageBuilder::segment(int number)
{
    segment_ = number;
    nextSlot_ = 0;
    return *this;
}

ImageBuilder& ImageBuilder::entryBytes(int bytes)
{
    entryBytes_ = bytes;
    return *this;
}

// With 14-byte entries, slot 2 of segment 1 is at 3072 + 10 + 28 = 3110. The size counts for the
// slots before it too, so entryBytes() belongs before a segment's first entry.
std::size_t ImageBuilder::slotOffset(int slot) const
{
    return segmentStart(segment_) + FirstSlotAt + std::size_t(entryBytes_) * std::size_t(slot);
}

ImageBuilder& ImageBuilder::header(std::uint16_t segs, std::uint16_t next, std::uint16_t high,
                                   std::uint16_t filler, std::uint16_t begin)
{
    const std::uint16_t words[] = {segs, next, high, filler, begin};
    for (std::size_t i = 0; i < 5; ++i)
        word(segmentStart(segment_) + 2 * i, words[i]);
    return *this;
}

ImageBuilder& ImageBuilder::entryWords(std::uint16_t status, std::uint16_t name0,
                                       std::uint16_t name1, std::uint16_t type,
                                       std::uint16_t length, std::uint16_t date,
                                       std::uint16_t jobChannel)
{
    // The date is the last word on the volume, after jobChannel, the reverse of the parameter
    // order. In entries longer than 14 bytes the extra bytes keep what they held.
    const std::uint16_t words[] = {status, name0, name1, type, length, jobChannel, date};
    const std::size_t slotStart = slotOffset(nextSlot_);
    for (std::size_t i = 0; i < 7; ++i)
        word(slotStart + 2 * i, words[i]);
    ++nextSlot_;
    return *this;
}

ImageBuilder& ImageBuilder::permanent(const std::string& fileName, std::uint16_t length,
                                      std::uint16_t date, std::uint16_t flags)
{
    const Rad50Name name = rad50Name(fileName);
    return entryWords(static_cast<std::uint16_t>(0x0400 | flags), name.name0, name.name1, name.type,
                      length, date);
}

ImageBuilder& ImageBuilder::tentative(std::uint16_t length)
{
    return entryWords(0x0100, 0, 0, 0, length, 0);
}

ImageBuilder& ImageBuilder::empty(std::uint16_t length)
{
    return entryWords(0x0200, 0, 0, 0, length, 0);
}

// 72 entries of 14 bytes end 1018 bytes into a segment, which leaves 6: enough for this word, too
// few for another entry.
ImageBuilder& ImageBuilder::endOfSegment()
{
    word(slotOffset(nextSlot_), 0x0800);
    ++nextSlot_;
    return *this;
}

ImageBuilder& ImageBuilder::slot(int index)
{
    nextSlot_ = index;
    return *this;
}

ImageBuilder& ImageBuilder::word(std::size_t offset, std::uint16_t value)
{
    byte(offset, static_cast<std::uint8_t>(value & 0xFF));
    return byte(offset + 1, static_cast<std::uint8_t>(value >> 8));
}

ImageBuilder& ImageBuilder::byte(std::size_t offset, std::uint8_t value)
{
    if (offset >= image_.size())
        image_.resize(offset + 1, 0);
    image_[offset] = value;
    return *this;
}

ImageBuilder& ImageBuilder::text(std::size_t block, const std::string& text)
{
    const std::size_t start = block * Block;
    // Rounds up to whole blocks, so 513 bytes take 1024. Only the text itself is copied: the rest
    // of its last block is zero if the image has just grown, and otherwise keeps its earlier
    // bytes.
    const std::size_t padded = (text.size() + Block - 1) / Block * Block;
    if (start + padded > image_.size())
        image_.resize(start + padded, 0);
    std::memcpy(image_.data() + start, text.data(), text.size());
    return *this;
}

ImageBuilder& ImageBuilder::patternBlocks(std::size_t firstBlock, std::size_t count)
{
    for (std::size_t block = firstBlock; block < firstBlock + count; ++block) {
        // 12 characters do not divide 512, so every offset within a block differs too.
        char label[32];
        std::snprintf(label, sizeof label, "block %05zu\n", block);
        std::string content;
        while (content.size() < Block)
            content += label;
        content.resize(Block);
        text(block, content);
    }
    return *this;
}

ImageBuilder& ImageBuilder::resize(std::size_t bytes)
{
    image_.resize(bytes, 0);
    return *this;
}

std::vector<std::uint8_t> ImageBuilder::blocks(std::size_t first, std::size_t count) const
{
    std::vector<std::uint8_t> out(count * Block, 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t at = first * Block + i;
        if (at < image_.size())
            out[i] = image_[at];
    }
    return out;
}

bool ImageBuilder::writeTo(const std::string& path) const { return writeFileBytes(path, image_); }

ImageBuilder workedExampleImage()
{
    // The lengths add up to the image: 14 + 25 + 3 + 412 + 10 + 1 + 5 + 7 = 477. Four segments
    // take blocks 6 to 13, so the pattern from block 14 on leaves the directory alone.
    ImageBuilder image(477);
    image.header(4, 0, 1, 0, 14)
        .permanent("SWAP.SYS", 25, dateWord(12, 3, 1985))
        .permanent("LETTER.TXT", 3, dateWord(1, 1, 1999))
        .empty(412)
        .tentative(10)
        .permanent("A.B", 1, 0)
        .entryWords(0x8400, rad50("OLD"), 0, rad50("DAT"), 5, 2114)
        .permanent("NEW.DAT", 7, dateWord(5, 6, 2000))
        .endOfSegment()
        .patternBlocks(14, 477 - 14);
    return image;
}

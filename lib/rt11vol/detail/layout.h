// SPDX-License-Identifier: MIT
// layout.h - where the words of a directory segment lie, and the one decoder and encoder of them. Not
// installed: the library's own, and its tests'.
#ifndef RT11VOL_DETAIL_LAYOUT_H
#define RT11VOL_DETAIL_LAYOUT_H

#include <rt11vol/directory.h>
#include <rt11vol/image.h>

#include <cstdint>

namespace rt11vol {

// A segment spans two blocks.
constexpr long SegmentBlocks = 2;
constexpr long SegmentBytes = SegmentBlocks * BlockSize;

// Offsets within a segment: the five header words, then the entries.
constexpr int SegmentsAllocatedAt = 0;
constexpr int NextSegmentAt = 2;
constexpr int HighestInUseAt = 4;
constexpr int ExtraBytesAt = 6;
constexpr int FirstDataBlockAt = 8;
constexpr int FirstEntryAt = 10;

// Offsets within an entry.
constexpr int StatusAt = 0;
constexpr int NameAt = 2;
constexpr int TypeAt = 6;
constexpr int LengthAt = 8;
constexpr int JobChannelAt = 10;
constexpr int DateAt = 12;

// An entry is 14 bytes and the extra bytes that segment 1 asks for.
constexpr int EntryBytes = 14;
// The first segment's listing reads 5 header words and 72 entries of 7 words: 1018 bytes.
constexpr long ListedSegmentBytes = FirstEntryAt + EntrySlots * EntryBytes;
// No entry crosses the end of the segment, and the end-of-segment status word always finds
// room behind the last one: 72 entries of 14 bytes and the end word fit in 1024 bytes.
constexpr int EndWordRoom = 2;
static_assert(EntryBytes == DateAt + 2, "an entry is seven words");
static_assert(ListedSegmentBytes == 1018, "the listed segment spans image bytes 3072 to 4089");
static_assert((SegmentBytes - FirstEntryAt - EndWordRoom) / EntryBytes == EntrySlots, "72 entries fit a segment");

// The first block of segment n, 1 to 31.
constexpr long segmentBlock(int segment) { return FirstSegmentBlock + SegmentBlocks * (segment - 1); }

// Decodes the little-endian word at bytes[0] (low byte) and bytes[1] (high byte).
inline std::uint16_t wordAt(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(unsigned(bytes[0]) | unsigned(bytes[1]) << 8);
}

// Encodes the word at bytes[0] (low byte) and bytes[1] (high byte).
inline void putWord(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value & 0xff);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

// The five header words at the start of a segment's bytes, read and written.
SegmentHeader decodeSegmentHeader(const std::uint8_t* segment);
void encodeSegmentHeader(const SegmentHeader& header, std::uint8_t* segment);

// The seven words of the entry whose bytes start at entry, read and written.
DirectoryEntry decodeEntry(const std::uint8_t* entry);
void encodeEntry(const DirectoryEntry& words, std::uint8_t* entry);

// The entries that fit a segment with the given bytes between two entries' starts.
constexpr int entriesThatFit(int entryBytes) { return int(SegmentBytes - FirstEntryAt - EndWordRoom) / entryBytes; }

} // namespace rt11vol

#endif

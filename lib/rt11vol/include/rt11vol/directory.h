// SPDX-License-Identifier: MIT
// directory.h - the directory of an RT-11 volume: its segments, their header words and entries.
// The first segment as kelm and vorp read it, and the whole directory as a value of its own.
#ifndef RT11VOL_DIRECTORY_H
#define RT11VOL_DIRECTORY_H

#include <rt11vol/dates.h>
#include <rt11vol/image.h>
#include <rt11vol/names.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace rt11vol {

// The directory is a chain of at most 31 segments of two blocks each; segment n starts at
// block 6 + 2 * (n - 1), and the chain starts at segment 1.
constexpr long FirstSegmentBlock = 6;
constexpr int MaxSegments = 31;
// A segment without extra bytes has room for 72 entries; with them, for fewer.
constexpr int EntrySlots = 72;
constexpr int MaxVolumeEntries = MaxSegments * EntrySlots;

// The classes of an entry, told by equality of its whole status word in the first segment's
// listing, and by its single class bit in the whole directory. EndOfSegment is also the bit
// that ends a segment's entries.
enum EntryStatus : std::uint16_t {
    Tentative = 0x0100,
    Empty = 0x0200,
    Permanent = 0x0400,
    EndOfSegment = 0x0800,
};

// The bits of a status word besides its class.
constexpr std::uint16_t ClassBits = 0x0700;
constexpr std::uint16_t ProtectedBit = 0x8000;
constexpr std::uint16_t ReadOnlyBit = 0x4000;
constexpr std::uint16_t PrefixBlocksBit = 0x0010;

// The five header words of a directory segment, in image order.
struct SegmentHeader {
    std::uint16_t segs;    // segments allocated
    std::uint16_t next;    // the next segment of the chain, 0 for none
    std::uint16_t high;    // the highest segment in use
    std::uint16_t filler;  // extra bytes per entry
    std::uint16_t begin;   // the first data block of the segment's entries
};

// One seven-word directory entry, in image order.
struct DirectoryEntry {
    std::uint16_t status;
    Rad50Word name[2];
    Rad50Word type;
    std::uint16_t length;
    std::uint16_t jobChannel;
    DateWord date;
};

// ---- The first segment, as kelm and vorp read it ----

// The first directory segment: its header and its 72 entry slots 14 bytes apart, as stored.
struct DirectorySegment {
    SegmentHeader header;
    DirectoryEntry entries[EntrySlots];
};

// Fills the segment from image bytes 3072 to 4089; 0 on success, 1 when any of them is missing
// or the stream cannot be positioned.
int readDirectorySegment(std::FILE* image, DirectorySegment& segment);

// The same from an image held in memory, its first imageSize bytes; 0 when they reach byte
// 4089, else 1.
int decodeDirectorySegment(const std::uint8_t* image, std::size_t imageSize, DirectorySegment& segment);

// Calls visit(entry, slot, startBlock) for each entry of the segment in slot order, up to the
// end-of-segment entry (status exactly 0x0800, not visited) or the last slot. The start block
// is the header's begin plus the lengths of the entries before, modulo 65536.
template <typename Visit>
void forEachEntry(const DirectorySegment& segment, Visit&& visit)
{
    std::uint16_t startBlock = segment.header.begin;
    for (int slot = 0; slot < EntrySlots; ++slot) {
        const DirectoryEntry& entry = segment.entries[slot];
        if (entry.status == EndOfSegment)
            return;
        visit(entry, slot, startBlock);
        // The data areas lie one after another; the running block number wraps at 65536.
        startBlock = static_cast<std::uint16_t>(startBlock + entry.length);
    }
}

// ---- The whole directory ----

// The class of an entry, told by which one of the bits 0x0100, 0x0200 and 0x0400 it has.
enum class EntryKind { Tentative, Empty, Permanent, Unknown };
inline EntryKind kindOf(std::uint16_t status)
{
    switch (status & ClassBits) {
    case Tentative:
        return EntryKind::Tentative;
    case Empty:
        return EntryKind::Empty;
    case Permanent:
        return EntryKind::Permanent;
    default:
        return EntryKind::Unknown;
    }
}

// One entry of the whole directory: its seven words, and where it is.
struct VolumeEntry : DirectoryEntry {
    int segment;  // 1 to 31
    int slot;     // 0 for the segment's first entry
    EntryKind kind;
    // Where the data begin: the segment's first data block plus the lengths of the entries
    // before this one in its segment. Not cut to 16 bits, so that it never wraps to block 0.
    std::uint32_t startBlock;
    bool isProtected;
    bool isReadOnly;
    bool hasPrefixBlocks;
};

// What the walk finds wrong. NextOutOfRange, SegmentRevisited, SegmentMissing,
// SegmentUnreadable, BadExtraBytes and BadSegmentCount end the walk; what was read stays.
enum class ProblemKind {
    NextOutOfRange,      // a next segment outside 1 to 31 or beyond the segments allocated
    SegmentRevisited,    // a next segment that the walk has read already: a loop
    SegmentMissing,      // a segment that the image does not hold whole
    SegmentUnreadable,   // a segment that the image gave a read error for
    BadExtraBytes,       // extra bytes per entry that are odd or leave no room for an entry
    BadSegmentCount,     // a segments-allocated word outside 1 to 31: no RT-11 directory
    NoEndOfSegment,      // a segment whose entries fill it without an end-of-segment word
    DataOverDirectory,   // a segment whose data start inside the directory's own blocks
    UnknownStatus,       // an entry with none of the class bits, or more than one
    ImpossibleDate,      // a file's date word whose month or day cannot be
};

struct Problem {
    ProblemKind kind;
    int segment;  // the segment it is in; for a missing or unreadable one, that one
    int slot;     // the entry it is about, or -1
    long value;   // the word or number at fault: the next word, the extra bytes, the status...
};

// Segment 1's header words, and how far the walk got.
struct VolumeSummary {
    bool firstSegmentRead;      // false: the image does not hold segment 1 whole, or
    bool readFailed;            //   it could not be read: the image gave an error
    bool complete;              // the chain ended with next 0, and nothing stopped the walk
    int segmentsRead;
    std::uint16_t segmentsAllocated;
    std::uint16_t highestInUse;
    std::uint16_t extraBytes;
    int highestRead;            // the highest segment number that the walk read
};

// One segment of the chain as it was read.
struct VolumeSegment {
    int number;              // 1 to 31
    SegmentHeader header;    // its five words as stored
    int firstEntry;          // its first entry's index in the directory's entries
    int entryCount;
    std::uint32_t endBlock;  // the block after its last entry
};

// A run of entries, to go through with a range for.
struct EntryRange {
    const VolumeEntry* first;
    const VolumeEntry* last;
    const VolumeEntry* begin() const { return first; }
    const VolumeEntry* end() const { return last; }
};

} // namespace rt11vol

#endif

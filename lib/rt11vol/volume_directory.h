// SPDX-License-Identifier: MIT
// volume_directory.h - the whole directory of an RT-11 volume: every segment of its chain, and
// every entry with its class, flags and start block, walked without printing anything.
#ifndef RT11VOL_VOLUME_DIRECTORY_H
#define RT11VOL_VOLUME_DIRECTORY_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace rt11vol {

// The directory is a chain of at most 31 segments of two blocks each; segment n starts at
// block 6 + 2 * (n - 1), and the chain starts at segment 1.
constexpr int MaxSegments = 31;
constexpr long VolumeSegmentBytes = 1024;
// An entry is 14 bytes and the extra bytes that segment 1 asks for. No entry crosses the end of
// the segment, and the end-of-segment status word always finds room behind the last one.
constexpr int BaseEntryBytes = 14;
constexpr int MaxSegmentEntries = (VolumeSegmentBytes - 12) / BaseEntryBytes;
constexpr int MaxVolumeEntries = MaxSegments * MaxSegmentEntries;
static_assert(MaxSegmentEntries == 72, "a segment without extra bytes holds 72 entries");

// The bits of a status word besides its class.
constexpr std::uint16_t EndOfSegmentBit = 0x0800;
constexpr std::uint16_t ProtectedBit = 0x8000;
constexpr std::uint16_t ReadOnlyBit = 0x4000;
constexpr std::uint16_t PrefixBlocksBit = 0x0010;
constexpr std::uint16_t ClassBits = 0x0700;

// The class of an entry, told by which one of the bits 0x0100, 0x0200 and 0x0400 it has.
enum class EntryKind { Tentative, Empty, Permanent, Unknown };

// A calendar date; year 0 when the entry has none.
struct CalendarDate {
    int year;
    int month;  // 1 to 12
    int day;    // 1 to 31
};

// A date word with its age bits: 0 is no date, and a month or day that cannot be is impossible.
enum class DateState { None, Valid, Impossible };
struct VolumeDate {
    DateState state;
    CalendarDate date;  // meaningful when state is Valid
};

// Decodes a date word: age in bits 15-14, month 13-10, day 9-5, year - 1972 in 4-0, so that
// the year is 1972 + year field + 32 * age, 1972 to 2099. Leap years count.
VolumeDate decodeVolumeDate(std::uint16_t word);

// One entry of the directory as the walk hands it over.
struct VolumeEntry {
    int segment;  // 1 to 31
    int slot;     // 0 for the segment's first entry
    EntryKind kind;
    std::uint16_t status;
    std::uint16_t name[2];
    std::uint16_t type;
    std::uint16_t length;
    std::uint16_t jobChannel;
    std::uint16_t date;
    // Where the data begin: the segment's first data block plus the lengths of the entries
    // before this one in its segment. Not cut to 16 bits, so that it never wraps to block 0.
    std::uint32_t startBlock;
    bool isProtected;
    bool isReadOnly;
    bool hasPrefixBlocks;
};

// What the walk finds wrong. The first five end the walk; what was read stays handed over.
enum class ProblemKind {
    NextOutOfRange,      // a next segment outside 1 to 31 or beyond the segments allocated
    SegmentRevisited,    // a next segment that the walk has read already: a loop
    SegmentMissing,      // a segment that the image does not hold whole
    SegmentUnreadable,   // a segment that the stream gave a read error for
    BadExtraBytes,       // extra bytes per entry that are odd or leave no room for an entry
    BadSegmentCount,     // a segments-allocated word outside 1 to 31
    NoEndOfSegment,      // a segment whose entries fill it without an end-of-segment word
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
    bool readFailed;            //   it could not be read: the stream gave an error
    bool complete;              // the chain ended with next 0, and nothing stopped the walk
    int segmentsRead;
    std::uint16_t segmentsAllocated;
    std::uint16_t highestInUse;
    std::uint16_t extraBytes;
    int highestRead;            // the highest segment number that the walk read
};

// Where the walk reads the image: a stream that can be positioned, or bytes in memory.
struct VolumeImage {
    std::FILE* stream;
    const std::uint8_t* bytes;
    std::size_t size;
};
VolumeImage volumeImageOf(std::FILE* stream);
VolumeImage volumeImageOf(const std::uint8_t* bytes, std::size_t size);

// What the walk hands over, in chain order: each entry and each problem as it meets them, and
// after each segment's entries its first data block and the block after its last entry.
// Any of the three may be null.
struct VolumeVisitor {
    void (*onSegment)(void* context, int segment, std::uint32_t firstBlock, std::uint32_t endBlock);
    void (*onEntry)(void* context, const VolumeEntry& entry);
    void (*onProblem)(void* context, const Problem& problem);
    void* context;
};

// Walks the chain from segment 1, reading each segment at most once and at most 31 of them.
// Reads nothing but the directory, prints nothing and allocates nothing.
VolumeSummary walkVolumeDirectory(const VolumeImage& image, const VolumeVisitor& visitor);

} // namespace rt11vol

#endif

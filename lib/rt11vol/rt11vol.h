// SPDX-License-Identifier: MIT
// rt11vol.h - RT-11 volume images: the first directory segment (reading, decoding, listing),
// and through volume_directory.h the whole directory.
#ifndef RT11VOL_RT11VOL_H
#define RT11VOL_RT11VOL_H

#include <rt11vol/version.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace rt11vol {

// An image holds the volume's 512-byte blocks in order, block 0 first.
constexpr long BlockSize = 512;
// The first directory segment starts at block 6.
constexpr long FirstSegmentBlock = 6;
constexpr long FirstSegmentOffset = FirstSegmentBlock * BlockSize;
constexpr int HeaderWords = 5;
constexpr int EntryWords = 7;
constexpr int EntrySlots = 72;
constexpr int EntryBytes = EntryWords * 2;
// The part of the segment that is read: 5 header words and 72 entries of 7 words.
constexpr int SegmentWords = HeaderWords + EntrySlots * EntryWords;
constexpr long SegmentBytes = SegmentWords * 2;
static_assert(EntryBytes == 14, "entries lie 14 bytes apart");
static_assert(SegmentBytes == 1018, "the segment read spans image bytes 3072 to 4089");

// Texts made by the decoders need 11 characters; the tools keep them in 16.
constexpr int NameBufferSize = 16;

// A 16-bit word packing three RADIX-50 character codes.
using Rad50Word = std::uint16_t;
// The packed creation date of an entry: month in bits 14-10, day in 9-5, year - 1972 in 4-0.
using DateWord = std::uint16_t;

// The classes of an entry, told by equality of its whole status word.
enum EntryStatus : std::uint16_t {
    Tentative = 0x0100,
    Empty = 0x0200,
    Permanent = 0x0400,
    EndOfSegment = 0x0800,
};

// The five header words of a directory segment, in image order.
struct SegmentHeader {
    std::uint16_t segs;
    std::uint16_t next;
    std::uint16_t high;
    std::uint16_t filler;
    std::uint16_t begin;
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

// The first directory segment: its header and its 72 entry slots, as stored.
struct DirectorySegment {
    SegmentHeader header;
    DirectoryEntry entries[EntrySlots];
};

// Decodes the little-endian word at bytes[0] (low byte) and bytes[1] (high byte).
inline std::uint16_t wordAt(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(unsigned(bytes[0]) | unsigned(bytes[1]) << 8);
}

// Reads one little-endian word from the stream; 0 when both bytes arrived, else 1.
int readWord(std::FILE* image, std::uint16_t& word);

// Fills the segment from image bytes 3072 to 4089; 0 on success, 1 when any word is missing.
int readDirectorySegment(std::FILE* image, DirectorySegment& segment);

// Fills the segment from an image held in memory, its first imageSize bytes; 0 when they reach
// byte 4089, else 1.
int decodeDirectorySegment(const std::uint8_t* image, std::size_t imageSize,
                           DirectorySegment& segment);

// Calls visit(entry, slot, startBlock) for each entry of the segment in slot order, up to the
// end-of-segment entry (which is not visited) or the last slot. The start block is the header's
// begin plus the lengths of the entries before, modulo 65536.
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

// Writes the three characters of a RADIX-50 word to out[0..2], without a terminator.
void decodeRad50Word(Rad50Word word, char* out);

// Writes the 10-character display name "NNNNNN.TTT" and a terminator (at least 11 characters).
void formatDisplayName(Rad50Word name0, Rad50Word name1, Rad50Word type, char* out);

// Writes the date's display text, such as "12-Mar-85", and a terminator (at least 11 characters).
void formatDateWord(DateWord date, char* out);

// Returns the date as a broken-down local time at noon, impossible months and days made 1.
std::tm dateWordToCalendar(DateWord date);

// The two looks of the listing: Lister for kelm, Burster for vorp.
enum class ListingStyle { Lister, Burster };

// The printf format of the style's title line; it takes the image path.
const char* titleFormat(ListingStyle style);

// The printf format of the style's rows; it takes the name column, the length and the start block.
const char* rowFormat(ListingStyle style);

// What the listing runs for each permanent entry, right after its line. The action gets its
// own context, the entry, the start block shown in the row and a copy of the display name
// that it may change.
struct PermanentFileAction {
    void (*run)(void* context, const DirectoryEntry& entry, std::uint16_t startBlock,
                char* displayName);
    void* context;
};

// Prints the header line, the column header and one line per entry to standard output,
// up to the end-of-segment entry or the last slot, running the action for permanent entries.
void listDirectory(const DirectorySegment& segment, ListingStyle style,
                   PermanentFileAction onPermanentFile = PermanentFileAction{nullptr, nullptr});

} // namespace rt11vol

// The whole directory, every segment of the chain.
#include <rt11vol/volume_directory.h>

#endif

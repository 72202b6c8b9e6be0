// SPDX-License-Identifier: MIT
// recovery.h - what a damaged volume still holds: every place where a directory segment can
// lie, read and judged; the segments that count (those the chain reaches, and those it no
// longer reaches) in the order of the blocks they describe, their entries taken up to what can
// be trusted; the runs of blocks whose entries are lost, split where the data show where a file
// begins or ends; and the files of it all, in block order, as a recovery writes them. Also the
// deleted files whose entries still hold a name.
#ifndef RT11VOL_RECOVERY_H
#define RT11VOL_RECOVERY_H

#include <rt11vol/directory.h>
#include <rt11vol/image.h>
#include <rt11vol/medium.h>

#include <cstdint>
#include <vector>

namespace rt11vol {

// What a segment's place holds.
enum class PlaceState : std::uint8_t {
    Data,        // beyond the segments allocated: the volume's blocks, no segment's place
    Missing,     // the image ends before the whole segment
    Unreadable,  // the image gave a read error for it
    Zeros,       // all zeros
    Garbled,     // words that make no segment: no entry of a known class, or a header that cannot be
    Segment,     // a segment's header words and entries
};

// A segment's two blocks judged by their words alone, each entry extraBytes longer than seven
// words: Zeros, Garbled or Segment.
PlaceState judgeSegment(const std::uint8_t* bytes, std::uint16_t extraBytes);

struct SegmentPlace {
    PlaceState state;
    SegmentHeader header;  // its five words as stored
    bool inChain;          // the chain from segment 1 reaches it, and it counts
    bool found;            // off the chain, it counts: its entries fit where no other segment's lie
    bool stale;            // off the chain, and left out: its entries lie where other files are, or it
                           //   is beyond the highest segment in use (an old copy)
};

// How the chain from segment 1 ends.
enum class ChainEnd : std::uint8_t {
    Whole,       // with next 0, and no segment counts beyond it
    EndsEarly,   // with next 0, but segments beyond it count
    OutOfRange,  // a next segment outside 1 to the segments allocated
    Loops,       // a next segment that the chain has reached already
    Missing,     // the next segment's place is beyond the image's end
    Unreadable,  // the next segment cannot be read
    Zeros,       // the next segment is all zeros
    Garbled,     // the next segment's words make no segment
    NoFirst,     // segment 1 holds none
};

// What an entry is taken as.
enum class EntryUse : std::uint8_t {
    File,       // a permanent file, by the name it has now
    Empty,
    Tentative,
    LostData,   // an entry whose name cannot be trusted: its blocks are lost data
    Missing,    // a file of which the image holds nothing: it lies past the image's end
    Dropped,    // an entry where the next segment's files lie: its blocks are theirs
};

// Why an entry is not taken just as it reads.
enum class EntryDamage : std::uint8_t {
    None,
    BadStatus,           // a status word of no known class, under words that make a name: that file
    NoName,              // a status word of no known class, and no name
    BadName,             // a file whose name words hold codes RT-11 never writes
    SizeFromNeighbours,  // its size runs into the files after its segment: it is what they leave
    CutAtNext,           // it runs into the next segment's files: cut where they begin
    BeyondNext,          // it lies where the next segment's files lie
    CutAtLastBlock,      // the segment's entries run past the last block a volume can have: cut at
                         //   the image's end
    CutAtImageEnd,       // it runs past the image's end: cut there
    PastImageEnd,        // the image ends before it
};

struct ScannedEntry {
    DirectoryEntry read;       // its seven words as read
    DirectoryEntry words;      // as taken: the status, size and name it has now
    int segment;               // the place it was read from
    int slot;                  // from 0
    std::uint32_t start;
    EntryUse use;
    EntryDamage damage;
    bool renamed;              // a file before it has its host name: it takes a numbered one
    bool impossibleDate;       // its date word cannot be: a file without a date
    std::uint16_t cutBlocks;   // of a file cut at the image's end, the blocks past it
    int lostNumber;            // of lost data, its number among the lost files (from 1); else 0
};

// A segment that counts, and where its entries' data lie.
struct ScannedSegment {
    int number;
    bool inChain;
    std::uint32_t begin;  // its first data block, as settled: a wrong header word is set right
    std::uint32_t end;    // the block after its last entry's
    int firstEntry;       // in the scan's entries
    int entryCount;
    bool cutShort;        // its entries stop at damage before an end-of-segment mark
};

// Blocks that no entry that counts describes, between the files of two segments.
struct LostRun {
    std::uint32_t start;
    std::uint32_t blocks;
    int after;              // the segment whose files end where the run begins, or 0
    int before;             // the segment whose files begin where it ends, or 0
    int heldBy;             // the place whose segment held their entries, as the chain tells, or 0
    PlaceState heldState;   // what that place holds
    int firstPiece;         // in the scan's pieces
    int pieceCount;
};

// A piece of a lost run: one file by what its data show, or a stretch of zeros.
struct LostPiece {
    std::uint32_t start;
    std::uint32_t blocks;
    int number;  // its number among the lost files, from 1; 0 for zeros, which are no file
    int run;
};

// A file as a recovery writes it.
enum class FileOrigin : std::uint8_t { Chain, Found, Lost };
struct RecoveredFile {
    FileOrigin origin;
    int entry;              // its entry in the scan, or -1
    int piece;              // its lost piece, or -1
    std::uint32_t start;
    std::uint32_t blocks;   // the blocks the image holds of it (none for a missing or dropped file)
    int lostNumber;         // from 1, for lost data; else 0
};

struct VolumeScan {
    bool holdsDirectory;          // some segment counts, or segment 1's header words do
    std::uint16_t segmentsAllocated;
    std::uint16_t extraBytes;
    std::uint16_t highestInUse;   // as segment 1 says it, if that can be, else the segments allocated
    std::uint32_t dataStart;      // the first data block
    std::uint32_t end;            // the block after the last that the directory describes
    std::uint64_t imageBlocks;    // the blocks the image holds
    std::uint64_t mostBlocks;     // the most the volume can have
    SegmentPlace places[MaxSegments];
    ChainEnd chainEnd;
    int chainLast;                // the chain's last segment that counts, or 0
    int chainNext;                // its next word
    int foundCount;               // the segments that count off the chain
    std::vector<ScannedSegment> segments;  // in the order of their data
    std::vector<ScannedEntry> entries;     // of each segment in turn
    std::vector<LostRun> runs;             // in block order
    std::vector<LostPiece> pieces;         // of the runs in turn
    std::vector<RecoveredFile> files;      // every file the volume names, and the lost ones, in block order
    int lostFiles;
};

// Reads every place where a segment can lie, follows the chain as far as it counts, takes the
// segments off it that fit beyond it, settles where each segment's entries lie, and splits the
// blocks that no entry describes into lost files. Reads nothing outside the image; allocates
// what the volume's directory and runs need.
void scanVolume(const Medium& medium, VolumeScan& scan);

// The name of lost file number n as a recovery writes it into a folder: LOST0001.DAT on.
void lostFileName(int number, char (&name)[16]);

// ---- Deleted files ----

// A deleted file whose entry still holds a name: an empty area under a name RT-11 can hold,
// other than the one that RT-11 gives empty areas.
bool isDeletedFile(const VolumeEntry& entry);

struct DeletedFile {
    const VolumeEntry* entry;
    // The file that may hold its first blocks, or null. RT-11 enters a new file at the start of
    // an empty area and leaves the rest of the area its name, so a file right before a deleted
    // entry in its segment may have been entered over it since: one dated that day or later, or
    // one of the two without a date, may have; a tentative file is being written there.
    const VolumeEntry* takenBy;
};
// The deleted files of the entries, in order.
void findDeletedFiles(EntryRange entries, std::vector<DeletedFile>& deleted);

} // namespace rt11vol

#endif

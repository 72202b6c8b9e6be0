// SPDX-License-Identifier: MIT
// change.h - changing a volume as RT-11 V5.5 does: a new volume's blocks, and a change planned
// on a model of the directory in memory (files entered, deleted, renamed, protected, the
// volume squeezed), checked, then encoded as the segments' bytes. The journal that makes the
// write of a change all or nothing is a format of its own here; the host's files are the
// caller's.
#ifndef RT11VOL_CHANGE_H
#define RT11VOL_CHANGE_H

#include <rt11vol/dates.h>
#include <rt11vol/directory.h>
#include <rt11vol/names.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rt11vol {

// ---- A new volume ----

// The segments that INIT gives a volume of this many blocks: up to 512, 1; up to 2,048, 4;
// up to 12,288, 16; more, 31.
std::uint16_t segmentsForBlocks(std::uint32_t blocks);

// The boot block that says there is none; the MSCP handler's (RX50 and disks of its class)
// differs in two bytes.
void bootBlock(bool mscp, std::uint8_t (&block)[BlockSize]);

// The home block: cluster size 1, directory at block 6, version V05, the volume ID and the
// owner (12 characters each, padded with spaces), system ID DECRT11A, and its checksum.
void homeBlock(const char* volumeId, const char* owner, std::uint8_t (&block)[BlockSize]);

// Segment 1 of a new volume: one empty entry from the first data block to the end, dated.
void firstSegment(std::uint32_t blocks, std::uint16_t segments, std::uint16_t extraBytes, DateWord date,
                  std::uint8_t (&segment)[2 * BlockSize]);

// ---- The directory as a change edits it ----

struct PlannedEntry {
    std::uint16_t status;
    Rad50Word name[2];
    Rad50Word type;
    std::uint16_t length;
    std::uint16_t jobChannel;
    DateWord date;
    int fromSegment;  // the segment and slot it was read from, for its extra bytes; -1: new
    int fromSlot;
};

struct PlannedSegment {
    int number;            // 1 to 31
    SegmentHeader header;  // next, high (in segment 1) and begin are set when it is encoded
    int count;
    PlannedEntry entries[EntrySlots];
};

// The whole directory in chain order, as the change will leave it.
struct DirectoryPlan {
    std::uint16_t segmentsAllocated;
    std::uint16_t extraBytes;
    std::uint16_t highestInUse;
    std::uint64_t volumeBlocks;
    int segmentCount;
    PlannedSegment segments[MaxSegments];
};

// The model of a directory that was read whole: false when it was not (a change needs all).
bool planOf(const VolumeDirectory& directory, std::uint64_t volumeBlocks, DirectoryPlan& plan);

// Where an entry is in the plan.
struct EntryPlace {
    int segment;  // index in chain order
    int slot;
};

// The start block of an entry: its segment's first data block plus the lengths before it.
std::uint32_t startOf(const DirectoryPlan& plan, EntryPlace place);

enum class PlanResult {
    Done,
    NoRoom,         // no empty area holds the file
    DirectoryFull,  // a segment must split, and every segment allocated is in use
};

// Enters a permanent file of blocks blocks into the smallest empty area that holds it, at its
// start; the rest of the area stays empty right after it. A full segment splits first. The
// file's place is set.
PlanResult planEnter(DirectoryPlan& plan, const PlannedEntry& file, EntryPlace& place);

// Makes the entry an empty area, merged with the empty areas next to it in its segment (the
// earlier entry stays, with the name it had).
void planRemove(DirectoryPlan& plan, EntryPlace place);

// A move of a file's data by squeeze.
struct BlockMove {
    std::uint32_t from;
    std::uint32_t to;
    std::uint32_t blocks;
};

// Squeezes the volume: files move down in directory order, so that the free blocks form one
// empty area at the end; BAD files and tentative entries stay where they are, and the holes
// before them take later files that fit. The directory is packed into segments of as many
// entries as fit. The moves are in the order they must be made.
void planSqueeze(DirectoryPlan& plan, std::vector<BlockMove>& moves);

// What is wrong with a planned directory, or null: two entries on one block, an entry beyond
// the volume, a segment over its room, segments beyond those allocated.
const char* planProblem(const DirectoryPlan& plan);

// The bytes of the 31 segments' places as they were read (zeros where none was).
using SegmentBytesRead = std::uint8_t[MaxSegments][2 * BlockSize];

// The plan's segment (index in chain order) as its two blocks' bytes, written over what bytes
// holds: the header words, the entries with the extra bytes they were read with (new ones
// zeros), and the end-of-segment word; what lies behind it stays.
void encodeSegment(const DirectoryPlan& plan, int index, const SegmentBytesRead& read,
                   std::uint8_t (&bytes)[2 * BlockSize]);

// ---- The journal ----

// A rollback journal: the old bytes of every piece of the image file that a change
// overwrites, with the identity of the image it belongs to and a CRC-32 over all of it.
struct JournalPiece {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
};
struct Journal {
    std::uint64_t imageVolume;  // the device, or volume serial number
    std::uint64_t imageFile;    // the inode, or file index
    std::vector<JournalPiece> pieces;
};
std::vector<std::uint8_t> encodeJournal(const Journal& journal);
// False for bytes that are not a whole journal: a torn write, or no journal at all.
bool decodeJournal(const std::vector<std::uint8_t>& bytes, Journal& journal);

} // namespace rt11vol

#endif

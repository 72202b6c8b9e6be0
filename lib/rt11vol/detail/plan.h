// SPDX-License-Identifier: MIT
// plan.h - a change to a volume planned on a model of its directory in memory, as RT-11 V5.5
// makes it: files entered into free areas, deleted, renamed, protected, the volume squeezed;
// then the plan checked and encoded as the segments' bytes. A free area is an empty entry, or
// a tentative one that a write which never finished left (with the writer's lock held, no
// program of ours is writing it): RT-11 counts and uses both alike.
#ifndef RT11VOL_DETAIL_PLAN_H
#define RT11VOL_DETAIL_PLAN_H

#include "detail/volume_directory.h"

#include <rt11vol/directory.h>
#include <rt11vol/volume.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rt11vol {

// An entry as a change will leave it, and where it was read.
struct PlannedEntry : DirectoryEntry {
    // First, in the two bytes after the words, which keeps the entry at 28 bytes: the plan's
    // entries are moved and copied whole.
    bool freedLater;  // the session's: a file that the commit frees, once the new copies are written
    int fromSegment;  // the segment and slot it was read from, for its extra bytes; -1: new
    int fromSlot;
    std::uint32_t id = 0;  // the session's, which knows the entry by it across commits
};

// An entry that was not read: a new file or empty area.
inline PlannedEntry newEntry(const DirectoryEntry& words) { return PlannedEntry{words, false, -1, -1}; }

struct PlannedSegment {
    int number;            // 1 to 31
    SegmentHeader header;  // next, high (in segment 1) and begin are set when it is encoded
    bool keepsHighWord;    // outside segment 1, the highest-in-use word stays as it is there
    int count;
    int emptyCount;        // of its entries, the free areas: a file is looked for a place only where there are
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
    int chainIndex;  // the segment's index in chain order, 0 first
    int slot;
};

inline PlannedEntry& entryAt(DirectoryPlan& plan, EntryPlace place)
{
    return plan.segments[place.chainIndex].entries[place.slot];
}
inline const PlannedEntry& entryAt(const DirectoryPlan& plan, EntryPlace place)
{
    return plan.segments[place.chainIndex].entries[place.slot];
}

// The start block of an entry: its segment's first data block plus the lengths before it.
std::uint32_t startOf(const DirectoryPlan& plan, EntryPlace place);

// The permanent file of the name that the volume had before this change (not one entered by
// it); false when there is none.
bool findReadFile(const DirectoryPlan& plan, const Rad50Word (&name)[2], Rad50Word type, EntryPlace& place);

// Where the permanent file read at the segment and slot lies in the plan now.
bool findReadEntry(const DirectoryPlan& plan, int segment, int slot, EntryPlace& place);

// Where each entry read lies in the plan now, by its index in the directory it was read from;
// chainIndex -1 for an entry that is no longer there. One pass over the plan.
void placesOfReadEntries(const DirectoryPlan& plan, const VolumeDirectory& directory, std::vector<EntryPlace>& places);

// The largest free area, in blocks.
std::uint32_t largestEmpty(const DirectoryPlan& plan);

// The blocks of all the free areas together.
std::uint32_t emptyBlocks(const DirectoryPlan& plan);

// How many more entries the directory takes: the free slots of the segments in use, short of
// the two that a segment keeps before it splits, and those of the segments not yet in use.
std::uint32_t roomForEntries(const DirectoryPlan& plan);

enum class PlanResult {
    Done,
    NoRoom,         // no free area holds the file
    DirectoryFull,  // a segment must split, and every segment allocated is in use
};

// Enters a permanent file of blocks blocks into the smallest free area that holds it, at its
// start; the rest of the area stays right after it, an empty entry that keeps the area's other
// words (a tentative entry's name among them). A file of 0 blocks goes where RT-11 puts a file
// of unknown size: into the second-largest area when it holds at least half of the largest,
// else into the largest. The file always takes a new entry, even when it uses the area up (no
// empty entry is then left): a segment without room for one more splits first. The file's
// place is set.
PlanResult planEnter(DirectoryPlan& plan, const PlannedEntry& file, EntryPlace& place);

// What planEnter would do with a file of blocks blocks, without entering it.
PlanResult planWouldEnter(const DirectoryPlan& plan, std::uint16_t blocks);

// Whether a segment with no room for one more entry can still split: one is allocated that is
// not in use. Where one can, a file fits as soon as a free area holds it.
bool segmentCanSplit(const DirectoryPlan& plan);

// The largest free area's blocks; false when there is no free area at all (one may have no
// blocks). Only the segments that hold a free area are looked through.
bool largestFreeArea(const DirectoryPlan& plan, std::uint32_t& largest);

// Makes the entry an empty area, merged with the empty areas next to it in its segment (the
// earlier entry stays, with the name it had). An area of no blocks, a file of 0 blocks deleted,
// goes from the segment, unless it is the segment's first entry.
void planRemove(DirectoryPlan& plan, EntryPlace place);

// Makes each of the entries an empty area, as planRemove does, in one pass: from the last
// place to the first, so that no removal moves a place still to come.
void planRemoveAll(DirectoryPlan& plan, std::vector<EntryPlace> places);

// Makes the empty area a permanent file again, under the name its words still hold: a deleted
// file brought back over the blocks its entry covers.
void planRestore(DirectoryPlan& plan, EntryPlace place);

// The date that squeeze gives the empty areas it leaves, whatever the day: 1999-12-31.
constexpr DateWord SqueezedAreaDate = 0x33fb;

// Squeezes the volume: files move down strictly in directory order, so that the free blocks
// form one empty area at the end. BAD files stay where they are, each renamed FILE.BAD, with
// no date and no protection; the files go into the hole before one while they fit, the first
// that does not goes after it with all that follow, and what is left of the hole stays an
// empty area. The directory is packed into segments of as many entries as fit. The moves are
// in the order they must be made.
void planSqueeze(DirectoryPlan& plan, std::vector<BlockMove>& moves);

// What is wrong with a planned directory, or null: two entries on one block, an entry beyond
// the volume, a segment over its room, segments beyond those allocated.
const char* planProblem(const DirectoryPlan& plan);

// The bytes of the 31 segments' places as they were read (zeros where none was).
using SegmentBytesRead = std::uint8_t[MaxSegments][2 * BlockSize];

// The plan's segment (index in chain order) as its two blocks' bytes, written over what bytes
// holds: the header words (the highest segment in use in segment 1 alone, as RT-11 writes
// it), the entries with the extra bytes they were read with (new ones zeros), and the
// end-of-segment word; what lies behind it stays.
void encodeSegment(const DirectoryPlan& plan, int index, const SegmentBytesRead& read,
                   std::uint8_t (&bytes)[2 * BlockSize]);

} // namespace rt11vol

#endif

// SPDX-License-Identifier: MIT
// check.h - what is wrong with a volume: every problem of its directory and its medium, and
// the notes about them, in the order of the chain. A volume with a problem is not changed.
#ifndef RT11VOL_CHECK_H
#define RT11VOL_CHECK_H

#include <rt11vol/directory.h>
#include <rt11vol/medium.h>

#include <cstdint>

namespace rt11vol {

enum class FindingKind {
    HomeBlockDirectory,  // the home block names another first directory block: first
    UnreadableBlocks,    // an ImageDisk file marks the sectors of blocks first to last unreadable
    ShortFloppy,         // a note: the floppy image ends at byte first of the medium's last
    ShortImage,          // a note: the image in block order holds first blocks of the volume's
                         //   last that its directory gives it
    WalkProblem,         // what the walk of the directory found: problem
    DataNotFollowing,    // segment (entry -1) starts its data at block first, not where the
                         //   segment before it, other (its number), ends: last
    TentativeFile,       // a note: entry is a tentative file, free space
    UnusedRad50,         // entry's name words hold codes that RT-11 never writes
    PastImageEnd,        // entry runs past the image's end: the image has first blocks
    SameName,            // entry has the host name of the entry at index other
    SameBadName,         // a note: SameName of two BAD files, which RT-11 names all FILE.BAD
    PastLastBlock,       // entry runs past block first - 1, the last that the volume can have
    HighestInUse,        // segment 1's highest in use is first, but the chain reaches last
    OrderGuessed,        // a note: no order makes sense of the directory
    SegmentZeros,        // segment is all zeros: its entries (first of them) are not said one by one
    SegmentGarbled,      // segment's words make no directory segment: nor are its first entries
    SegmentsBeyond,      // a note: the chain breaks after segment (ends there, when other is 1), and
                         //   first segments beyond it look intact
};

struct Finding {
    FindingKind kind;
    bool isNote;             // a note does not count as a problem
    int segment;             // the segment it is about, or 0
    int entry;               // the entry's index in the directory, or -1
    int other;
    const Problem* problem;  // for WalkProblem
    std::uint64_t first;
    std::uint64_t last;
};

using FindingVisitor = void (*)(void* context, const Finding& finding);

// The most blocks that the volume can have: a floppy's, or 65,535 (a partition's, if more).
std::uint64_t mostVolumeBlocks(const Medium& medium);

} // namespace rt11vol

#endif

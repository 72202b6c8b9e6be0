// SPDX-License-Identifier: MIT
// repair.h - a damaged volume made one that check finds clean and that RT-11 reads, keeping
// every file that a recovery finds: the fixes planned on a scan, each a problem and its fix
// from one table, in the manner of e2fsck's problem.c, and the blocks they write (the home
// block and the directory's own), which a session's overwrites then write through the journal.
#ifndef RT11VOL_REPAIR_H
#define RT11VOL_REPAIR_H

#include <rt11vol/medium.h>
#include <rt11vol/recovery.h>
#include <rt11vol/status.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rt11vol {

// The problems a repair fixes; the table in repair_table.cpp words each and its fix.
enum class RepairProblem : std::uint8_t {
    HomeBlock,           // numbers[0]: the first directory block it names
    SegmentsAllocated,   // numbers[0]: segment 1's word; numbers[1]: what it should be
    ExtraBytes,          // the same, of the extra bytes per entry
    HighestInUse,        // the same, of the highest segment in use
    ChainBroken,         // numbers[0]: the next word; text: why it cannot be; other: what it should be
    SegmentFound,        // numbers[0], [1]: the blocks its entries describe; numbers[2]: the segment before, or 0
    FirstDataBlock,      // numbers[0]: the word; numbers[1]: what it should be
    SegmentSplit,        // numbers[0]: the entries moved; numbers[1]: the segment they move to
    BadStatus,           // numbers[0]: the status word
    NoName,              // numbers[0]: the status word; numbers[1], [2]: its blocks; other: the lost file
    BadName,             // numbers[1], [2]: its blocks; other: the lost file
    SizeFromNeighbours,  // numbers[0]: its size word; numbers[1]: the size its neighbours leave
    CutAtNext,           // numbers[0]: the block where the next files begin; numbers[1]: the new size
    CutAtLastBlock,      // numbers[1]: the new size
    BeyondNext,
    CutAtImageEnd,       // numbers[0]: the image's blocks; numbers[1]: the new size
    PastImageEnd,
    SameName,            // other: the new name
    Tentative,           // numbers[0]: its blocks
    LostRun,             // numbers[0], [1]: the first and last block; text: whose they were; other: the files
    ZeroRun,             // numbers[0], [1]: the first and last block
    FirstSegmentAnew,    // text: what segment 1's place holds, when no segment counts
};

// One fix: the problem where it is, what it is about, and whether it frees blocks rather than
// keeping them in files (--free-lost).
struct RepairFix {
    RepairProblem problem;
    int segment;       // 0 when it is about no segment
    int slot;          // from 0, or -1
    std::uint64_t numbers[3];
    std::string name;  // the file's, as a host shows it
    std::string text;
    std::string other;
    bool frees;
};

// Whole blocks that a repair writes in place.
struct BlockWrite {
    std::uint32_t block;
    std::vector<std::uint8_t> bytes;
};

struct RepairPlan {
    std::vector<RepairFix> fixes;
    std::vector<BlockWrite> writes;  // each a run of blocks that change, in block order
    int problemsLeft;                // what check finds on the volume as the writes leave it
};

// Plans the repair of the scanned volume: the found segments linked into the chain in the order
// of their data, the header words set right, the entries that run on cut and the untrusted
// ones made empty areas or lost files, and every lost run entered as files LOST01.DAT on (or
// freed, with freeLost), the home block written anew if it names another directory. Ok, with
// no fixes for a volume that needs none; NoDirectoryFound when nothing tells where the
// directory is; NoRoomForLost when the directory cannot hold the entries the repair needs.
Status planRepair(const Medium& medium, const VolumeScan& scan, bool freeLost, RepairPlan& plan);

// The fix in words, as e2fsck puts them: the problem ("segment 1: 0 segments allocated, should
// be 7"), and the question of what is done about it ("Fix").
std::string repairProblemWords(const RepairFix& fix);
std::string repairFixWords(const RepairFix& fix);

// The name a repair gives lost file number n: LOST01.DAT to LOST99.DAT, then LOS100.DAT on.
void repairLostName(int number, char (&name)[16]);

} // namespace rt11vol

#endif

// SPDX-License-Identifier: MIT
// change.h - how rt11vol changes a volume, all or nothing: the image opened for writing and
// locked, a journal that an unfinished change left rolled back, the directory read and
// checked; then a planned change written in the one safe order.
#ifndef RT11VOL_TOOL_CHANGE_H
#define RT11VOL_TOOL_CHANGE_H

#include "run.h"

#include <cstdint>
#include <vector>

// Opens the run's image for a change: a regular file, open for reading and writing, locked for
// this run alone, a change that a crash cut short rolled back, the volume found in it and its
// directory read whole, and nothing that check would find wrong with it. The plan holds the
// directory then. ExitSuccess, or ExitFailure after saying why.
int openVolumeForChange(Run& run, const VolumeOptions& options);

// Rolls back a change that did not finish, if the image has its journal: the old blocks
// written back and flushed, then the journal removed. The image must be open for writing and
// locked. ExitSuccess, or ExitFailure after saying why.
int recoverJournal(Run& run, HostImage& image);

// A file's data, written to free blocks before the directory names them.
struct DataWrite {
    std::uint32_t block;
    std::uint32_t blocks;
    const std::uint8_t* bytes;
};

// Writes the change that the run's plan holds: the data into free blocks, flushed; the journal
// of every block that the change overwrites; squeeze's moves; the directory blocks, flushed;
// then the journal removed. Whatever fails, the volume is left as it was (or, when even that
// fails, with a journal that the next command rolls back). ExitSuccess or ExitTrouble.
int commitChange(Run& run, const std::vector<DataWrite>& data, const std::vector<rt11vol::BlockMove>& moves);

// The index of the entry at the place in the directory as it was read, by the plan's origin.
const rt11vol::PlannedEntry& plannedEntry(const Run& run, rt11vol::EntryPlace place);

// The host name of a planned entry, such as SWAP.SYS.
void plannedName(const rt11vol::PlannedEntry& entry, char* name, std::size_t size);

#endif

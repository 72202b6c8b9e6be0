// SPDX-License-Identifier: MIT
// rt11vol_run.h - what rt11vol's end-to-end tests share: runs in a folder, and a whole volume
// of three segments, chained out of block order, with files of every kind.
#ifndef RT11VOL_TESTS_RT11VOL_RUN_H
#define RT11VOL_TESTS_RT11VOL_RUN_H

#include "harness.h"
#include "image_builder.h"

#include <string>
#include <vector>

const std::string Rt11vol = RT11VOL_BINARY;

// Runs rt11vol in the folder, in UTC unless the options say otherwise.
inline ToolRun rt11volRun(const std::string& folder, const std::vector<std::string>& args,
                          RunOptions options = RunOptions{})
{
    options.workingDirectory = folder;
    options.environment.insert(options.environment.begin(), "TZ=UTC0");
    return runTool(Rt11vol, args, options);
}

inline long long utcNoon(int year, int month, int day)
{
    return daysFromCivil(year, month, day) * 86400 + 12 * 3600;
}

// Segments 1, 3 and 2, in that order along the chain:
//   1 (data from block 20): SWAP.SYS, 3 blocks, protected, 12 March 1985; 2 empty blocks;
//     FOO (no type), 1 block, 4 July 2010
//   3 (from 26): LETTER.TXT, 2 blocks, read-only, 31 December 2099; NEW.DAT, tentative, 1 block
//   2 (from 29): A.B.DAT, 1 block, no date; an entry of status 0, 1 block; DIR.SAV, 2 blocks,
//     protected and read-only, 1 January 1999
// Blocks 20 to 35 hold a pattern that names each block.
inline ImageBuilder wholeVolume()
{
    ImageBuilder image(36);
    image.header(4, 3, 3, 0, 20)
        .permanent("SWAP.SYS", 3, dateWord(12, 3, 1985), ProtectedFile)
        .empty(2)
        .permanent("FOO", 1, dateWord(4, 7, 2010))
        .endOfSegment();
    image.segment(3)
        .header(4, 2, 0, 0, 26)
        .permanent("LETTER.TXT", 2, dateWord(31, 12, 2099), ReadOnlyFile)
        .entryWords(0x0100, rad50("NEW"), 0, rad50("DAT"), 1, dateWord(1, 1, 2000))
        .endOfSegment();
    image.segment(2)
        .header(4, 0, 0, 0, 29)
        .permanent("A.B.DAT", 1, 0)
        .entryWords(0x0000, 0, 0, 0, 1, 0)
        .permanent("DIR.SAV", 2, dateWord(1, 1, 1999), ProtectedFile | ReadOnlyFile)
        .endOfSegment();
    image.patternBlocks(20, 16);
    return image;
}

#endif

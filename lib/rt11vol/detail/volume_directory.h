// SPDX-License-Identifier: MIT
// volume_directory.h - the whole directory as the library holds it: the segments in chain order,
// every entry of each and the problems the walk met, in fixed tables as large as a directory
// can be; read along the chain from segment 1. The library's own, and its tests'.
#ifndef RT11VOL_DETAIL_VOLUME_DIRECTORY_H
#define RT11VOL_DETAIL_VOLUME_DIRECTORY_H

#include <rt11vol/directory.h>
#include <rt11vol/image.h>

namespace rt11vol {

// Each entry can bring two problems (status and date), each segment two, the walk's end one.
constexpr int MaxProblems = 2 * MaxVolumeEntries + 2 * MaxSegments + 2;

// A whole directory: the segments in chain order, every entry of each in order, and the
// problems the walk met, in fixed tables as large as a directory can be.
struct VolumeDirectory {
    VolumeSummary summary;
    int segmentCount;
    VolumeSegment segments[MaxSegments];
    int entryCount;
    VolumeEntry entries[MaxVolumeEntries];
    int problemCount;
    Problem problems[MaxProblems];
};

// Reads the directory along its chain from segment 1, each segment at most once. Reads nothing
// but the directory's blocks, prints nothing and allocates nothing. The summary says how far
// it got; problems are in the directory, and an image without a whole segment 1 has none.
void readVolumeDirectory(const Image& image, VolumeDirectory& directory);

// Every entry of the directory in chain order, or those of one of its segments.
inline EntryRange entriesOf(const VolumeDirectory& directory)
{
    return EntryRange{directory.entries, directory.entries + directory.entryCount};
}
inline EntryRange entriesOf(const VolumeDirectory& directory, const VolumeSegment& segment)
{
    const VolumeEntry* first = directory.entries + segment.firstEntry;
    return EntryRange{first, first + segment.entryCount};
}

// Whether the directory read from a volume makes sense: segment 1's header sane (1 to 31
// segments allocated, the highest in use within them, even extra bytes that leave room for an
// entry, its data after the directory), the chain sound, and every entry of segment 1 of a
// known class.
bool directoryChecksOut(const VolumeDirectory& directory);

// Whether a problem ends the walk, so that the directory was not read to its end.
bool endsWalk(ProblemKind kind);

} // namespace rt11vol

#endif

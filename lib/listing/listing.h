// SPDX-License-Identifier: MIT
// listing.h - the directory listing of the first segment as kelm and vorp print it: their title
// and row formats, and the printing walk. kelm's and vorp's own; not installed.
#ifndef RT11VOL_LISTING_H
#define RT11VOL_LISTING_H

#include <rt11vol/directory.h>

#include <cstdint>

namespace rt11vol {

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
    void (*run)(void* context, const DirectoryEntry& entry, std::uint16_t startBlock, char* displayName);
    void* context;
};

// Prints the header line, the column header and one line per entry to standard output,
// up to the end-of-segment entry or the last slot, running the action for permanent entries.
void listDirectory(const DirectorySegment& segment, ListingStyle style,
                   PermanentFileAction onPermanentFile = PermanentFileAction{nullptr, nullptr});

} // namespace rt11vol

#endif

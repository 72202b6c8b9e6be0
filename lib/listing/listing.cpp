// SPDX-License-Identifier: MIT
// listing.cpp - prints the directory listing of a segment in the lister's or the burster's style.
#include "listing.h"

#include <cstdio>

#include <cstring>

namespace rt11vol {

// The styles differ only in the line break that opens the Lister title. listDirectory does not
// print a title, so its caller passes this format to printf, with the path as the one argument.
const char* titleFormat(ListingStyle style)
{
    return style == ListingStyle::Lister ? "\nDirectory of RT-11 disk image file '%s'\n\n"
                                         : "Directory of RT-11 disk image file '%s'\n\n";
}

// Both formats must take a string and two 16-bit numbers in the same order, because printRow
// passes the same arguments to either. The widths are minimums: a length of 1000 pushes the rest
// of the row right instead of being cut.
const char* rowFormat(ListingStyle style)
{
    return style == ListingStyle::Lister ? " %-11s  %3hu  %4hu" : "  %-11s  %3hu  %4hu";
}

namespace {

// A row has no line break of its own: the caller ends it with one or with the date column.
void printRow(ListingStyle style, const char* nameColumn, std::uint16_t length,
              std::uint16_t startBlock)
{
    std::printf(rowFormat(style), nameColumn, length, startBlock);
}

// The date ends the row's line before the action runs, so whatever the action prints starts on a
// line of its own.
void listPermanentEntry(const DirectoryEntry& entry, ListingStyle style, std::uint16_t startBlock,
                        PermanentFileAction onPermanentFile)
{
    char displayName[NameBufferSize];
    formatDisplayName(entry.name[0], entry.name[1], entry.type, displayName);
    printRow(style, displayName, entry.length, startBlock);

    char dateText[NameBufferSize];
    formatDateWord(entry.date, dateText);
    std::printf("  %s\n", dateText);

    if (onPermanentFile.run != nullptr) {
        char nameCopy[NameBufferSize];
        // The action may edit all NameBufferSize bytes, but the copy ends with this call, so it
        // must not keep the pointer.
        std::memcpy(nameCopy, displayName, sizeof nameCopy);
        onPermanentFile.run(onPermanentFile.context, entry, startBlock, nameCopy);
    }
}

} // namespace

void listDirectory(const DirectorySegment& segment, ListingStyle style,
                   PermanentFileAction onPermanentFile)
{
    const SegmentHeader& header = segment.header;
    std::printf("segs %hu, next %hu, high %hu, filler %hu, begin %hu\n\n", header.segs,
                header.next, header.high, header.filler, header.begin);
    std::printf("              Size  Block   Date\n");

    // The start block comes from the walk, not from the entry; the slot number is not needed here.
    forEachEntry(segment, [&](const DirectoryEntry& entry, int, std::uint16_t startBlock) {
        // The whole status value must match: an entry with any further bit set lands in the
        // default case, which prints no row and runs no action.
        switch (entry.status) {
        case Tentative:
            printRow(style, "<temp>", entry.length, startBlock);
            std::printf("\n");
            break;
        case Empty:
            printRow(style, "<empty>", entry.length, startBlock);
            std::printf("\n");
            break;
        case Permanent:
            listPermanentEntry(entry, style, startBlock, onPermanentFile);
            break;
        default:
            std::printf("Unknown status %hu 0x%04hx\n", entry.status, entry.status);
            break;
        }
    });
}

} // namespace rt11vol

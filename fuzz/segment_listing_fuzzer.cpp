// SPDX-License-Identifier: MIT
// segment_listing_fuzzer.cpp - the input is an image: its first directory segment is decoded,
// walked and listed in both styles, and every permanent entry's name and date are checked.
#include "fuzz_check.h"
#include "detail/layout.h"
#include "listing.h"

#include <rt11vol/rt11vol.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace rt11vol;

namespace {

bool isRad50Character(char c)
{
    return c == ' ' || c == '$' || c == '.' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The walk visits the slots from the first, each once and in order, up to the end-of-segment
// entry or the last slot; each entry's start block is the previous one's plus its length.
void checkWalk(const DirectorySegment& segment)
{
    int nextSlot = 0;
    std::uint16_t expectedStart = segment.header.begin;
    forEachEntry(segment, [&](const DirectoryEntry& entry, int slot, std::uint16_t startBlock) {
        fuzzCheck(slot == nextSlot && &entry == &segment.entries[slot], "the walk takes the slots in order");
        fuzzCheck(entry.status != EndOfSegment, "the end-of-segment entry is not visited");
        fuzzCheck(startBlock == expectedStart, "start block is begin plus the lengths before it");
        expectedStart = static_cast<std::uint16_t>(startBlock + entry.length);
        ++nextSlot;
    });
    fuzzCheck(nextSlot == EntrySlots || segment.entries[nextSlot].status == EndOfSegment,
              "the walk stops only at the end-of-segment entry or after the last slot");
}

// The listing hands each permanent entry over as the walk meets it, with the walk's start
// block, and with its display name: ten RADIX-50 characters with the full stop at the
// seventh, whatever the name words hold.
struct PermanentEntries {
    const DirectorySegment* segment;
    int slots[EntrySlots];
    std::uint16_t startBlocks[EntrySlots];
    int count;
    int seen;
};

void checkPermanentEntry(void* context, const DirectoryEntry& entry, std::uint16_t startBlock,
                         char* displayName)
{
    PermanentEntries& expected = *static_cast<PermanentEntries*>(context);
    fuzzCheck(expected.seen < expected.count, "only permanent entries reach the action");
    const int slot = expected.slots[expected.seen];
    fuzzCheck(&entry == &expected.segment->entries[slot], "the action gets the entry itself");
    fuzzCheck(startBlock == expected.startBlocks[expected.seen], "the action gets the walk's start block");
    ++expected.seen;

    fuzzCheck(std::strlen(displayName) == 10, "display name is 10 characters");
    fuzzCheck(displayName[6] == '.', "display name has its full stop at position 7");
    for (int i = 0; i < 10; ++i)
        fuzzCheck(isRad50Character(displayName[i]), "display name is RADIX-50 text");

    char dateText[NameBufferSize];
    std::memset(dateText, 'x', sizeof dateText);
    formatDateWord(entry.date, dateText);
    const std::size_t length = std::strlen(dateText);
    fuzzCheck(length == 9 || length == 10, "date text is 9 or 10 characters");
}

void checkListing(const DirectorySegment& segment, ListingStyle style)
{
    PermanentEntries expected{&segment, {}, {}, 0, 0};
    forEachEntry(segment, [&expected](const DirectoryEntry& entry, int slot, std::uint16_t startBlock) {
        if (entry.status != Permanent)
            return;
        expected.slots[expected.count] = slot;
        expected.startBlocks[expected.count] = startBlock;
        ++expected.count;
    });
    listDirectory(segment, style, PermanentFileAction{checkPermanentEntry, &expected});
    fuzzCheck(expected.seen == expected.count, "every permanent entry reaches the action");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DirectorySegment segment;
    const int failed = decodeDirectorySegment(data, size, segment);
    fuzzCheck(failed == (size < std::size_t(FirstSegmentBlock * BlockSize + ListedSegmentBytes) ? 1 : 0),
              "the segment is decoded exactly when the image holds bytes 3072 to 4089");
    if (failed == 0) {
        checkWalk(segment);
        checkListing(segment, ListingStyle::Lister);
        checkListing(segment, ListingStyle::Burster);
    }
    return 0;
}

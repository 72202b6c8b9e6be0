// segment_listing_fuzzer.cpp - the input is an image: its first directory segment is read
// and listed in both styles, and every permanent entry's name and date are checked on the way.
#include "fuzz_check.h"
#include "rt11vol.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

bool isRad50Character(char c)
{
    return c == ' ' || c == '$' || c == '.' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The walk hands each permanent entry over as it lies in the segment, with the start block
// that the lengths before it add up to and with its display name: ten RADIX-50 characters
// with the full stop at the seventh, whatever the name words hold.
void checkPermanentEntry(void* context, const DirectoryEntry& entry, std::uint16_t startBlock,
                         char* displayName)
{
    const DirectorySegment& segment = *static_cast<const DirectorySegment*>(context);
    const std::ptrdiff_t index = &entry - segment.entries;
    fuzzCheck(index >= 0 && index < EntrySlots, "the entry is one of the segment's slots");
    fuzzCheck(entry.status == Permanent, "only permanent entries reach the action");

    std::uint16_t expectedStart = segment.header.begin;
    for (std::ptrdiff_t before = 0; before < index; ++before) {
        fuzzCheck(segment.entries[before].status != EndOfSegment, "the walk stops at the end");
        expectedStart = static_cast<std::uint16_t>(expectedStart + segment.entries[before].length);
    }
    fuzzCheck(startBlock == expectedStart, "start block is begin plus the lengths before it");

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An empty memory stream cannot be opened; an empty image fails on volume info anyway.
    if (size == 0)
        return 0;
    std::FILE* image = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    fuzzCheck(image != nullptr, "fmemopen");

    DirectorySegment segment;
    const int failed = readDirectorySegment(image, segment);
    fuzzCheck(failed == (size < FirstSegmentOffset + SegmentBytes ? 1 : 0),
              "the segment is read exactly when the image holds bytes 3072 to 4089");
    if (failed == 0) {
        listDirectory(segment, ListingStyle::Lister, PermanentFileAction{checkPermanentEntry, &segment});
        listDirectory(segment, ListingStyle::Burster, PermanentFileAction{checkPermanentEntry, &segment});
    }
    std::fclose(image);
    return 0;
}

// SPDX-License-Identifier: MIT
// segment.cpp - the words of a directory segment: its header and its entries, decoded from the
// segment's bytes and encoded into them; and the first segment read as kelm and vorp read it.
#include "detail/layout.h"

#include <cstring>

namespace rt11vol {

SegmentHeader decodeSegmentHeader(const std::uint8_t* segment)
{
    return SegmentHeader{wordAt(segment + SegmentsAllocatedAt), wordAt(segment + NextSegmentAt),
                         wordAt(segment + HighestInUseAt), wordAt(segment + ExtraBytesAt),
                         wordAt(segment + FirstDataBlockAt)};
}

DirectoryEntry decodeEntry(const std::uint8_t* entry)
{
    return DirectoryEntry{wordAt(entry + StatusAt),
                          {wordAt(entry + NameAt), wordAt(entry + NameAt + 2)},
                          wordAt(entry + TypeAt),
                          wordAt(entry + LengthAt),
                          wordAt(entry + JobChannelAt),
                          wordAt(entry + DateAt)};
}

void encodeSegmentHeader(const SegmentHeader& header, std::uint8_t* segment)
{
    putWord(segment + SegmentsAllocatedAt, header.segs);
    putWord(segment + NextSegmentAt, header.next);
    putWord(segment + HighestInUseAt, header.high);
    putWord(segment + ExtraBytesAt, header.filler);
    putWord(segment + FirstDataBlockAt, header.begin);
}

void encodeEntry(const DirectoryEntry& words, std::uint8_t* entry)
{
    putWord(entry + StatusAt, words.status);
    putWord(entry + NameAt, words.name[0]);
    putWord(entry + NameAt + 2, words.name[1]);
    putWord(entry + TypeAt, words.type);
    putWord(entry + LengthAt, words.length);
    putWord(entry + JobChannelAt, words.jobChannel);
    putWord(entry + DateAt, words.date);
}

namespace {

// Slots lie 14 bytes apart whatever the filler word says, and every slot is stored as the image
// holds it, also those after the end-of-segment entry.
void decodeListedSegment(const std::uint8_t* bytes, DirectorySegment& segment)
{
    segment.header = decodeSegmentHeader(bytes);
    for (int slot = 0; slot < EntrySlots; ++slot)
        segment.entries[slot] = decodeEntry(bytes + FirstEntryAt + slot * EntryBytes);
}

} // namespace

int readDirectorySegment(std::FILE* image, DirectorySegment& segment)
{
    // A seek past the end succeeds and the read then comes short. A seek that fails outright
    // (a pipe) would leave the stream at block 0, whose bytes are no directory.
    std::uint8_t bytes[SegmentBytes];
    const Transfer read = readBlocks(imageOfStream(image), FirstSegmentBlock, SegmentBlocks, bytes);
    if (read.bytes < std::size_t(ListedSegmentBytes))
        return 1;
    decodeListedSegment(bytes, segment);
    return 0;
}

int decodeDirectorySegment(const std::uint8_t* image, std::size_t imageSize, DirectorySegment& segment)
{
    const std::size_t start = std::size_t(FirstSegmentBlock * BlockSize);
    if (imageSize < start + std::size_t(ListedSegmentBytes))
        return 1;
    decodeListedSegment(image + start, segment);
    return 0;
}

} // namespace rt11vol

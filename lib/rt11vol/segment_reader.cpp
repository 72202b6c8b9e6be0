// segment_reader.cpp - reads the first directory segment of an image, word by word.
#include "rt11vol.h"

int readWord(std::FILE* image, std::uint16_t& word)
{
    unsigned char bytes[2];
    if (std::fread(bytes, sizeof bytes, 1, image) != 1)
        return 1;
    word = static_cast<std::uint16_t>(unsigned(bytes[0]) | unsigned(bytes[1]) << 8);
    return 0;
}

int readDirectorySegment(std::FILE* image, DirectorySegment& segment)
{
    // A seek past the end succeeds and the first read then fails. A seek that fails outright
    // (a pipe) would leave the stream at block 0, whose bytes are no directory.
    if (std::fseek(image, FirstSegmentOffset, SEEK_SET) != 0)
        return 1;

    SegmentHeader& header = segment.header;
    std::uint16_t* const headerWords[HeaderWords] = {
        &header.segs, &header.next, &header.high, &header.filler, &header.begin,
    };
    for (std::uint16_t* word : headerWords)
        if (readWord(image, *word) != 0)
            return 1;

    // Slots lie 14 bytes apart whatever the filler word says, and the end-of-segment entry
    // does not stop the read: every slot is stored as the image holds it.
    for (DirectoryEntry& entry : segment.entries) {
        std::uint16_t* const entryWords[EntryWords] = {
            &entry.status, &entry.name[0], &entry.name[1], &entry.type,
            &entry.length, &entry.jobChannel, &entry.date,
        };
        for (std::uint16_t* word : entryWords)
            if (readWord(image, *word) != 0)
                return 1;
    }
    return 0;
}

// segment_reader.cpp - reads the first directory segment of an image, word by word.
#include "rt11vol.h"

namespace {

// Reads the words in order into their places; stops at the first that does not arrive whole.
template <std::size_t Count>
int readWordsInto(std::FILE* image, std::uint16_t* const (&places)[Count])
{
    for (std::uint16_t* place : places)
        if (readWord(image, *place) != 0)
            return 1;
    return 0;
}

} // namespace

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
    if (readWordsInto(image, headerWords) != 0)
        return 1;

    // Slots lie 14 bytes apart whatever the filler word says, and the end-of-segment entry
    // does not stop the read: every slot is stored as the image holds it.
    for (DirectoryEntry& entry : segment.entries) {
        std::uint16_t* const entryWords[EntryWords] = {
            &entry.status, &entry.name[0], &entry.name[1], &entry.type,
            &entry.length, &entry.jobChannel, &entry.date,
        };
        if (readWordsInto(image, entryWords) != 0)
            return 1;
    }
    return 0;
}

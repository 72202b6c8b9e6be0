// SPDX-License-Identifier: MIT
// segment_reader.cpp - reads the first directory segment of an image, from a stream or from bytes.
#include <rt11vol/rt11vol.h>

namespace rt11vol {

namespace {

// Puts the 509 words of the segment, in image order, into their fields. Slots lie 14 bytes
// apart whatever the filler word says, and every slot is stored as the image holds it, also
// those after the end-of-segment entry.
void assignSegmentWords(const std::uint16_t (&words)[SegmentWords], DirectorySegment& segment)
{
    SegmentHeader& header = segment.header;
    header.segs = words[0];
    header.next = words[1];
    header.high = words[2];
    header.filler = words[3];
    header.begin = words[4];
    const std::uint16_t* word = words + HeaderWords;
    for (DirectoryEntry& entry : segment.entries) {
        entry.status = word[0];
        entry.name[0] = word[1];
        entry.name[1] = word[2];
        entry.type = word[3];
        entry.length = word[4];
        entry.jobChannel = word[5];
        entry.date = word[6];
        word += EntryWords;
    }
}

} // namespace

int readWord(std::FILE* image, std::uint16_t& word)
{
    std::uint8_t bytes[2];
    if (std::fread(bytes, sizeof bytes, 1, image) != 1)
        return 1;
    word = wordAt(bytes);
    return 0;
}

int readDirectorySegment(std::FILE* image, DirectorySegment& segment)
{
    // A seek past the end succeeds and the first read then fails. A seek that fails outright
    // (a pipe) would leave the stream at block 0, whose bytes are no directory.
    if (std::fseek(image, FirstSegmentOffset, SEEK_SET) != 0)
        return 1;
    // Word by word through the stream's buffer; the first word that is missing ends the read.
    std::uint16_t words[SegmentWords];
    for (std::uint16_t& word : words)
        if (readWord(image, word) != 0)
            return 1;
    assignSegmentWords(words, segment);
    return 0;
}

int decodeDirectorySegment(const std::uint8_t* image, std::size_t imageSize,
                           DirectorySegment& segment)
{
    if (imageSize < std::size_t(FirstSegmentOffset + SegmentBytes))
        return 1;
    std::uint16_t words[SegmentWords];
    for (int i = 0; i < SegmentWords; ++i)
        words[i] = wordAt(image + FirstSegmentOffset + 2 * i);
    assignSegmentWords(words, segment);
    return 0;
}

} // namespace rt11vol

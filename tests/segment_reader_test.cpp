// SPDX-License-Identifier: MIT
// segment_reader_test.cpp - reading the first directory segment out of an image.
#include "harness.h"
#include "image_builder.h"

#include <rt11vol/rt11vol.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace rt11vol;

namespace {

// Reads the segment of an image held in a real (temporary) file, as the tools do.
int readSegmentOf(const Bytes& image, DirectorySegment& segment)
{
    // The rewind matters twice: writing leaves the position at the end of the image, and C asks
    // for a repositioning between writing to a stream and reading from it.
    std::FILE* file = scratchStream();
    writeBytes(file, image);
    std::rewind(file);
    const int result = readDirectorySegment(file, segment);
    std::fclose(file);
    return result;
}

// The size goes along with the bytes, so that a cut image can be told from a whole one.
int decodeSegmentOf(const Bytes& image, DirectorySegment& segment)
{
    return decodeDirectorySegment(image.data(), image.size(), segment);
}

// Both ways into a segment, from a stream and from bytes, must agree on every image.
struct Reader {
    const char* name;
    int (*read)(const Bytes& image, DirectorySegment& segment);
};
const Reader Readers[] = {{"stream", readSegmentOf}, {"bytes", decodeSegmentOf}};

bool sameSegment(const DirectorySegment& a, const DirectorySegment& b)
{
    // Comparing the whole structures also covers any field added to DirectorySegment later.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The segment starts at byte 6 * 512 = 3072 and holds 5 header words and 72 slots of 7 words: 3072
// + 2 * (5 + 72 * 7) = 4090. An image of 4089 bytes lacks half of the last word and must give 1.
TEST(SegmentReader, SucceedsExactlyFromImagesOf4090Bytes)
{
    // Every length from the empty image to past the segment: only the last word's arrival counts.
    const Bytes full = ImageBuilder(9).header(4, 0, 1, 0, 14).endOfSegment().bytes();
    for (const Reader& reader : Readers)
        for (std::size_t length = 0; length <= 4100; ++length) {
            DirectorySegment segment;
            // The cuts run up to 4100 bytes, so the full image must be at least that long; eight
            // blocks of 512 bytes would end at 4096.
            const Bytes cut(full.begin(), full.begin() + long(length));
            EXPECT_EQ(reader.read(cut, segment), length >= 4090 ? 0 : 1) << reader.name << ", " << length << " bytes";
        }
}

TEST(SegmentReader, WordsAreLowByteFirst)
{
    Bytes image = ImageBuilder(8).bytes();
    // The two bytes differ so that the order shows: read high byte first, they would give 0x3412.
    image[3072] = 0x34;
    image[3073] = 0x12;
    DirectorySegment segment;
    ASSERT_EQ(readSegmentOf(image, segment), 0);
    EXPECT_EQ(segment.header.segs, 0x1234);
}

TEST(SegmentReader, EveryFieldOfHeaderAndSlotsComesFromItsPlace)
{
    ImageBuilder image(8);
    image.header(1, 2, 3, 4, 5);
    // Distinct words in every slot, the end marker first: nothing stops the read early.
    image.entryWords(0x0800, 100, 101, 102, 103, 105, 104);
    for (int slot = 1; slot < EntrySlots; ++slot) {
        // Steps of 10 leave room for the seven words of a slot: slot 1 has 1010 to 1016 and slot 2
        // has 1020 to 1026, so a word taken from a neighbouring slot cannot pass for the right
        // one.
        const std::uint16_t base = static_cast<std::uint16_t>(1000 + slot * 10);
        image.entryWords(base, base + 1, base + 2, base + 3, base + 4, base + 6, base + 5);
    }
    for (const Reader& reader : Readers) {
        SCOPED_TRACE(reader.name);
        // A fresh segment for each reader keeps the first one's values from hiding a field that
        // the second leaves unset.
        DirectorySegment segment;
        ASSERT_EQ(reader.read(image.bytes(), segment), 0);

        const SegmentHeader& h = segment.header;
        EXPECT_EQ(h.segs, 1);
        EXPECT_EQ(h.next, 2);
        EXPECT_EQ(h.high, 3);
        EXPECT_EQ(h.filler, 4);
        EXPECT_EQ(h.begin, 5);
        EXPECT_EQ(segment.entries[0].status, 0x0800);
        EXPECT_EQ(segment.entries[0].date, 105);
        for (int slot = 1; slot < EntrySlots; ++slot) {
            const DirectoryEntry& e = segment.entries[slot];
            const int base = 1000 + slot * 10;
            EXPECT_EQ(e.status, base) << slot;
            EXPECT_EQ(e.name[0], base + 1) << slot;
            EXPECT_EQ(e.name[1], base + 2) << slot;
            EXPECT_EQ(e.type, base + 3) << slot;
            EXPECT_EQ(e.length, base + 4) << slot;
            EXPECT_EQ(e.jobChannel, base + 5) << slot;
            EXPECT_EQ(e.date, base + 6) << slot;
        }
    }
}

TEST(SegmentReader, FillerMovesNothing)
{
    ImageBuilder image(8);
    // Byte 3096 is the status of slot 1: 3072 + 10 header bytes + 14 bytes of slot 0. A reader
    // that skipped 2 filler bytes would look at 3098 instead.
    image.header(1, 0, 1, 2, 8).word(3096, 0x0400);
    DirectorySegment segment;
    ASSERT_EQ(readSegmentOf(image.bytes(), segment), 0);
    EXPECT_EQ(segment.header.filler, 2);
    EXPECT_EQ(segment.entries[1].status, 0x0400);
}

TEST(SegmentReader, BytesOutsideTheSegmentChangeNothing)
{
    // The image is made longer than the segment so that there are bytes to scribble on behind it
    // as well as before it.
    const Bytes plain = workedExampleImage().resize(16 * 512).bytes();
    Bytes scribbled = plain;
    for (std::size_t i = 0; i < scribbled.size(); ++i)
        if (i < 3072 || i >= 4090)
            scribbled[i] = static_cast<std::uint8_t>(~scribbled[i]);

    // The stream reader's result from the plain image is the one yardstick for both readers.
    DirectorySegment fromPlain;
    ASSERT_EQ(readSegmentOf(plain, fromPlain), 0);
    for (const Reader& reader : Readers) {
        DirectorySegment fromScribbled;
        ASSERT_EQ(reader.read(scribbled, fromScribbled), 0);
        EXPECT_TRUE(sameSegment(fromPlain, fromScribbled)) << reader.name;
    }
}

} // namespace

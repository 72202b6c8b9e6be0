// SPDX-License-Identifier: MIT
// listing_test.cpp - the directory listing in both styles and the action it runs per file.
#include "harness.h"
#include "image_builder.h"
#include "listing.h"
#include "worked_example.h"

#include <rt11vol/rt11vol.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rt11vol;

namespace {

DirectorySegment segmentOf(const ImageBuilder& image)
{
    DirectorySegment segment;
    EXPECT_EQ(decodeDirectorySegment(image.bytes().data(), image.bytes().size(), segment), 0);
    return segment;
}

std::string listingOf(const ImageBuilder& image, ListingStyle style = ListingStyle::Lister,
                      PermanentFileAction action = PermanentFileAction{nullptr, nullptr})
{
    const DirectorySegment segment = segmentOf(image);
    return captureStdout([&] { listDirectory(segment, style, action); });
}

const std::string ListerHeadOf14 =
    "segs 1, next 0, high 1, filler 0, begin 14\n"
    "\n"
    "              Size  Block   Date\n";

ImageBuilder volume()
{
    ImageBuilder image(8);
    image.header(1, 0, 1, 0, 14);
    return image;
}

TEST(Listing, WorkedExampleInTheListerStyle)
{
    EXPECT_EQ(listingOf(workedExampleImage(), ListingStyle::Lister), WorkedExampleListerListing);
}

TEST(Listing, WorkedExampleInTheBursterStyle)
{
    EXPECT_EQ(listingOf(workedExampleImage(), ListingStyle::Burster), WorkedExampleBursterListing);
}

TEST(Listing, TitlesAndRowsOfTheTwoStyles)
{
    EXPECT_STREQ(titleFormat(ListingStyle::Lister), "\nDirectory of RT-11 disk image file '%s'\n\n");
    EXPECT_STREQ(titleFormat(ListingStyle::Burster), "Directory of RT-11 disk image file '%s'\n\n");
    EXPECT_STREQ(rowFormat(ListingStyle::Lister), " %-11s  %3hu  %4hu");
    EXPECT_STREQ(rowFormat(ListingStyle::Burster), "  %-11s  %3hu  %4hu");
}

struct ActionCall {
    std::uint16_t length;
    std::uint16_t startBlock;
    std::string displayName;
};

void recordCall(void* context, const DirectoryEntry& entry, std::uint16_t startBlock,
                char* displayName)
{
    std::fflush(stdout);
    auto* calls = static_cast<std::vector<ActionCall>*>(context);
    calls->push_back(ActionCall{entry.length, startBlock, displayName});
    // What the action prints must land right after its entry's line.
    std::printf("action %s\n", displayName);
    displayName[0] = '#';
}

TEST(Listing, ActionRunsAfterEachPermanentLineWithItsStartBlockAndName)
{
    std::vector<ActionCall> calls;
    const std::string out =
        listingOf(workedExampleImage(), ListingStyle::Burster, PermanentFileAction{recordCall, &calls});

    ASSERT_EQ(calls.size(), 4u);
    const struct {
        std::uint16_t length, startBlock;
        const char* name;
    } expected[] = {
        {25, 14, "SWAP  .SYS"}, {3, 39, "LETTER.TXT"}, {1, 464, "A     .B  "}, {7, 470, "NEW   .DAT"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].length, expected[i].length);
        EXPECT_EQ(calls[i].startBlock, expected[i].startBlock);
        EXPECT_EQ(calls[i].displayName, expected[i].name);
    }
    EXPECT_EQ(out,
              "segs 4, next 0, high 1, filler 0, begin 14\n"
              "\n"
              "              Size  Block   Date\n"
              "  SWAP  .SYS    25    14  12-Mar-85\n"
              "action SWAP  .SYS\n"
              "  LETTER.TXT     3    39  01-Jan-99\n"
              "action LETTER.TXT\n"
              "  <empty>      412    42\n"
              "  <temp>        10   454\n"
              "  A     .B       1   464  00-???-72\n"
              "action A     .B  \n"
              "Unknown status 33792 0x8400\n"
              "  NEW   .DAT     7   470  05-Jun-100\n"
              "action NEW   .DAT\n");
}

TEST(Listing, UnknownStatusesPrintTheWordAndMoveTheStartBlock)
{
    ImageBuilder image = volume();
    image.entryWords(0x8400, rad50("OLD"), 0, rad50("DAT"), 5, 0)
        .entryWords(0, 0, 0, 0, 6, 0)
        .entryWords(0xFFFF, 0, 0, 0, 7, 0)
        .entryWords(0x0600, 0, 0, 0, 8, 0)  // two class bits at once
        .permanent("X.Y", 1, 0)
        .endOfSegment();
    EXPECT_EQ(listingOf(image), ListerHeadOf14 +
                                    "Unknown status 33792 0x8400\n"
                                    "Unknown status 0 0x0000\n"
                                    "Unknown status 65535 0xffff\n"
                                    "Unknown status 1536 0x0600\n"
                                    " X     .Y       1    40  00-???-72\n");
}

TEST(Listing, StartBlockWrapsAt65536)
{
    ImageBuilder image(8);
    image.header(1, 0, 1, 0, 65530).empty(10).tentative(3).endOfSegment();
    EXPECT_EQ(listingOf(image, ListingStyle::Burster),
              "segs 1, next 0, high 1, filler 0, begin 65530\n"
              "\n"
              "              Size  Block   Date\n"
              "  <empty>       10  65530\n"
              "  <temp>         3     4\n");
}

TEST(Listing, NumbersWiderThanTheirFieldsPushTheLineRight)
{
    ImageBuilder image = volume();
    image.permanent("BIG.DSK", 1000, dateWord(12, 3, 1985)).empty(65535).endOfSegment();
    EXPECT_EQ(listingOf(image), ListerHeadOf14 +
                                    " BIG   .DSK   1000    14  12-Mar-85\n"
                                    " <empty>      65535  1014\n");
}

TEST(Listing, EndOfSegmentFirstPrintsOnlyTheHead)
{
    ImageBuilder image = volume();
    image.endOfSegment().permanent("HIDDEN.TXT", 1, 0);
    EXPECT_EQ(listingOf(image), ListerHeadOf14);
}

TEST(Listing, EntriesBehindTheEndMarkerAreNeitherListedNorActedOn)
{
    ImageBuilder image = volume();
    image.permanent("SEEN.TXT", 2, 0).endOfSegment().permanent("HIDDEN.TXT", 1, 0);
    std::vector<ActionCall> calls;
    const std::string out =
        listingOf(image, ListingStyle::Lister, PermanentFileAction{recordCall, &calls});
    EXPECT_EQ(out, ListerHeadOf14 +
                       " SEEN  .TXT     2    14  00-???-72\n"
                       "action SEEN  .TXT\n");
    EXPECT_EQ(calls.size(), 1u);
}

TEST(Listing, WithoutEndMarkerAll72SlotsAreListed)
{
    // A zeroed segment: no end marker, and status 0 is no class.
    const std::string out = listingOf(ImageBuilder(8));
    std::string expected =
        "segs 0, next 0, high 0, filler 0, begin 0\n"
        "\n"
        "              Size  Block   Date\n";
    for (int slot = 0; slot < EntrySlots; ++slot)
        expected += "Unknown status 0 0x0000\n";
    EXPECT_EQ(out, expected);
}

// Slot and start block of each entry that the walk visits, as "slot:block" words.
std::string walkOf(const ImageBuilder& image)
{
    std::string visits;
    forEachEntry(segmentOf(image), [&visits](const DirectoryEntry&, int slot, std::uint16_t startBlock) {
        visits += std::to_string(slot) + ":" + std::to_string(startBlock) + " ";
    });
    return visits;
}

TEST(EntryWalk, VisitsEveryClassUpToTheEndMarkerWithRunningStartBlocks)
{
    ImageBuilder image(8);
    image.header(1, 0, 1, 0, 65530)
        .permanent("A.DAT", 4, 0)
        .empty(10)
        .entryWords(0x8400, 0, 0, 0, 3, 0)
        .tentative(1)
        .endOfSegment()
        .permanent("AFTER.DAT", 1, 0);
    EXPECT_EQ(walkOf(image), "0:65530 1:65534 2:8 3:11 ");
}

TEST(EntryWalk, WithoutEndMarkerVisitsAll72Slots)
{
    ImageBuilder image(8);
    image.header(1, 0, 1, 0, 0);
    for (int slot = 0; slot < EntrySlots; ++slot)
        image.empty(1);
    std::string expected;
    for (int slot = 0; slot < EntrySlots; ++slot)
        expected += std::to_string(slot) + ":" + std::to_string(slot) + " ";
    EXPECT_EQ(walkOf(image), expected);
}

} // namespace

// SPDX-License-Identifier: MIT
// vorp_test.cpp - vorp run as a user runs it: its output, the files it writes, their bytes and times.
#include "harness.h"
#include "image_builder.h"
#include "vorp_run.h"
#include "worked_example.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string Usage =
    "Bursts files from RT-11 disk images\n"
    "Usage: vorp imagefilename [options]\n";

const std::string WorkedExample =
    std::string(WorkedExampleBursterTitle) + WorkedExampleBursterListing;

void expectWorkedExampleFiles(const TempDir& dir, const ImageBuilder& image, bool lower)
{
    const ExtractedFile files[] = {
        {lower ? "swap.sys" : "SWAP.SYS", 14, 25, noonUtc(1985, 3, 12)},
        {lower ? "letter.txt" : "LETTER.TXT", 39, 3, noonUtc(1999, 1, 1)},
        {lower ? "a.b" : "A.B", 464, 1, noonUtc(1972, 1, 1)},
        {lower ? "new.dat" : "NEW.DAT", 470, 7, noonUtc(2000, 6, 5)},
    };
    for (const ExtractedFile& file : files)
        expectExtracted(dir, image, file);
}

TEST(Vorp, WithoutArgumentsPrintsTheUsage)
{
    TempDir dir;
    EXPECT_EQ(vorpOutput(dir, {}), Usage);
    EXPECT_TRUE(dir.names().empty());
}

TEST(Vorp, ExtractsTheWorkedExample)
{
    TempDir dir;
    const ImageBuilder image = workedExampleImage();
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    EXPECT_EQ(vorpOutput(dir, {"disk.dsk"}), WorkedExample);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.B", "LETTER.TXT", "NEW.DAT", "SWAP.SYS", "disk.dsk"}));
    expectWorkedExampleFiles(dir, image, false);
    EXPECT_TRUE(sameBytes(image.bytes(), readFile(dir.file("disk.dsk"))));
}

TEST(Vorp, LowerGivesSmallHostNamesAndLeavesTheListingAlone)
{
    TempDir dir;
    const ImageBuilder image = workedExampleImage();
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    EXPECT_EQ(vorpOutput(dir, {"disk.dsk", "-lower"}), WorkedExample);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.b", "disk.dsk", "letter.txt", "new.dat", "swap.sys"}));
    expectWorkedExampleFiles(dir, image, true);
}

TEST(Vorp, OnlyTheExactOptionLowersAndOthersAreIgnoredSilently)
{
    const struct {
        std::vector<std::string> options;
        bool lower;
    } cases[] = {
        {{"-lower", "-lower"}, true},
        {{"junk", "-lower", "x"}, true},
        {{"-LOWER"}, false},
        {{"-Lower"}, false},
        {{"--lower"}, false},
        {{"-lowerx"}, false},
        {{"lower"}, false},
        {{""}, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ImageBuilder image = volume(15);
        image.permanent("SWAP.SYS", 1, dateWord(12, 3, 1985)).endOfSegment().patternBlocks(14, 1);
        ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
        std::vector<std::string> args = {"disk.dsk"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.options[0]);
        EXPECT_EQ(vorpOutput(dir, args),
                  bursterTitle("disk.dsk") + Head + "  SWAP  .SYS     1    14  12-Mar-85\n");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{c.lower ? "disk.dsk" : "SWAP.SYS",
                                                         c.lower ? "swap.sys" : "disk.dsk"}));
    }
}

TEST(Vorp, LowerAsTheOnlyArgumentIsTheImagePath)
{
    TempDir dir;
    EXPECT_EQ(vorpOutput(dir, {"-lower"}), bursterTitle("-lower") + "Couldn't open file.\n");
}

TEST(Vorp, ImageLevelFailuresEndTheRunAfterTheTitle)
{
    TempDir dir;
    ASSERT_TRUE(workedExampleImage().resize(4089).writeTo(dir.file("short.dsk")));
    EXPECT_EQ(vorpOutput(dir, {"missing.dsk", "-lower"}), bursterTitle("missing.dsk") + "Couldn't open file.\n");
    EXPECT_EQ(vorpOutput(dir, {""}), bursterTitle("") + "Couldn't open file.\n");
    EXPECT_EQ(vorpOutput(dir, {"short.dsk"}), bursterTitle("short.dsk") + "Failed on volume info.\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"short.dsk"});
}

TEST(Vorp, LongImagePathIsUsedWhole)
{
    TempDir dir;
    const std::string folder(200, 'f');
    ASSERT_TRUE(makeFolder(dir.file(folder)));
    const std::string path = folder + "/disk.dsk";
    const ImageBuilder image = workedExampleImage();
    ASSERT_TRUE(image.writeTo(dir.file(path)));
    EXPECT_EQ(vorpOutput(dir, {path}), bursterTitle(path) + WorkedExampleBursterListing);
    expectWorkedExampleFiles(dir, image, false);
}

TEST(Vorp, FileOfLengthZeroIsCreatedEmptyAndDated)
{
    TempDir dir;
    ImageBuilder image = volume(8);
    image.permanent("EMPTY.DAT", 0, dateWord(4, 7, 1976)).endOfSegment();
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    EXPECT_EQ(vorpOutput(dir, {"disk.dsk"}),
              bursterTitle("disk.dsk") + Head + "  EMPTY .DAT     0    14  04-Jul-76\n");
    expectExtracted(dir, image, {"EMPTY.DAT", 0, 0, noonUtc(1976, 7, 4)});
}

TEST(Vorp, FileWhollyBeyondTheEndGivesOneMessagePerBlockCountedWithinTheFile)
{
    TempDir dir;
    ImageBuilder image(8);
    image.header(1, 0, 1, 0, 100).permanent("GONE.DAT", 3, dateWord(1, 2, 1980)).endOfSegment();
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    EXPECT_EQ(vorpOutput(dir, {"disk.dsk"}),
              bursterTitle("disk.dsk") +
                  "segs 1, next 0, high 1, filler 0, begin 100\n"
                  "\n"
                  "              Size  Block   Date\n"
                  "  GONE  .DAT     3   100  01-Feb-80\n"
                  "Read of block 0 failed\n"
                  "Read of block 1 failed\n"
                  "Read of block 2 failed\n");
    expectExtracted(dir, image, {"GONE.DAT", 100, 3, noonUtc(1980, 2, 1)});
}

TEST(Vorp, FileRunningPastTheEndKeepsWhatArrivedAndZeroesTheRest)
{
    TempDir dir;
    // FULL fills the buffer with its pattern first; the cut file must not show any of it.
    ImageBuilder image = volume(20);
    image.permanent("FULL.DAT", 4, 0).permanent("CUT.DAT", 4, 0).endOfSegment().patternBlocks(14, 6);
    image.resize(19 * 512 + 100);
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    EXPECT_EQ(vorpOutput(dir, {"disk.dsk"}), bursterTitle("disk.dsk") + Head +
                                                 "  FULL  .DAT     4    14  00-???-72\n"
                                                 "  CUT   .DAT     4    18  00-???-72\n"
                                                 "Read of block 1 failed\n"
                                                 "Read of block 2 failed\n"
                                                 "Read of block 3 failed\n");
    expectExtracted(dir, image, {"FULL.DAT", 14, 4, noonUtc(1972, 1, 1)});
    // Block 18 whole, 100 bytes of block 19, zeros after.
    expectExtracted(dir, image, {"CUT.DAT", 18, 4, noonUtc(1972, 1, 1)});
}

TEST(Vorp, BlockIndicesFrom32768OnArePrintedUnsigned)
{
    TempDir dir;
    ImageBuilder image(8);
    image.header(1, 0, 1, 0, 8).permanent("HUGE.DAT", 32770, 0).endOfSegment();
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    const std::string out = vorpOutput(dir, {"disk.dsk"});
    EXPECT_NE(out.find("Read of block 32767 failed\nRead of block 32768 failed\nRead of block 32769 failed\n"),
              std::string::npos);
    EXPECT_EQ(out.find("block -"), std::string::npos);
    EXPECT_EQ(readFile(dir.file("HUGE.DAT")).size(), 32770u * 512);
}

TEST(Vorp, DatesAreNoonLocalTimeWithDaysCarriedIntoTheNextMonth)
{
    const struct {
        const char* zone;
        std::uint16_t date;
        long long expected;
    } cases[] = {
        {"TZ=UTC0", dateWord(12, 3, 1985), noonUtc(1985, 3, 12)},
        {"TZ=UTC0", 0x0BED, noonUtc(1985, 3, 3)},  // day 31 of February 1985
        {"TZ=UTC0", dateWord(31, 4, 1990), noonUtc(1990, 5, 1)},
        {"TZ=UTC0", 0xFFFF, noonUtc(2003, 1, 31)},  // month 31 taken as January
        // Central European time: one hour east in winter, two in summer.
        {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", dateWord(12, 3, 1985), noonUtc(1985, 3, 12) - 3600},
        {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", dateWord(5, 6, 2000), noonUtc(2000, 6, 5) - 7200},
        {"TZ=EST5EDT,M4.1.0,M10.5.0", dateWord(4, 7, 1976), noonUtc(1976, 7, 4) + 4 * 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " date " + std::to_string(c.date));
        // The Windows C runtime takes no rules in TZ, and applies today's US rule to every year.
        if (std::strchr(c.zone, ',') != nullptr && !timeZoneRulesWork())
            continue;
        TempDir dir;
        ImageBuilder image = volume(15);
        image.permanent("DATED.TXT", 1, c.date).endOfSegment();
        ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
        RunOptions options;
        options.environment = {c.zone};
        vorpOutput(dir, {"disk.dsk"}, options);
        expectExtracted(dir, image, {"DATED.TXT", 14, 1, c.expected});
    }
}

TEST(Vorp, NeverWritesTheImageThroughItsNameALinkOrASymbolicLink)
{
    TempDir dir;
    ImageBuilder image = volume(30);
    image.permanent("DISK.DSK", 2, 0)
        .permanent("HARD.LNK", 2, 0)
        .permanent("SOFT.LNK", 2, 0)
        .permanent("AFTER.TXT", 2, dateWord(1, 1, 1980))
        .endOfSegment()
        .patternBlocks(14, 8);
    ASSERT_TRUE(image.writeTo(dir.file("DISK.DSK")));
    ASSERT_TRUE(makeHardLink(dir.file("DISK.DSK"), dir.file("HARD.LNK")));
    if (!makeSymbolicLink("DISK.DSK", dir.file("SOFT.LNK")))
        GTEST_SKIP() << "no symbolic links here (wine makes none)";
    const FileTimes before = fileTimes(dir.file("DISK.DSK"));

    EXPECT_EQ(vorpOutput(dir, {"DISK.DSK"}), bursterTitle("DISK.DSK") + Head +
                                                 "  DISK  .DSK     2    14  00-???-72\n"
                                                 "File 'DISK.DSK' is the image itself (skipped)\n"
                                                 "  HARD  .LNK     2    16  00-???-72\n"
                                                 "File 'HARD.LNK' is the image itself (skipped)\n"
                                                 "  SOFT  .LNK     2    18  00-???-72\n"
                                                 "File 'SOFT.LNK' is the image itself (skipped)\n"
                                                 "  AFTER .TXT     2    20  01-Jan-80\n");
    EXPECT_TRUE(sameBytes(image.bytes(), readFile(dir.file("DISK.DSK"))));
    EXPECT_EQ(fileTimes(dir.file("DISK.DSK")).modification, before.modification);
    expectExtracted(dir, image, {"AFTER.TXT", 20, 2, noonUtc(1980, 1, 1)});
}

TEST(Vorp, FailedWriteIsReportedOnceAfterTheBlockMessagesAndTheFileIsStillDated)
{
    if (!fileSizeLimitsWork())
        GTEST_SKIP() << "a process has no file-size limit on this platform";
    TempDir dir;
    // BIG has 10 blocks, of which the image holds 4; under a limit of 4096 bytes per file it
    // cannot be written whole.
    ImageBuilder image = volume(18);
    image.permanent("BIG.DAT", 10, dateWord(2, 2, 1982))
        .permanent("SMALL.DAT", 2, dateWord(3, 3, 1983))
        .endOfSegment()
        .patternBlocks(14, 4);
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    RunOptions options;
    options.fileSizeLimit = 4096;
    std::string expected = bursterTitle("disk.dsk") + Head + "  BIG   .DAT    10    14  02-Feb-82\n";
    for (int block = 4; block < 10; ++block)
        expected += "Read of block " + std::to_string(block) + " failed\n";
    expected += "Write to file 'BIG.DAT' failed\n"
                "  SMALL .DAT     2    24  03-Mar-83\n"
                "Read of block 0 failed\n"
                "Read of block 1 failed\n";
    EXPECT_EQ(vorpOutput(dir, {"disk.dsk"}, options), expected);

    EXPECT_EQ(readFile(dir.file("BIG.DAT")).size(), 4096u);
    EXPECT_EQ(fileTimes(dir.file("BIG.DAT")).modification, noonUtc(1982, 2, 2));
    expectExtracted(dir, image, {"SMALL.DAT", 24, 2, noonUtc(1983, 3, 3)});
}

TEST(Vorp, HostFileThatCannotBeCreatedIsSkippedAndTheRunGoesOn)
{
    TempDir dir;
    // A folder of the same name, and the names "." and "..", cannot be opened as files.
    ImageBuilder image = volume(24);
    image.permanent("LETTER.TXT", 2, dateWord(1, 1, 1999))
        .permanent("", 1, dateWord(2, 2, 1982))
        .entryWords(0x0400, rad50("  ."), 0, 0, 1, dateWord(2, 2, 1982))
        .permanent("NEXT.TXT", 1, dateWord(3, 3, 1983))
        .endOfSegment()
        .patternBlocks(14, 5);
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    ASSERT_TRUE(makeFolder(dir.file("LETTER.TXT")));

    EXPECT_EQ(vorpOutput(dir, {"disk.dsk"}), bursterTitle("disk.dsk") + Head +
                                                 "  LETTER.TXT     2    14  01-Jan-99\n"
                                                 "Couldn't open file 'LETTER.TXT' (skipped)\n"
                                                 "        .        1    16  02-Feb-82\n"
                                                 "Couldn't open file '.' (skipped)\n"
                                                 "    .   .        1    17  02-Feb-82\n"
                                                 "Couldn't open file '..' (skipped)\n"
                                                 "  NEXT  .TXT     1    18  03-Mar-83\n");
    EXPECT_NE(fileTimes(dir.file("LETTER.TXT")).modification, noonUtc(1999, 1, 1));
    EXPECT_NE(fileTimes(dir.path()).modification, noonUtc(1982, 2, 2));
    expectExtracted(dir, image, {"NEXT.TXT", 18, 1, noonUtc(1983, 3, 3)});
}

TEST(Vorp, ExistingFileIsTruncatedAndTheLaterOfTwoSameNamesWins)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("AB.MAC"), Bytes(100000, 'x')));
    ImageBuilder image = volume(20);
    image.entryWords(0x0400, rad50("A B"), 0, rad50("MAC"), 3, dateWord(1, 1, 1980))
        .permanent("AB.MAC", 2, dateWord(2, 2, 1981))
        .endOfSegment()
        .patternBlocks(14, 5);
    ASSERT_TRUE(image.writeTo(dir.file("disk.dsk")));
    EXPECT_EQ(vorpOutput(dir, {"disk.dsk"}), bursterTitle("disk.dsk") + Head +
                                                 "  A B   .MAC     3    14  01-Jan-80\n"
                                                 "  AB    .MAC     2    17  02-Feb-81\n");
    expectExtracted(dir, image, {"AB.MAC", 17, 2, noonUtc(1981, 2, 2)});
}

} // namespace

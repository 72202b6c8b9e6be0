// SPDX-License-Identifier: MIT
// rt11vol_extract_test.cpp - rt11vol extract run as a user runs it: the files it writes, their
// bytes, names and times, what it refuses and reports, and its exit status.
#include "harness.h"
#include "image_builder.h"
#include "platform.h"
#include "rt11vol_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Block numbers count from the start of the image, so {"SWAP.SYS", 20, 3, ...} stands for image
// blocks 20 to 22. The name is given as it appears in the folder, hence in lower case after a run
// with --lower.
struct WrittenFile {
    const char* name;
    std::size_t firstBlock;
    std::size_t blocks;
    long long time;  // -1: the time of the extraction
};

// The file holds exactly its blocks of the image and has its time.
void expectWritten(const std::string& folder, const ImageBuilder& image, const WrittenFile& file)
{
    // The same helper checks files of many tests, and the trace puts the file's name beside a
    // failure.
    SCOPED_TRACE(file.name);
    const std::string path = folder + "/" + file.name;
    // The times are taken before readFile below, because reading a file can move its access time,
    // and the check of that time would then fail.
    const FileTimes times = fileTimes(path);
    if (file.time >= 0) {
        EXPECT_EQ(times.modification, file.time);
        EXPECT_EQ(times.access, file.time);
    } else {
        // The moment of the run is not known here, so a lower bound has to do. The dated files are
        // checked exactly above.
        EXPECT_GT(times.modification, utcNoon(2020, 1, 1)) << "a file without a date has the time of now";
    }
    // For a file that runs past the end of a cut image this holds only if blocks() gives zeros
    // there, which is what the tool is expected to write.
    EXPECT_TRUE(sameBytes(image.blocks(file.firstBlock, file.blocks), readFile(path)));
}

// The order is that of the volume's directory, which is also the order in which -v prints the
// names. Lists compared with folderNames are alphabetical instead. A.B.DAT carries no date, hence
// its -1.
const WrittenFile WholeVolumeFiles[] = {
    {"SWAP.SYS", 20, 3, utcNoon(1985, 3, 12)}, {"FOO", 25, 1, utcNoon(2010, 7, 4)},
    {"LETTER.TXT", 26, 2, utcNoon(2099, 12, 31)}, {"A.B.DAT", 29, 1, -1},
    {"DIR.SAV", 31, 2, utcNoon(1999, 1, 1)},
};

// The image in image/, the files in out/, and outside/ for what links point to.
struct Scene {
    // The scene keeps its own copy of the image, so a temporary such as wholeVolume() may be
    // passed. GoogleTest's ASSERT macros cannot be used in a constructor, so a failed step is
    // recorded and the test goes on.
    explicit Scene(const ImageBuilder& volume) : image(volume)
    {
        for (const char* name : {"image", "out", "outside"})
            EXPECT_TRUE(makeFolder(root.file(name)));
        EXPECT_TRUE(volume.writeTo(imagePath()));
    }
    // The image lies outside out/, so a listing of out/ shows extracted files alone.
    std::string imagePath() const { return root.file("image/volume.dsk"); }
    std::string out() const { return root.file("out"); }
    std::string out(const std::string& name) const { return out() + "/" + name; }
    // The tool runs with out/ as its working folder. Without -C its files land there, and relative
    // paths in the arguments start there. The arguments are taken by value so that the command
    // word can be put in front of them.
    ToolRun extract(std::vector<std::string> args, RunOptions options = RunOptions{}) const
    {
        args.insert(args.begin(), "extract");
        return rt11volRun(out(), args, options);
    }
    // The start of every report about the image.
    std::string report() const { return "rt11vol: " + imagePath() + ": "; }
    // wholeVolume() has one entry whose status word is zero. Runs on it therefore report this line
    // and end with status 1 even when nothing else goes wrong, so the tests compare the whole of
    // standard error to tell other problems apart.
    std::string unknownStatusNote() const { return report() + "segment 2, slot 2: unknown status 0x0000\n"; }

    TempDir root;
    ImageBuilder image;
};

TEST(Rt11volExtract, WritesEveryFileOfTheWholeChainExactlyAndDated)
{
    const Scene scene(wholeVolume());
    // No -C and no names: the whole volume goes into the working folder.
    const ToolRun run = scene.extract({scene.imagePath()});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, scene.unknownStatusNote());
    EXPECT_EQ(run.exitStatus, 1) << "the entry of unknown class is a problem";
    EXPECT_EQ(folderNames(scene.out()), (Names{"A.B.DAT", "DIR.SAV", "FOO", "LETTER.TXT", "SWAP.SYS"}))
        << "protected and read-only files are extracted, the tentative NEW.DAT is not";
    for (const WrittenFile& file : WholeVolumeFiles)
        expectWritten(scene.out(), scene.image, file);
    // The builder's bytes in memory are the reference, so a change to the image on disk would show
    // here.
    EXPECT_TRUE(sameBytes(scene.image.bytes(), readFile(scene.imagePath())));
}

TEST(Rt11volExtract, IntoAFolderOfItsOwnWithLowerCaseNamesAndVerbose)
{
    const Scene scene(wholeVolume());
    ASSERT_TRUE(makeFolder(scene.root.file("elsewhere")));
    // The path starts from out/, so "../elsewhere" is the folder just made beside it.
    const ToolRun run = scene.extract({"-v", "--lower", "-C", "../elsewhere", scene.imagePath()});
    // With -v the names go to standard output, one a line, in directory order and in the lower
    // case in which they are written.
    EXPECT_EQ(run.out, "swap.sys\nfoo\nletter.txt\na.b.dat\ndir.sav\n");
    EXPECT_EQ(run.exitStatus, 1) << "the entry of unknown class is a problem";
    // With -C the working folder must stay empty.
    EXPECT_EQ(folderNames(scene.out()), Names{});
    EXPECT_EQ(folderNames(scene.root.file("elsewhere")), (Names{"a.b.dat", "dir.sav", "foo", "letter.txt", "swap.sys"}));
    expectWritten(scene.root.file("elsewhere"), scene.image, {"letter.txt", 26, 2, utcNoon(2099, 12, 31)});
}

TEST(Rt11volExtract, NamesChooseFilesInAnyCaseWithWildcards)
{
    const struct {
        Names patterns;
        Names written;
        std::string err;
    } cases[] = {
        {{"*.SAV"}, {"DIR.SAV"}, ""},
        {{"swap.sys", "foo"}, {"FOO", "SWAP.SYS"}, ""},
        {{"FOO."}, {"FOO"}, ""},
        {{"????.%%%"}, {"SWAP.SYS"}, ""},
        {{"?????.%%%"}, {}, "no file matches \"?????.%%%\"\n"},
        {{"*.*"}, {"A.B.DAT", "DIR.SAV", "FOO", "LETTER.TXT", "SWAP.SYS"}, ""},
        {{"a.b.*"}, {"A.B.DAT"}, ""},
        {{"NEW.DAT"}, {}, "no file matches \"NEW.DAT\"\n"},
        {{"*.MAC", "D*"}, {"DIR.SAV"}, "no file matches \"*.MAC\"\n"},
    };
    // A fresh scene for each row keeps files of an earlier row out of the listing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patterns[0]);
        const Scene scene(wholeVolume());
        Names args = {scene.imagePath()};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        const ToolRun run = scene.extract(args);
        EXPECT_EQ(folderNames(scene.out()), c.written);
        // The note about the directory comes first, then the name without a match. In the last row
        // "*.MAC" is reported although "D*" found a file.
        EXPECT_EQ(run.err, scene.unknownStatusNote() + (c.err.empty() ? "" : scene.report() + c.err));
        EXPECT_EQ(run.exitStatus, 1) << "the entry of unknown class, and any name that matches nothing";
    }
}

// What is in the way of SWAP.SYS before the run, and what must hold after it.
struct InTheWay {
    const char* what;
    bool force;
    // It runs after the scene is set up and before the tool. A false return skips the row instead
    // of failing it.
    bool (*make)(const Scene& scene);  // false: this platform cannot make it
    const char* report;  // after "rt11vol: IMAGE: "; empty when SWAP.SYS is written
    // It runs after the tool and looks only at what the row is about. The loop itself checks FOO
    // and the image for the rows it runs.
    void (*check)(const Scene& scene);
};

// SWAP.SYS takes 3 blocks, 1536 bytes, so these 700 bytes cannot be mistaken for it, not even by
// length.
const Bytes Old(700, 'o');

bool makeRegularFile(const Scene& scene) { return writeFile(scene.out("SWAP.SYS"), Old); }
// The target is written first, so the link has something to point to. Its text is relative to
// out/, the folder that holds the link.
bool makeLinkOutside(const Scene& scene)
{
    return writeFile(scene.root.file("outside/target"), Old) &&
           makeSymbolicLink("../outside/target", scene.out("SWAP.SYS"));
}
// Nothing makes outside/none, so the link has a name to lead to but no file.
bool makeDanglingLink(const Scene& scene) { return makeSymbolicLink("../outside/none", scene.out("SWAP.SYS")); }
bool makeFolderInTheWay(const Scene& scene) { return makeFolder(scene.out("SWAP.SYS")); }
bool makeFifoInTheWay(const Scene& scene) { return makeFifo(scene.out("SWAP.SYS")); }
bool makeLinkToImage(const Scene& scene) { return makeSymbolicLink(scene.imagePath(), scene.out("SWAP.SYS")); }
// A hard link is a second name of the same file, with no link to follow, so comparing paths would
// not show that this is the image.
bool makeHardLinkToImage(const Scene& scene) { return makeHardLink(scene.imagePath(), scene.out("SWAP.SYS")); }

void oldFileStays(const Scene& scene) { EXPECT_TRUE(sameBytes(Old, readFile(scene.out("SWAP.SYS")))); }
void outsideStays(const Scene& scene) { EXPECT_TRUE(sameBytes(Old, readFile(scene.root.file("outside/target")))); }
// Both halves matter: the link must not be replaced, and nothing may be written through it.
void linkStays(const Scene& scene)
{
    EXPECT_EQ(fileKind(scene.out("SWAP.SYS")), FileKind::Link);
    outsideStays(scene);
}
// Creating a file through the dangling link would make outside/none, which is why that folder must
// still be empty.
void nothingOutside(const Scene& scene) { EXPECT_EQ(folderNames(scene.root.file("outside")), Names{}); }
// The contents alone would not do: had the tool written through a link, reading the same path
// would give the right bytes. The kind shows that a regular file has taken the link's place.
void replacedByTheFile(const Scene& scene)
{
    expectWritten(scene.out(), scene.image, {"SWAP.SYS", 20, 3, utcNoon(1985, 3, 12)});
    EXPECT_EQ(fileKind(scene.out("SWAP.SYS")), FileKind::Regular);
}
void replacedLinkOutsideStays(const Scene& scene)
{
    replacedByTheFile(scene);
    outsideStays(scene);
}
void folderStays(const Scene& scene)
{
    EXPECT_EQ(fileKind(scene.out("SWAP.SYS")), FileKind::Folder);
}
// Only the kind is checked, since opening a FIFO that has no writer would block the test.
void fifoStays(const Scene& scene)
{
    EXPECT_EQ(fileKind(scene.out("SWAP.SYS")), FileKind::Fifo);
}
void imageStays(const Scene& scene) { EXPECT_TRUE(sameBytes(scene.image.bytes(), readFile(scene.imagePath()))); }

// Without --force a file and a link, even a dangling one, are left with the same report. With it
// those give way, but a folder, a FIFO and the image under another name are still refused, each
// for its own stated reason.
const InTheWay ThingsInTheWay[] = {
    {"a file", false, makeRegularFile, "SWAP.SYS: exists; not replaced (--force replaces it)", oldFileStays},
    {"a file, with --force", true, makeRegularFile, "", replacedByTheFile},
    {"a link to a file outside", false, makeLinkOutside, "SWAP.SYS: exists; not replaced (--force replaces it)", linkStays},
    {"a link to a file outside, with --force", true, makeLinkOutside, "", replacedLinkOutsideStays},
    {"a dangling link", false, makeDanglingLink, "SWAP.SYS: exists; not replaced (--force replaces it)", nothingOutside},
    {"a folder, with --force", true, makeFolderInTheWay, "SWAP.SYS: a folder of that name is in the way; not written", folderStays},
    {"a FIFO, with --force", true, makeFifoInTheWay,
     "SWAP.SYS: something that is not a regular file is in the way; not written", fifoStays},
    {"a link to the image, with --force", true, makeLinkToImage, "SWAP.SYS: is the image itself; not written", imageStays},
    {"a hard link to the image, with --force", true, makeHardLinkToImage, "SWAP.SYS: is the image itself; not written",
     imageStays},
};

TEST(Rt11volExtract, WhatIsInTheWayIsLeftAloneAndReportedUnlessForceMayReplaceIt)
{
    for (const InTheWay& thing : ThingsInTheWay) {
        SCOPED_TRACE(thing.what);
        const Scene scene(wholeVolume());
        // A platform without links or FIFOs skips the row and says so in the output.
        if (!thing.make(scene)) {
            std::printf("not tried here: %s\n", thing.what);
            continue;
        }
        Names args = {scene.imagePath()};
        // extract() later puts its command word in front, which gives "extract --force IMAGE".
        if (thing.force)
            args.insert(args.begin(), "--force");
        RunOptions options;
        // Opening a FIFO for writing waits for a reader, so a tool that tried it would hang; the
        // limit turns that into a failure.
        options.timeoutSeconds = 20;
        const ToolRun run = scene.extract(args, options);
        // An empty text in the table means that SWAP.SYS is written, so only the usual note is
        // expected.
        const std::string report = *thing.report ? scene.report() + thing.report + "\n" : "";
        EXPECT_EQ(run.err, scene.unknownStatusNote() + report);
        EXPECT_EQ(run.exitStatus, 1) << "the entry of unknown class, and anything in the way";
        thing.check(scene);
        // One file that is refused must not stop the others: FOO comes after SWAP.SYS in the
        // directory and is still extracted.
        expectWritten(scene.out(), scene.image, {"FOO", 25, 1, utcNoon(2010, 7, 4)});
        imageStays(scene);
    }
}

TEST(Rt11volExtract, TheImageItselfIsNeverWritten)
{
    // The image lies in the folder under the name of one of its own files.
    TempDir dir;
    // The last argument of header() is the block where the first file begins: DISK.DSK takes
    // blocks 14 and 15, NEXT.TXT block 16.
    ImageBuilder image(20);
    image.header(1, 0, 1, 0, 14).permanent("DISK.DSK", 2, 0).permanent("NEXT.TXT", 1, 0).endOfSegment().patternBlocks(14, 3);
    ASSERT_TRUE(image.writeTo(dir.file("DISK.DSK")));
    // With --force an existing file may be replaced, so only the check that it is the image can
    // save it. The image is named relative to the working folder, exactly as the file to be
    // written would be.
    const ToolRun run = rt11volRun(dir.path(), {"extract", "--force", "DISK.DSK"});
    // The first DISK.DSK is the image as given on the command line, the second the file inside it.
    EXPECT_EQ(run.err, "rt11vol: DISK.DSK: DISK.DSK: is the image itself; not written\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(sameBytes(image.bytes(), readFile(dir.file("DISK.DSK"))));
    expectWritten(dir.path(), image, {"NEXT.TXT", 16, 1, -1});
}

TEST(Rt11volExtract, OfTwoEntriesWithOneNameTheFirstWins)
{
    ImageBuilder image(30);
    // The raw entry has a space within its name, "A B". The space is dropped, so it becomes AB.MAC
    // and clashes with the entry in segment 2, though their words differ. Segment 1 fills blocks
    // 14 to 16, and segment 2 goes on at 17.
    image.header(2, 2, 2, 0, 14).permanent("TWICE.DAT", 2, dateWord(1, 1, 1980))
        .entryWords(0x0400, rad50("A B"), 0, rad50("MAC"), 1, 0).endOfSegment()
        .segment(2).header(2, 0, 0, 0, 17).permanent("TWICE.DAT", 3, dateWord(2, 2, 1990))
        .permanent("AB.MAC", 1, 0).endOfSegment().patternBlocks(14, 10);
    const Scene scene(image);
    const ToolRun run = scene.extract({scene.imagePath()});
    // Segments and slots are counted from 1. The report names the entry that is passed over as
    // well as the one that is kept.
    EXPECT_EQ(run.err, scene.report() +
                           "segment 2, slot 1: TWICE.DAT again; the file at segment 1, slot 1 has that name, and it is the one extracted\n" +
                           scene.report() +
                           "segment 2, slot 2: AB.MAC again; the file at segment 1, slot 2 has that name, and it is the one extracted\n");
    EXPECT_EQ(run.exitStatus, 1);
    // Blocks 14 and 15 and the date of 1980 belong to the first entry; the second would give
    // blocks 17 to 19 and 1990.
    expectWritten(scene.out(), image, {"TWICE.DAT", 14, 2, utcNoon(1980, 1, 1)});
    expectWritten(scene.out(), image, {"AB.MAC", 16, 1, -1});
}

TEST(Rt11volExtract, NamesThatCannotBeFileNamesAreSkipped)
{
    ImageBuilder image(30);
    // As paths, "." means the folder and ".." its parent, so writing either would aim at something
    // outside the set of extracted files.
    image.header(1, 0, 1, 0, 14)
        .permanent("", 1, 0)
        .entryWords(0x0400, rad50("."), 0, 0, 1, 0)
        .entryWords(0x0400, rad50(".."), 0, 0, 1, 0)
        .entryWords(0x0400, rad50("..."), 0, 0, 1, 0)
        .endOfSegment()
        .patternBlocks(14, 4);
    const Scene scene(image);
    const ToolRun run = scene.extract({scene.imagePath()});
    // "..." is a name like any other, but on Windows, which drops trailing full stops, it would
    // name the folder itself.
    const bool dotsDropped = hostAltersName("...");
    EXPECT_EQ(run.err, scene.report() + "segment 1, slot 1: the name \"\" cannot be a file's name; skipped\n" +
                           scene.report() + "segment 1, slot 2: the name \".\" cannot be a file's name; skipped\n" +
                           scene.report() + "segment 1, slot 3: the name \"..\" cannot be a file's name; skipped\n" +
                           (dotsDropped ? scene.report() + "segment 1, slot 4: the name \"...\" cannot be a file's name; skipped\n"
                                        : std::string()));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(folderNames(scene.out()), dotsDropped ? Names{} : Names{"..."});
    // ".." would lead from out/ to this folder, so it must hold just what the scene put there.
    EXPECT_EQ(folderNames(scene.root.path()), (Names{"image", "out", "outside"}));
}

TEST(Rt11volExtract, BlocksBeyondTheEndAreZerosAndReported)
{
    ImageBuilder image(20);
    // CUT.DAT has blocks 18 to 21 and GONE.DAT 22 and 23. The image is then cut 100 bytes into
    // block 19, so only block 18 is whole.
    image.header(1, 0, 1, 0, 18).permanent("CUT.DAT", 4, dateWord(3, 3, 1983)).permanent("GONE.DAT", 2, 0)
        .endOfSegment().patternBlocks(18, 2).resize(19 * 512 + 100);
    const Scene scene(image);
    const ToolRun run = scene.extract({scene.imagePath()});
    // Blocks are counted from 0 within the file. Image block 19 is block 1 of CUT.DAT, and with
    // 100 of its 512 bytes present it already counts as beyond the end.
    EXPECT_EQ(run.err,
              scene.report() + "CUT.DAT: blocks 1 to 3 of its 4 lie beyond the end of the image; written as zeros\n" +
                  scene.report() + "GONE.DAT: blocks 0 to 1 of its 2 lie beyond the end of the image; written as zeros\n");
    EXPECT_EQ(run.exitStatus, 1);
    // A cut file keeps its full length and its date; the missing part does not make the tool drop
    // it.
    expectWritten(scene.out(), image, {"CUT.DAT", 18, 4, utcNoon(1983, 3, 3)});
    expectWritten(scene.out(), image, {"GONE.DAT", 22, 2, -1});
}

TEST(Rt11volExtract, AFileThatCannotBeWrittenWholeIsRemovedAndTheRunGoesOn)
{
    if (!fileSizeLimitsWork())
        GTEST_SKIP() << "a process has no file-size limit on this platform";
    ImageBuilder image(40);
    // BIG.DAT needs 5120 bytes and SMALL.DAT 1024, so the limit of 4096 set below falls between
    // them.
    image.header(1, 0, 1, 0, 14).permanent("BIG.DAT", 10, 0).permanent("SMALL.DAT", 2, dateWord(3, 3, 1983))
        .endOfSegment().patternBlocks(14, 12);
    const Scene scene(image);
    RunOptions options;
    options.fileSizeLimit = 4096;
    // Going over the limit raises SIGXFSZ, whose default action ends a process. The tool has to
    // cope with that itself to get as far as reporting the error and extracting SMALL.DAT.
    options.ignoreFileSizeSignal = false;
    const ToolRun run = scene.extract({scene.imagePath()}, options);
    EXPECT_EQ(run.err, scene.report() + "BIG.DAT: cannot write: File too large; removed\n");
    EXPECT_EQ(run.exitStatus, 1);
    // No part of BIG.DAT may remain, since a short file could pass for a whole one.
    EXPECT_EQ(folderNames(scene.out()), Names{"SMALL.DAT"});
    expectWritten(scene.out(), image, {"SMALL.DAT", 24, 2, utcNoon(1983, 3, 3)});
}

TEST(Rt11volExtract, AMissingFolderIsMadeAndOneThatCannotBeIsReported)
{
    const Scene scene(wholeVolume());
    // Neither games nor disk1 exists, so both levels have to be made, below out/.
    const ToolRun made = scene.extract({"-C", "games/disk1", scene.imagePath()});
    EXPECT_EQ(made.err, scene.unknownStatusNote());
    EXPECT_EQ(folderNames(scene.out("games/disk1")), (Names{"A.B.DAT", "DIR.SAV", "FOO", "LETTER.TXT", "SWAP.SYS"}));
    // A file on the way is no folder.
    const ToolRun run = scene.extract({"-C", scene.imagePath() + "/none", scene.imagePath()});
    // The directory's note comes before the folder's error, and the folder is named as it was
    // typed.
    EXPECT_EQ(run.err, scene.unknownStatusNote() + scene.report() + scene.imagePath() +
                           "/none: cannot open the folder: Not a directory\n");
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(Rt11volExtract, TimesAreNoonLocalTimeOnTheFilesDate)
{
    if (!timeZoneRulesWork())
        GTEST_SKIP() << "TZ takes no summer-time rules here; the system's own zone is used instead";
    // In TZ strings the sign runs against common use: CET-1 is one hour ahead of UTC, EST5 five
    // hours behind. The summer-time rules are there so that a run made in summer must still use
    // the winter offset for a winter date.
    for (const char* zone : {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", "TZ=EST5EDT,M4.1.0,M10.5.0"}) {
        SCOPED_TRACE(zone);
        const Scene scene(wholeVolume());
        RunOptions options;
        options.environment = {zone};
        // Status 1 comes from the entry of unknown class. If the run fails in another way, there
        // is no point in looking at the times.
        ASSERT_EQ(scene.extract({scene.imagePath(), "SWAP.SYS", "LETTER.TXT"}, options).exitStatus, 1);
        // "TZ=" takes three characters, so index 3 is the first letter of the zone.
        const bool central = zone[3] == 'C';
        // 12 March 1985 is winter in both zones; 31 December 2099 too.
        EXPECT_EQ(fileTimes(scene.out("SWAP.SYS")).modification, utcNoon(1985, 3, 12) + (central ? -3600 : 5 * 3600));
        EXPECT_EQ(fileTimes(scene.out("LETTER.TXT")).modification, utcNoon(2099, 12, 31) + (central ? -3600 : 5 * 3600));
    }
}

// Samoa went from UTC-10 to UTC+14 at the end of 29 December 2011: 30 December has no local
// time there. A file of that day is dated where the day would have begun, 00:00 at UTC-10,
// after every file of the day before and before every file of the day after; those keep noon.
TEST(Rt11volExtract, ADayThatTheZoneSkipsIsDatedWhereItWouldHaveBegun)
{
    if (!timeZoneRulesWork() || !fileExists("/usr/share/zoneinfo/Pacific/Apia"))
        GTEST_SKIP() << "the zone Pacific/Apia is not at hand";
    ImageBuilder image(20);
    // The three files take blocks 14, 15 and 16, and the empty entry the remaining 3 of the 20.
    image.header(1, 0, 1, 0, 14)
        .permanent("BEFORE.DAT", 1, dateWord(29, 12, 2011))
        .permanent("SKIPPD.DAT", 1, dateWord(30, 12, 2011))
        .permanent("AFTER.DAT", 1, dateWord(31, 12, 2011))
        .empty(3)
        .endOfSegment()
        .patternBlocks(14, 3);
    const Scene scene(image);
    RunOptions options;
    options.environment = {"TZ=Pacific/Apia"};
    const ToolRun run = scene.extract({scene.imagePath()}, options);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    // Noon at UTC-10 is 22:00 UTC on the 29th.
    expectWritten(scene.out(), image, {"BEFORE.DAT", 14, 1, utcNoon(2011, 12, 29) + 10 * 3600});
    // 00:00 at UTC-10 is 10:00 UTC on the 30th, two hours before noon UTC.
    expectWritten(scene.out(), image, {"SKIPPD.DAT", 15, 1, utcNoon(2011, 12, 30) - 2 * 3600});
    // Noon on the 31st at UTC+14 is 22:00 UTC on the 30th, so the three files lie 12 hours apart
    // and keep their order.
    expectWritten(scene.out(), image, {"AFTER.DAT", 16, 1, utcNoon(2011, 12, 31) - 14 * 3600});
}

} // namespace

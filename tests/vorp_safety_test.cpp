// SPDX-License-Identifier: MIT
// vorp_safety_test.cpp - vorp with things in the way of its host files (links, FIFOs, sockets,
// devices), under a file-size limit and on a full disk: nothing is written where it must not
// be, nothing hangs, and every file that is not written whole is reported.
#include "harness.h"
#include "image_builder.h"
#include "vorp_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The image lies in image/, the run happens in work/, and outside/ is where a link may point.
class Folders {
public:
    Folders()
    {
        for (const char* name : {"image", "work", "outside"})
            EXPECT_TRUE(makeFolder(root_.file(name)));
    }
    std::string image() const { return root_.file("image/disk.dsk"); }
    std::string work() const { return root_.file("work"); }
    std::string work(const std::string& name) const { return work() + "/" + name; }
    std::string outside(const std::string& name) const { return root_.file("outside/" + name); }

private:
    TempDir root_;
};

// One file that meets the thing in the way, and one after it that is written as usual.
ImageBuilder twoFiles()
{
    ImageBuilder image = volume(20);
    image.permanent("README.TXT", 2, dateWord(2, 9, 1985))
        .permanent("AFTER.TXT", 1, dateWord(3, 9, 1985))
        .endOfSegment()
        .patternBlocks(14, 3);
    return image;
}

std::string twoFilesOutput(const std::string& imagePath, const std::string& reportOnReadme)
{
    return bursterTitle(imagePath) + Head + "  README.TXT     2    14  02-Sep-85\n" + reportOnReadme +
           "  AFTER .TXT     1    16  03-Sep-85\n";
}

struct ThingInTheWay {
    const char* what;
    // Puts the thing at the path README.TXT; returns false when it cannot be made here.
    std::function<bool(const Folders&)> make;
    // What must hold of it, and of what it points to, after the run.
    std::function<void(const Folders&)> check;
};

const Bytes OutsideBytes(700, 'o');
constexpr long long OutsideTime = 1000000000;

void makeOutsideFile(const Folders& folders)
{
    ASSERT_TRUE(writeFile(folders.outside("target.txt"), OutsideBytes));
    ASSERT_TRUE(setFileTimes(folders.outside("target.txt"), OutsideTime));
}

bool isLink(const std::string& path) { return fileKind(path) == FileKind::Link; }

const ThingInTheWay ThingsInTheWay[] = {
    {"a symbolic link to a file outside",
     [](const Folders& folders) {
         makeOutsideFile(folders);
         return makeSymbolicLink("../outside/target.txt", folders.work("README.TXT"));
     },
     [](const Folders& folders) {
         EXPECT_TRUE(isLink(folders.work("README.TXT")));
         EXPECT_TRUE(sameBytes(OutsideBytes, readFile(folders.outside("target.txt"))));
         EXPECT_EQ(fileTimes(folders.outside("target.txt")).modification, OutsideTime);
     }},
    {"a dangling symbolic link",
     [](const Folders& folders) {
         return makeSymbolicLink("../outside/new.txt", folders.work("README.TXT"));
     },
     [](const Folders& folders) {
         EXPECT_TRUE(isLink(folders.work("README.TXT")));
         EXPECT_FALSE(fileExists(folders.outside("new.txt"))) << "created through the link";
     }},
    {"a FIFO that nobody reads",
     [](const Folders& folders) { return makeFifo(folders.work("README.TXT")); },
     [](const Folders& folders) { EXPECT_EQ(fileKind(folders.work("README.TXT")), FileKind::Fifo); }},
    {"a FIFO with a reader",
     [](const Folders& folders) { return makeFifo(folders.work("README.TXT")) && openFifoReader(folders.work("README.TXT")); },
     [](const Folders& folders) { EXPECT_FALSE(fifoHasData(folders.work("README.TXT"))) << "written to the FIFO"; }},
    {"a socket", [](const Folders& folders) { return makeSocket(folders.work("README.TXT")); },
     [](const Folders& folders) { EXPECT_EQ(fileKind(folders.work("README.TXT")), FileKind::Socket); }},
    {"a device node", [](const Folders& folders) { return makeNullDevice(folders.work("README.TXT")); },
     [](const Folders& folders) { EXPECT_EQ(fileKind(folders.work("README.TXT")), FileKind::Device); }},
};

TEST(VorpSafety, NothingIsWrittenThroughALinkOrToAnythingButARegularFile)
{
    for (const ThingInTheWay& thing : ThingsInTheWay) {
        SCOPED_TRACE(thing.what);
        const Folders folders;
        const ImageBuilder image = twoFiles();
        ASSERT_TRUE(image.writeTo(folders.image()));
        if (!thing.make(folders)) {
            std::printf("not tried here (%s): %s\n", std::strerror(errno), thing.what);
            continue;
        }
        RunOptions options;
        options.timeoutSeconds = 20;
        EXPECT_EQ(vorpOutput(folders.work(), {folders.image()}, options),
                  twoFilesOutput(folders.image(), "Couldn't open file 'README.TXT' (skipped)\n"));
        thing.check(folders);
        expectExtracted(folders.work(), image, {"AFTER.TXT", 16, 1, noonUtc(1985, 9, 3)});
    }
}

TEST(VorpSafety, AnOrdinaryFileInTheWayIsStillReplaced)
{
    const Folders folders;
    const ImageBuilder image = twoFiles();
    ASSERT_TRUE(image.writeTo(folders.image()));
    ASSERT_TRUE(writeFile(folders.work("README.TXT"), Bytes(5000, 'r')));
    EXPECT_EQ(vorpOutput(folders.work(), {folders.image()}), twoFilesOutput(folders.image(), ""));
    expectExtracted(folders.work(), image, {"README.TXT", 14, 2, noonUtc(1985, 9, 2)});
}

TEST(VorpSafety, AFileSizeLimitIsAFailedWriteAndTheRunGoesOn)
{
    if (!fileSizeLimitsWork())
        GTEST_SKIP() << "a process has no file-size limit on this platform";
    // With the signal at its default, the limit would kill vorp in the middle of BIG.DAT.
    const Folders folders;
    ImageBuilder image = volume(30);
    image.permanent("BIG.DAT", 10, dateWord(2, 2, 1982))
        .permanent("SMALL.DAT", 2, dateWord(3, 3, 1983))
        .endOfSegment()
        .patternBlocks(14, 12);
    ASSERT_TRUE(image.writeTo(folders.image()));
    RunOptions options;
    options.fileSizeLimit = 4096;
    options.ignoreFileSizeSignal = false;
    EXPECT_EQ(vorpOutput(folders.work(), {folders.image()}, options),
              bursterTitle(folders.image()) + Head +
                  "  BIG   .DAT    10    14  02-Feb-82\n"
                  "Write to file 'BIG.DAT' failed\n"
                  "  SMALL .DAT     2    24  03-Mar-83\n");
    EXPECT_EQ(readFile(folders.work("BIG.DAT")).size(), 4096u);
    EXPECT_EQ(fileTimes(folders.work("BIG.DAT")).modification, noonUtc(1982, 2, 2));
    expectExtracted(folders.work(), image, {"SMALL.DAT", 24, 2, noonUtc(1983, 3, 3)});
}

// A small tmpfs at the work folder for one test, where the tests run as root.
class SmallDisk {
public:
    SmallDisk(const std::string& path, const char* size) : path_(path), why_(mountSmallDisk(path, size)) {}
    ~SmallDisk()
    {
        if (mounted()) {
            EXPECT_TRUE(unmountSmallDisk(path_)) << std::strerror(errno);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return why_.empty(); }
    const std::string& whyNot() const { return why_; }

private:
    std::string path_;
    std::string why_;
};

// FIRST (20 KiB) fits a 64 KiB disk, SECOND (100 KiB) does not, and THIRD finds no room left.
ImageBuilder threeFiles()
{
    ImageBuilder image = volume(260);
    image.permanent("FIRST.DAT", 40, dateWord(1, 1, 1980))
        .permanent("SECOND.DAT", 200, dateWord(2, 2, 1981))
        .permanent("THIRD.DAT", 2, dateWord(3, 3, 1982))
        .endOfSegment()
        .patternBlocks(14, 242);
    return image;
}

const char* const ThreeFilesListing =
    "  FIRST .DAT    40    14  01-Jan-80\n"
    "%s"
    "  SECOND.DAT   200    54  02-Feb-81\n"
    "Write to file 'SECOND.DAT' failed\n"
    "  THIRD .DAT     2   254  03-Mar-82\n"
    "Write to file 'THIRD.DAT' failed\n";

std::string threeFilesOutput(const std::string& imagePath, bool firstFails)
{
    char listing[512];
    std::snprintf(listing, sizeof listing, ThreeFilesListing,
                  firstFails ? "Write to file 'FIRST.DAT' failed\n" : "");
    return bursterTitle(imagePath) + Head + listing;
}

TEST(VorpSafety, OnAFullDiskWhatFitsIsExactAndTheRestIsReported)
{
    const Folders folders;
    const SmallDisk disk(folders.work(), "64k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    const ImageBuilder image = threeFiles();
    ASSERT_TRUE(image.writeTo(folders.image()));
    EXPECT_EQ(vorpOutput(folders.work(), {folders.image()}), threeFilesOutput(folders.image(), false));
    expectExtracted(folders.work(), image, {"FIRST.DAT", 14, 40, noonUtc(1980, 1, 1)});
    // What did not fit is cut short, but still dated.
    EXPECT_LT(readFile(folders.work("SECOND.DAT")).size(), 200u * 512);
    EXPECT_EQ(fileTimes(folders.work("SECOND.DAT")).modification, noonUtc(1981, 2, 2));
    EXPECT_EQ(fileTimes(folders.work("THIRD.DAT")).modification, noonUtc(1982, 3, 3));
}

TEST(VorpSafety, OnADiskWithNoRoomEveryFileIsReported)
{
    const Folders folders;
    const SmallDisk disk(folders.work(), "64k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    // A file that takes all the room there is.
    std::FILE* filler = std::fopen(folders.work("FILLER").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const Bytes block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);

    const ImageBuilder image = threeFiles();
    ASSERT_TRUE(image.writeTo(folders.image()));
    EXPECT_EQ(vorpOutput(folders.work(), {folders.image()}), threeFilesOutput(folders.image(), true));
    for (const char* name : {"FIRST.DAT", "SECOND.DAT", "THIRD.DAT"})
        EXPECT_EQ(readFile(folders.work(name)).size(), 0u) << name;
}

} // namespace

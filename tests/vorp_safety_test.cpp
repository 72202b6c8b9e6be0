// SPDX-License-Identifier: MIT
// vorp_safety_test.cpp - vorp with things in the way of its host files (links, FIFOs, sockets,
// devices), under a file-size limit and on a full disk: nothing is written where it must not
// be, nothing hangs, and every file that is not written whole is reported.
#include "harness.h"
#include "image_builder.h"
#include "vorp_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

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
            EXPECT_EQ(mkdir(root_.file(name).c_str(), 0777), 0);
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
    const utimbuf times{OutsideTime, OutsideTime};
    ASSERT_EQ(utime(folders.outside("target.txt").c_str(), &times), 0);
}

bool isLink(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

mode_t fileType(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

const ThingInTheWay ThingsInTheWay[] = {
    {"a symbolic link to a file outside",
     [](const Folders& folders) {
         makeOutsideFile(folders);
         return symlink("../outside/target.txt", folders.work("README.TXT").c_str()) == 0;
     },
     [](const Folders& folders) {
         EXPECT_TRUE(isLink(folders.work("README.TXT")));
         EXPECT_TRUE(sameBytes(OutsideBytes, readFile(folders.outside("target.txt"))));
         EXPECT_EQ(fileTimes(folders.outside("target.txt")).modification, OutsideTime);
     }},
    {"a dangling symbolic link",
     [](const Folders& folders) {
         return symlink("../outside/new.txt", folders.work("README.TXT").c_str()) == 0;
     },
     [](const Folders& folders) {
         EXPECT_TRUE(isLink(folders.work("README.TXT")));
         EXPECT_FALSE(fileExists(folders.outside("new.txt"))) << "created through the link";
     }},
    {"a FIFO that nobody reads",
     [](const Folders& folders) { return mkfifo(folders.work("README.TXT").c_str(), 0666) == 0; },
     [](const Folders& folders) { EXPECT_EQ(fileType(folders.work("README.TXT")), S_IFIFO); }},
    {"a FIFO with a reader",
     [](const Folders& folders) {
         if (mkfifo(folders.work("README.TXT").c_str(), 0666) != 0)
             return false;
         // Kept open for the run, so that an open for writing would not wait; leaked on purpose.
         return open(folders.work("README.TXT").c_str(), O_RDONLY | O_NONBLOCK) >= 0;
     },
     [](const Folders& folders) {
         const int reader = open(folders.work("README.TXT").c_str(), O_RDONLY | O_NONBLOCK);
         char byte;
         EXPECT_LE(read(reader, &byte, 1), 0) << "written to the FIFO";
         close(reader);
     }},
    {"a socket",
     [](const Folders& folders) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = folders.work("README.TXT");
         if (path.size() >= sizeof address.sun_path)
             return false;
         std::strcpy(address.sun_path, path.c_str());
         const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
         return listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
     },
     [](const Folders& folders) { EXPECT_EQ(fileType(folders.work("README.TXT")), S_IFSOCK); }},
    {"a device node",
     [](const Folders& folders) {
         // The null device: harmless if written, and only root may make it.
         return mknod(folders.work("README.TXT").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
     },
     [](const Folders& folders) { EXPECT_EQ(fileType(folders.work("README.TXT")), S_IFCHR); }},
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
    SmallDisk(const std::string& path, const char* size) : path_(path)
    {
        if (geteuid() != 0) {
            why_ = "the tests do not run as root";
            return;
        }
        const std::string options = std::string("size=") + size;
        if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk()
    {
        if (mounted_) {
            EXPECT_EQ(umount(path_.c_str()), 0) << std::strerror(errno);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return why_; }

private:
    std::string path_;
    bool mounted_ = false;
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

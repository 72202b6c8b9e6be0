// SPDX-License-Identifier: MIT
// mount_test.cpp - rt11vol mount on real FUSE mounts: files copied in and out with the host's
// own programs, names, sizes, dates and modes as ls shows them, every refusal with its errno,
// read-only images, a physical floppy; a mount killed at every write it makes, and in the middle
// of a burst of copies, leaves the volume as of one commit; and what the mount did lists, checks
// and extracts afterwards as the commands see it.
#include "media.h"
#include "write_support.h"

#ifdef RT11VOL_FAULT_SWEEPS
#include "faults.h"
#endif

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Why mounts cannot be tested here, or "" when they can.
std::string whyNoMounts()
{
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "no /dev/fuse to use";
    if (std::system("command -v fusermount3 >/dev/null 2>&1") != 0)
        return "no fusermount3 (Debian: fuse3)";
    return "";
}

#define REQUIRE_MOUNTS()                                                                    \
    do {                                                                                    \
        const std::string why = whyNoMounts();                                             \
        if (!why.empty()) {                                                                 \
            const char* ci = std::getenv("CI");                                            \
            if (ci != nullptr && std::string(ci) == "true")                                 \
                FAIL() << "CI must run the mount tests, but: " << why;                     \
            GTEST_SKIP() << why;                                                            \
        }                                                                                   \
    } while (false)

// A volume in a folder, and a mount of it on the folder's "m", run in the foreground as a
// child of the test, so that the test can wait for it or kill it.
struct Mount {
    explicit Mount(const Bytes& bytes, const std::string& imageName = "volume.dsk") : image(imageName)
    {
        writeFile(folder.file(image), bytes);
        mkdir(point().c_str(), 0755);
    }
    ~Mount()
    {
        if (pid > 0) {
            std::system(("fusermount3 -u -z " + point() + " 2>/dev/null").c_str());
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string point() const { return folder.file("m"); }
    std::string in(const std::string& name) const { return point() + "/" + name; }

    // Mounts it; "" once the folder shows the volume, else what the mount said.
    std::string start(const std::vector<std::string>& options = {}, const std::vector<std::string>& environment = {})
    {
        struct stat before{};
        stat(point().c_str(), &before);
        const std::string errors = folder.file("mount.err");
        pid = fork();
        if (pid == 0) {
            chdir(folder.path().c_str());
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            setenv("TZ", "UTC0", 1);
            for (const std::string& setting : environment)
                putenv(strdup(setting.c_str()));
            std::vector<std::string> words = {Rt11vol, "mount", "-f"};
            words.insert(words.end(), options.begin(), options.end());
            words.push_back(image);
            words.push_back("m");
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(&word[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int wait = 0; wait < 1000; ++wait) {
            struct stat now{};
            if (stat(point().c_str(), &now) == 0 && now.st_dev != before.st_dev)
                return "";
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return "the mount ended: " + std::string(reinterpret_cast<const char*>(readFile(errors).data()),
                                                         readFile(errors).size());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "the folder never showed the volume";
    }

    // Unmounts it, and waits for the mount to end; its exit status.
    int unmount()
    {
        std::system(("fusermount3 -u " + point()).c_str());
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Waits for the mount to end by itself; after the seconds, unmounts it.
    int end(int seconds = 60)
    {
        int status = 0;
        for (int wait = 0; wait < seconds * 100; ++wait) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return unmount();
    }
    std::string errors() const
    {
        const Bytes bytes = readFile(folder.file("mount.err"));
        return std::string(bytes.begin(), bytes.end());
    }

    ToolRun run(std::vector<std::string> args, const std::vector<std::string>& after = {}) const
    {
        args.push_back(image);
        args.insert(args.end(), after.begin(), after.end());
        return rt11volRun(folder.path(), args);
    }
    ToolRun sh(const std::string& script) const
    {
        RunOptions options;
        options.workingDirectory = folder.path();
        options.environment = {"TZ=UTC0", "LC_ALL=C"};
        return runTool("/bin/sh", {"-c", script}, options);
    }

    TempDir folder;
    std::string image;
    pid_t pid = -1;
};

// The zone that the test runs in, for a mount that is to share it: the test's own TZ, else the
// system's zone.
std::string zoneOfTheTest()
{
    const char* zone = std::getenv("TZ");
    return std::string("TZ=") + (zone != nullptr ? zone : ":/etc/localtime");
}

// Noon of the date in the zone that the test runs in.
long long localNoonOf(int year, int month, int day)
{
    std::tm noon{};
    noon.tm_year = year - 1900;
    noon.tm_mon = month - 1;
    noon.tm_mday = day;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&noon));
}

// Today by the clock and in the zone that the test runs under, as the volume dates it, and
// noon of it.
struct Today {
    std::uint16_t date;
    long long noon;
};
Today today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return Today{dateWord(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900),
                 localNoonOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)};
}

// The time that the mount shows for the file, asked of the mount itself and not of what the
// kernel keeps of it: its modification, access and change times, which are one; -1 when they
// differ or cannot be read.
long long shownTime(const std::string& path)
{
    struct statx times{};
    if (statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_ATIME | STATX_MTIME | STATX_CTIME, &times) != 0)
        return -1;
    const long long modified = times.stx_mtime.tv_sec;
    return times.stx_atime.tv_sec == modified && times.stx_ctime.tv_sec == modified ? modified : -1;
}

// The bytes padded with zeros to whole blocks, as the volume keeps them.
Bytes padded(Bytes bytes)
{
    bytes.resize((bytes.size() + 511) / 512 * 512, 0);
    return bytes;
}

// An RX01's worth of volume with three files: dated, protected, and without a date.
Bytes threeFiles()
{
    ImageBuilder image(494);
    image.header(1, 0, 1, 0, 8)
        .permanent("NOTES.TXT", 2, dateWord(3, 12, 1985))
        .permanent("SWAP.SYS", 3, dateWord(7, 4, 1999), ProtectedFile)
        .permanent("NODATE", 1, 0)
        .empty(494 - 14)
        .endOfSegment()
        .patternBlocks(8, 6);
    return image.bytes();
}


TEST(Mount, ShowsNamesSizesDatesAndModesAsTheDirectoryHasThem)
{
    REQUIRE_MOUNTS();
    Mount mount(threeFiles());
    // A file without a date shows the image's modification time.
    const long long imageTime = utcNoon(2003, 5, 6) + 4321;
    ASSERT_TRUE(setFileTimes(mount.folder.file("volume.dsk"), imageTime));
    ASSERT_EQ(mount.start(), "");
    const ToolRun ls = mount.sh("stat -c '%A %s %Y %n' m/*");
    EXPECT_EQ(ls.out, "-rw-r--r-- 512 " + std::to_string(imageTime) + " m/NODATE\n"
                      "-rw-r--r-- 1024 " + std::to_string(utcNoon(1985, 12, 3)) + " m/NOTES.TXT\n"
                      "-r--r--r-- 1536 " + std::to_string(utcNoon(1999, 4, 7)) + " m/SWAP.SYS\n");
    // Reads go through the medium: the bytes are the volume's, blocks 10 to 12.
    const Bytes volume = threeFiles();
    EXPECT_TRUE(sameBytes(Bytes(volume.begin() + 10 * 512, volume.begin() + 13 * 512), readFile(mount.in("SWAP.SYS"))));
    // Any letter case names the file.
    EXPECT_TRUE(fileExists(mount.in("notes.txt")));
    const ToolRun df = mount.sh("stat -f -c '%S %b %f %a %l' m");
    EXPECT_EQ(df.out, "512 494 480 480 10\n");
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_EQ(mount.errors(), "");
    EXPECT_EQ(readFile(mount.folder.file("volume.dsk")), threeFiles()) << "a mount that changed nothing wrote";
}

// No time that the mount shows is still to come, and none changes while it is mounted: a file
// dated today shows noon, or the mount's start while that noon is to come; so does one dated
// through the mount, now or later. The mount runs in the test's own zone.
TEST(Mount, AFileDatedTodayShowsNoTimeToComeAndKeepsItThroughACommit)
{
    REQUIRE_MOUNTS();
    const Today now = today();
    ImageBuilder image(200);
    image.header(1, 0, 1, 0, 8).permanent("TODAY.DAT", 1, now.date).permanent("OLD.DAT", 1, dateWord(7, 4, 1999))
        .empty(190).endOfSegment();
    Mount mount(image.bytes());
    writeFile(mount.folder.file("NEW.DAT"), patternBytes("new", 700));
    const long long before = std::time(nullptr);
    ASSERT_EQ(mount.start({}, {zoneOfTheTest()}), "");
    const long long after = std::time(nullptr);
    // The mount's start, as far as the test can tell it.
    auto isTheStart = [&](long long time) { return before <= time && time <= after; };

    const long long shown = shownTime(mount.in("TODAY.DAT"));
    EXPECT_LE(shown, std::time(nullptr));
    if (now.noon <= before) {
        EXPECT_EQ(shown, now.noon);
    } else if (now.noon > after) {
        EXPECT_TRUE(isTheStart(shown)) << shown << " is not between " << before << " and " << after;
    }
    EXPECT_EQ(shownTime(mount.in("TODAY.DAT")), shown);

    // A commit of another file, and a file dated now through the mount.
    ASSERT_EQ(mount.sh("cp NEW.DAT m/ && sync m/NEW.DAT && touch m/OLD.DAT").exitStatus, 0);
    EXPECT_EQ(shownTime(mount.in("TODAY.DAT")), shown);
    const long long created = shownTime(mount.in("NEW.DAT"));
    const long long touched = shownTime(mount.in("OLD.DAT"));
    EXPECT_GE(created, 0);
    EXPECT_LE(created, std::time(nullptr));
    EXPECT_GE(touched, 0);
    EXPECT_LE(touched, std::time(nullptr));
    ASSERT_EQ(mount.sh("sync m/OLD.DAT").exitStatus, 0);
    EXPECT_EQ(shownTime(mount.in("NEW.DAT")), created);
    EXPECT_EQ(shownTime(mount.in("OLD.DAT")), touched);

    // A date still to come shows the mount's start; the volume keeps the date.
    ASSERT_TRUE(setFileTimes(mount.in("OLD.DAT"), localNoonOf(2099, 6, 1)));
    ASSERT_EQ(mount.sh("sync m/OLD.DAT").exitStatus, 0);
    EXPECT_TRUE(isTheStart(shownTime(mount.in("OLD.DAT"))));
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_NE(mount.run({"list"}).out.find("OLD.DAT          1  2099-06-01"), std::string::npos) << mount.run({"list"}).out;
}

// A file without a date, or with one that no calendar has, shows one time for the whole mount:
// the image's modification time as it was when the mount began, or the mount's start when that
// time was still to come. A commit changes the image's time, and not what the files show.
TEST(Mount, AFileWithoutADateShowsOneTimeThroughoutTheMount)
{
    REQUIRE_MOUNTS();
    const long long past = utcNoon(2003, 5, 6) + 4321;
    const long long toCome = static_cast<long long>(std::time(nullptr)) + 3 * 86400;
    for (const long long imageTime : {past, toCome}) {
        SCOPED_TRACE(imageTime == past ? "the image's time is past" : "the image's time is to come");
        ImageBuilder image(200);
        image.header(1, 0, 1, 0, 8).permanent("NODATE", 1, 0).permanent("NODAY.DAT", 1, dateWord(31, 2, 1990))
            .empty(190).endOfSegment();
        Mount mount(image.bytes());
        writeFile(mount.folder.file("NEW.DAT"), patternBytes("new", 700));
        ASSERT_TRUE(setFileTimes(mount.folder.file("volume.dsk"), imageTime));
        const long long before = std::time(nullptr);
        ASSERT_EQ(mount.start({}, {zoneOfTheTest()}), "");
        const long long after = std::time(nullptr);

        const long long shown = shownTime(mount.in("NODATE"));
        if (imageTime == past) {
            EXPECT_EQ(shown, past);
        } else {
            EXPECT_TRUE(before <= shown && shown <= after) << shown << " is not between " << before << " and " << after;
        }
        EXPECT_EQ(shownTime(mount.in("NODAY.DAT")), shown);
        ASSERT_EQ(mount.sh("cp NEW.DAT m/ && sync m/NEW.DAT").exitStatus, 0);
        EXPECT_NE(fileTimes(mount.folder.file("volume.dsk")).modification, imageTime) << "the commit wrote nothing";
        EXPECT_EQ(shownTime(mount.in("NODATE")), shown);
        EXPECT_EQ(shownTime(mount.in("NODAY.DAT")), shown);
        EXPECT_EQ(mount.unmount(), 0);
    }
}

TEST(Mount, LowerShowsLowerCaseNames)
{
    REQUIRE_MOUNTS();
    Mount mount(threeFiles());
    ASSERT_EQ(mount.start({"--lower"}), "");
    EXPECT_EQ(folderNames(mount.point()), (std::vector<std::string>{"nodate", "notes.txt", "swap.sys"}));
    EXPECT_EQ(mount.sh("cp /dev/null m/new.txt && ls m").out, "new.txt\nnodate\nnotes.txt\nswap.sys\n");
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_NE(mount.run({"list"}).out.find("NEW.TXT"), std::string::npos);
}

// Files of 0 to many blocks, copied in with cp and back out, and then extracted.
TEST(Mount, CopiesInAndOutByteForByte)
{
    REQUIRE_MOUNTS();
    Mount mount(emptyVolume(10240).bytes());
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"EMPTY.DAT", 0}, {"ONE.DAT", 1}, {"BLOCK.DAT", 512}, {"BLOCK1.DAT", 513}, {"SOME.DAT", 5000},
        {"LARGE.DAT", 1500 * 1024},  // past what is kept in memory: it spills to a temporary file
    };
    std::string copy;
    for (const auto& file : files) {
        writeFile(mount.folder.file(file.first), patternBytes(file.first, file.second));
        copy += "cp " + file.first + " m/ && ";
    }
    ASSERT_EQ(mount.start(), "");
    // A file shows the whole blocks that it will have on the volume from its first write on.
    EXPECT_EQ(mount.sh(copy + "stat -c %s m/SOME.DAT m/ONE.DAT m/EMPTY.DAT").out, "5120\n512\n0\n");
    EXPECT_EQ(mount.sh("mkdir out && cp m/* out/").exitStatus, 0);
    for (const auto& file : files) {
        SCOPED_TRACE(file.first);
        EXPECT_TRUE(sameBytes(padded(patternBytes(file.first, file.second)), readFile(mount.folder.file("out/" + file.first))));
    }
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_EQ(mount.run({"check"}).exitStatus, 0);
    makeFolder(mount.folder.file("x"));
    ASSERT_EQ(mount.run({"extract", "-C", "x"}).exitStatus, 0);
    for (const auto& file : files)
        EXPECT_TRUE(sameBytes(padded(patternBytes(file.first, file.second)), readFile(mount.folder.file("x/" + file.first))));
}

TEST(Mount, MovesRemovesProtectsAndDates)
{
    REQUIRE_MOUNTS();
    Mount mount(threeFiles());
    ASSERT_EQ(mount.start(), "");
    const ToolRun script = mount.sh("mv m/NOTES.TXT m/README && rm m/NODATE && chmod a-w m/README && "
                                    "chmod u+w m/SWAP.SYS && touch -d 2001-02-03T05:00 m/SWAP.SYS && "
                                    "touch -d 1960-01-01 m/README && stat -c '%A %n' m/*");
    EXPECT_EQ(script.out, "-r--r--r-- m/README\n-rw-r--r-- m/SWAP.SYS\n");
    EXPECT_EQ(script.err, "");
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_EQ(mount.run({"list"}).out,
              "Volume volume.dsk\n"
              "Directory: 1 segment allocated, highest in use 1, 1 read, 0 extra bytes per entry\n\n"
              "Name        Blocks  Date         Start  Flags\n"
              "README           2                   8  P\n"
              "SWAP.SYS         3  2001-02-03      10\n\n"
              "2 files, 5 blocks used, 481 blocks free\n");
    EXPECT_EQ(mount.run({"check"}).out, "");
}

TEST(Mount, TarExtractsIntoItAndArchivesOutOfIt)
{
    REQUIRE_MOUNTS();
    Mount mount(emptyVolume(4096).bytes());
    // B.MAC and C.OBJ are dated now by the clock that the test runs under, which need not be
    // the clock that the kernel stamps writes with (under faketime it is not).
    ASSERT_EQ(mount.sh("mkdir in && cd in && for f in A.MAC B.MAC C.OBJ; do head -c 1200 /dev/urandom > $f; done && "
                       "touch B.MAC C.OBJ && touch -d 1999-12-31T12:00 A.MAC && tar -cf ../in.tar *").exitStatus, 0);
    ASSERT_EQ(mount.start(), "");
    const ToolRun tar = mount.sh("tar -xf in.tar -C m && mkdir out && tar -cf - -C m . | tar -xf - -C out && "
                                 "stat -c '%Y %n' m/A.MAC");
    EXPECT_EQ(tar.err, "");
    EXPECT_EQ(tar.out, std::to_string(utcNoon(1999, 12, 31)) + " m/A.MAC\n");
    for (const char* name : {"A.MAC", "B.MAC", "C.OBJ"})
        EXPECT_TRUE(sameBytes(padded(readFile(mount.folder.file(std::string("in/") + name))),
                              readFile(mount.folder.file(std::string("out/") + name))));
    EXPECT_EQ(mount.unmount(), 0);
}

TEST(Mount, ATextFileIsEditedInPlace)
{
    REQUIRE_MOUNTS();
    Mount mount(emptyVolume(200).bytes());
    ASSERT_EQ(mount.start(), "");
    const ToolRun edit = mount.sh("printf 'hello\\nworld\\n' > m/T.TXT && sed -i s/world/there/ m/T.TXT && "
                                  "echo more >> m/T.TXT && ls -a m");
    EXPECT_EQ(edit.err, "");
    EXPECT_EQ(edit.out, ".\n..\nT.TXT\n");
    EXPECT_EQ(mount.unmount(), 0);
    // The first close padded the file to its block; sed kept the NULs, and >> wrote after them.
    Bytes expected = textBytes("hello\nthere\n");
    expected.resize(512, 0);
    const Bytes more = textBytes("more\n");
    expected.insert(expected.end(), more.begin(), more.end());
    const ToolRun cat = mount.run({"cat"}, {"T.TXT"});
    EXPECT_TRUE(sameBytes(padded(expected), Bytes(cat.out.begin(), cat.out.end())));
}

// Each refusal, made by the test's own system calls so that the errno shows.
TEST(Mount, RefusesWhatRt11CannotHoldWithItsErrno)
{
    REQUIRE_MOUNTS();
    ImageBuilder image(60);
    image.header(1, 0, 1, 0, 8).permanent("SWAP.SYS", 2, 0, ProtectedFile).permanent("FILE.DAT", 2, 0)
        .empty(48).endOfSegment();
    Mount mount(image.bytes());
    ASSERT_EQ(mount.start(), "");
    auto createErrno = [&](const std::string& name) {
        const int fd = open(mount.in(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0)
            close(fd);
        return error;
    };
    EXPECT_EQ(createErrno("bad name.txt"), EINVAL);
    EXPECT_EQ(createErrno("A.B.C"), EINVAL);
    EXPECT_EQ(createErrno("LONGNAME.TXT"), ENAMETOOLONG);
    EXPECT_EQ(createErrno("FILE.TEXT"), ENAMETOOLONG);
    EXPECT_EQ(rename(mount.in("FILE.DAT").c_str(), mount.in("file-1.dat").c_str()) == 0 ? 0 : errno, EINVAL);
    EXPECT_EQ(rename(mount.in("FILE.DAT").c_str(), mount.in(".hidden").c_str()) == 0 ? 0 : errno, EINVAL);
    EXPECT_EQ(mkdir(mount.in("DIR").c_str(), 0755) == 0 ? 0 : errno, EPERM);
    EXPECT_EQ(link(mount.in("FILE.DAT").c_str(), mount.in("LINK.DAT").c_str()) == 0 ? 0 : errno, EPERM);
    EXPECT_EQ(symlink("FILE.DAT", mount.in("SYM.DAT").c_str()) == 0 ? 0 : errno, EPERM);
    EXPECT_EQ(mkfifo(mount.in("FIFO.DAT").c_str(), 0644) == 0 ? 0 : errno, EPERM);
    // A protected file cannot be written, deleted or renamed over; it is renamed, and stays
    // protected, as RT-11 renames it.
    EXPECT_EQ(open(mount.in("SWAP.SYS").c_str(), O_WRONLY) >= 0 ? 0 : errno, EPERM);
    EXPECT_EQ(truncate(mount.in("SWAP.SYS").c_str(), 0) == 0 ? 0 : errno, EPERM);
    EXPECT_EQ(unlink(mount.in("SWAP.SYS").c_str()) == 0 ? 0 : errno, EPERM);
    EXPECT_EQ(rename(mount.in("FILE.DAT").c_str(), mount.in("SWAP.SYS").c_str()) == 0 ? 0 : errno, EPERM);
    ASSERT_EQ(rename(mount.in("SWAP.SYS").c_str(), mount.in("SWAP.OLD").c_str()) == 0 ? 0 : errno, 0);
    struct stat renamed{};
    ASSERT_EQ(stat(mount.in("SWAP.OLD").c_str(), &renamed), 0);
    EXPECT_EQ(renamed.st_mode & 0777, 0444u);
    EXPECT_EQ(unlink(mount.in("SWAP.OLD").c_str()) == 0 ? 0 : errno, EPERM);
    ASSERT_EQ(rename(mount.in("SWAP.OLD").c_str(), mount.in("SWAP.SYS").c_str()) == 0 ? 0 : errno, 0);

    // A file larger than the free space: the write that would pass it, and the close, fail;
    // nothing of it reaches the volume.
    const int fd = open(mount.in("BIG.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(512, 'x');
    int written = 0;
    int error = 0;
    while (written < 100) {
        if (write(fd, block.data(), block.size()) < 0) {
            error = errno;
            break;
        }
        ++written;
    }
    EXPECT_EQ(written, 48);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(close(fd) == 0 ? 0 : errno, ENOSPC);
    EXPECT_FALSE(fileExists(mount.in("BIG.DAT")));
    EXPECT_EQ(mount.unmount(), 0) << mount.errors();
    EXPECT_EQ(mount.run({"list", "--json"}).out, Volume(image.bytes()).listing());
}

TEST(Mount, AFullDirectoryRefusesANewFile)
{
    REQUIRE_MOUNTS();
    // One segment of 72 slots takes 70 entries before it would split; there is no second.
    ImageBuilder image(200);
    image.header(1, 0, 1, 0, 8);
    for (int i = 0; i < 69; ++i)
        image.permanent("F" + std::to_string(i) + ".DAT", 1, 0);
    image.empty(200 - 8 - 69).endOfSegment();
    Mount mount(image.bytes());
    ASSERT_EQ(mount.start(), "");
    const int fd = open(mount.in("NEW.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
    const int error = fd < 0 ? errno : 0;
    EXPECT_EQ(error, ENOSPC);
    const ToolRun df = mount.sh("stat -f -c '%d' m");
    EXPECT_EQ(df.out, "0\n");
    EXPECT_EQ(mount.unmount(), 0);
}

TEST(Mount, ACompressedImageIsMountedReadOnly)
{
    REQUIRE_MOUNTS();
    Mount mount(gzipped(threeFiles()), "volume.dsk.gz");
    ASSERT_EQ(mount.start(), "");
    EXPECT_EQ(mount.errors(), "rt11vol: volume.dsk.gz: mounted read-only: the image is in a gzip container, which "
                              "cannot be changed in place\n");
    EXPECT_EQ(mount.sh("stat -c '%A %n' m/*").out, "-r--r--r-- m/NODATE\n-r--r--r-- m/NOTES.TXT\n-r--r--r-- m/SWAP.SYS\n");
    const Bytes volume = threeFiles();
    EXPECT_TRUE(sameBytes(Bytes(volume.begin() + 8 * 512, volume.begin() + 10 * 512), readFile(mount.in("NOTES.TXT"))));
    EXPECT_EQ(open(mount.in("NEW.DAT").c_str(), O_WRONLY | O_CREAT, 0644) >= 0 ? 0 : errno, EROFS);
    EXPECT_EQ(unlink(mount.in("NOTES.TXT").c_str()) == 0 ? 0 : errno, EROFS);
    EXPECT_EQ(mount.unmount(), 0);

    Mount readOnly(threeFiles());
    ASSERT_EQ(readOnly.start({"-o", "ro"}), "");
    EXPECT_EQ(open(readOnly.in("NOTES.TXT").c_str(), O_WRONLY) >= 0 ? 0 : errno, EROFS);
    EXPECT_EQ(readOnly.unmount(), 0);
    EXPECT_EQ(readFile(readOnly.folder.file("volume.dsk")), threeFiles());
}

// A volume that check finds a problem on is shown as far as it reads, and never changed.
TEST(Mount, AVolumeWithProblemsIsMountedReadOnly)
{
    REQUIRE_MOUNTS();
    ImageBuilder image(60);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, 0).entryWords(0x0000, 0, 0, 0, 3, 0).empty(47).endOfSegment();
    Mount mount(image.bytes());
    ASSERT_EQ(mount.start(), "");
    EXPECT_EQ(mount.errors(), "rt11vol: volume.dsk: mounted read-only: the directory has problems (run rt11vol check)\n");
    EXPECT_EQ(folderNames(mount.point()), std::vector<std::string>{"A.DAT"});
    EXPECT_EQ(unlink(mount.in("A.DAT").c_str()) == 0 ? 0 : errno, EROFS);
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_EQ(readFile(mount.folder.file("volume.dsk")), image.bytes());
}

// A tentative file that a write left is free space: the mount is writable, counts its blocks
// free, and puts a copy into it as into an empty area, the rest an empty entry of its name.
TEST(Mount, ATentativeFileIsFreeSpaceThatACopyTakes)
{
    REQUIRE_MOUNTS();
    ImageBuilder image(60);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, 0)
        .entryWords(0x0100, rad50("F2"), 0, rad50("DAT"), 3, dateWord(9, 9, 1989)).empty(47).endOfSegment();
    Mount mount(image.bytes());
    writeFile(mount.folder.file("NEW.DAT"), patternBytes("new", 1000));
    ASSERT_EQ(mount.start(), "");
    EXPECT_EQ(mount.errors(), "");
    EXPECT_EQ(mount.sh("stat -f -c '%f' m").out, "50\n");
    EXPECT_EQ(mount.sh("cp NEW.DAT m/").exitStatus, 0);
    EXPECT_EQ(mount.unmount(), 0);
    const std::string json = mount.run({"list", "--json"}).out;
    EXPECT_NE(json.find("\"name\": \"NEW\", \"type\": \"DAT\", \"blocks\": 2, \"start\": 10"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"segment\": 1, \"slot\": 3, \"kind\": \"empty\", \"status\": 512, \"name\": \"F2\", "
                        "\"type\": \"DAT\", \"blocks\": 1, \"start\": 12, \"date\": \"1989-09-09\""),
              std::string::npos) << json;
    EXPECT_EQ(mount.run({"check"}).out, "");
}

TEST(Mount, APhysicalFloppyIsWrittenInItsOrder)
{
    REQUIRE_MOUNTS();
    Mount mount(physicalFloppy(threeFiles(), Floppy::Rx01));
    writeFile(mount.folder.file("NEW.DAT"), patternBytes("new", 3000));
    ASSERT_EQ(mount.start(), "");
    EXPECT_EQ(mount.sh("cp NEW.DAT m/ && rm m/NODATE && cmp m/NOTES.TXT m/NOTES.TXT").exitStatus, 0);
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_NE(mount.run({"info"}).out.find("rx01"), std::string::npos);
    EXPECT_EQ(mount.run({"check"}).exitStatus, 0);
    const ToolRun cat = mount.run({"cat"}, {"NEW.DAT"});
    EXPECT_TRUE(sameBytes(padded(patternBytes("new", 3000)), Bytes(cat.out.begin(), cat.out.end())));
    EXPECT_EQ(mount.run({"list"}).out.find("NODATE"), std::string::npos);
}

TEST(Mount, TwentyCopiesAtOnceAndAnAddThatIsToldItIsInUse)
{
    REQUIRE_MOUNTS();
    Mount mount(emptyVolume(4096).bytes());
    std::string copies;
    for (int i = 0; i < 20; ++i) {
        writeFile(mount.folder.file("F" + std::to_string(i) + ".DAT"), patternBytes(std::to_string(i), 700 + 300 * std::size_t(i)));
        copies += "cp F" + std::to_string(i) + ".DAT m/ & ";
    }
    ASSERT_EQ(mount.start(), "");
    EXPECT_EQ(mount.sh(copies + "wait").exitStatus, 0);
    const ToolRun add = mount.run({"add"}, {"F1.DAT"});
    EXPECT_EQ(add.err, "rt11vol: volume.dsk: image is in use: another rt11vol is working on it\n");
    EXPECT_EQ(add.exitStatus, 2);
    EXPECT_EQ(mount.unmount(), 0);
    for (int i = 0; i < 20; ++i) {
        const ToolRun cat = mount.run({"cat"}, {"F" + std::to_string(i) + ".DAT"});
        EXPECT_TRUE(sameBytes(padded(patternBytes(std::to_string(i), 700 + 300 * std::size_t(i))),
                              Bytes(cat.out.begin(), cat.out.end())));
    }
    EXPECT_EQ(mount.run({"check"}).out, "");
}

// Without -f the command returns once the folder shows the volume, and prints nothing; SIGTERM
// to a mount in the foreground unmounts it, after committing what is ready.
TEST(Mount, RunsInTheBackgroundOrEndsOnSigterm)
{
    REQUIRE_MOUNTS();
    Mount background(threeFiles());
    const ToolRun started = background.run({"mount"}, {"m"});
    EXPECT_EQ(started.out, "");
    EXPECT_EQ(started.err, "");
    EXPECT_EQ(started.exitStatus, 0);
    EXPECT_EQ(folderNames(background.point()), (std::vector<std::string>{"NODATE", "NOTES.TXT", "SWAP.SYS"}));
    EXPECT_EQ(background.sh("cp /dev/null m/NEW.DAT && fusermount3 -u m && flock -w 10 volume.dsk true").exitStatus, 0);
    EXPECT_NE(background.run({"list"}).out.find("NEW.DAT"), std::string::npos);

    Mount foreground(threeFiles());
    ASSERT_EQ(foreground.start({"-o", "commit=3600"}), "");
    EXPECT_EQ(foreground.sh("cp /dev/null m/NEW.DAT").exitStatus, 0);
    kill(foreground.pid, SIGTERM);
    EXPECT_EQ(foreground.end(), 0);
    EXPECT_EQ(foreground.errors(), "");
    struct stat folder{};
    struct stat point{};
    stat(foreground.folder.path().c_str(), &folder);
    stat(foreground.point().c_str(), &point);
    EXPECT_EQ(point.st_dev, folder.st_dev) << "the folder is still mounted";
    EXPECT_NE(foreground.run({"list"}).out.find("NEW.DAT"), std::string::npos);
}

// A file that fsync returned for is on the disk: the mount killed right after it, the file is there.
TEST(Mount, AFileThatFsyncReturnedForSurvivesAKill)
{
    REQUIRE_MOUNTS();
    Mount mount(emptyVolume(400).bytes());
    writeFile(mount.folder.file("KEEP.DAT"), patternBytes("keep", 2000));
    ASSERT_EQ(mount.start({"-o", "commit=3600"}), "");
    ASSERT_EQ(mount.sh("cp KEEP.DAT m/ && sync m/KEEP.DAT && cp KEEP.DAT m/LOST.DAT").exitStatus, 0);
    kill(mount.pid, SIGKILL);
    mount.end();
    std::system(("fusermount3 -u -z " + mount.point()).c_str());
    const ToolRun cat = mount.run({"cat"}, {"KEEP.DAT"});
    EXPECT_TRUE(sameBytes(padded(patternBytes("keep", 2000)), Bytes(cat.out.begin(), cat.out.end())));
    EXPECT_EQ(mount.run({"list"}).out.find("LOST.DAT"), std::string::npos);
    EXPECT_EQ(mount.run({"check"}).out, "");
}

#ifdef RT11VOL_FAULT_SWEEPS
// A burst of copies, each followed by a sync, with the mount killed at each of its writes in
// turn: afterwards check is clean, and the files there are whole and a first part of the burst.
class MountKillTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MountKillTest, AKillAtAnyWriteLeavesTheVolumeAsOfOneCommit)
{
    REQUIRE_MOUNTS();
    const std::string function = GetParam();
    // The last copy rewrites A.DAT: a new copy of it, the old one freed in the same commit.
    const std::string burst = "cp A.DAT m/ && sync m/A.DAT && cp B.DAT m/ && sync m/B.DAT && cp C.DAT m/ && "
                              "rm m/B.DAT && sync m/C.DAT && cp A2.DAT m/A.DAT && sync m/A.DAT";
    auto prepare = [](Mount& mount) {
        writeFile(mount.folder.file("A.DAT"), patternBytes("a", 1500));
        writeFile(mount.folder.file("B.DAT"), patternBytes("b", 700));
        writeFile(mount.folder.file("C.DAT"), patternBytes("c", 5000));
        writeFile(mount.folder.file("A2.DAT"), patternBytes("a2", 900));
    };
    // The states a commit can leave, in order.
    const std::vector<std::map<std::string, Bytes>> states = {
        {},
        {{"A.DAT", padded(patternBytes("a", 1500))}},
        {{"A.DAT", padded(patternBytes("a", 1500))}, {"B.DAT", padded(patternBytes("b", 700))}},
        {{"A.DAT", padded(patternBytes("a", 1500))}, {"C.DAT", padded(patternBytes("c", 5000))}},
        {{"A.DAT", padded(patternBytes("a2", 900))}, {"C.DAT", padded(patternBytes("c", 5000))}},
    };
    const Bytes volume = emptyVolume(400).bytes();

    // A clean run counts the calls.
    unsigned long calls = 0;
    {
        Mount mount(volume);
        prepare(mount);
        TempDir counts;
        ASSERT_EQ(mount.start({"-o", "commit=3600"},
                              {faultEnvironment(Fault{function, 0, false, 5, false})[0],
                               "RT11VOL_FAULT_COUNTS=" + counts.file("counts")}), "");
        const ToolRun clean = mount.sh(burst);
        ASSERT_EQ(clean.exitStatus, 0) << clean.err << mount.errors();
        ASSERT_EQ(mount.unmount(), 0) << mount.errors();
        const Bytes lines = readFile(counts.file("counts"));
        const std::string all(lines.begin(), lines.end());
        const std::size_t at = all.find(function + " ");
        ASSERT_NE(at, std::string::npos) << all;
        calls = std::strtoul(all.c_str() + at + function.size() + 1, nullptr, 10);
    }
    ASSERT_GT(calls, 3u);
    for (unsigned long call = 1; call <= calls; ++call) {
        SCOPED_TRACE(function + "#" + std::to_string(call));
        Mount mount(volume);
        prepare(mount);
        Fault fault{function, call, false, 5, false};
        fault.kill = true;
        ASSERT_EQ(mount.start({"-o", "commit=3600"}, faultEnvironment(fault)), "");
        const ToolRun cut = mount.sh(burst);
        EXPECT_EQ(mount.end(2), 128 + SIGKILL) << cut.err << mount.errors();
        std::system(("fusermount3 -u -z " + mount.point() + " 2>/dev/null").c_str());

        const ToolRun check = mount.run({"check"});
        EXPECT_EQ(check.out, "");
        EXPECT_EQ(check.exitStatus, 0);
        TempDir out;
        mount.run({"extract", "-C", out.path()});
        std::map<std::string, Bytes> files;
        for (const std::string& name : out.names())
            files[name] = readFile(out.file(name));
        bool asOfACommit = false;
        for (const auto& state : states)
            asOfACommit = asOfACommit || files == state;
        EXPECT_TRUE(asOfACommit) << mount.run({"list"}).out;
        // The next change rolls back what was cut short; the volume is then as the reader read it.
        const std::string listing = mount.run({"list", "--json"}).out;
        mount.run({"delete"}, {"NOSUCH.XYZ"});
        EXPECT_EQ(mount.run({"list", "--json"}).out, listing);
        EXPECT_FALSE(fileExists(mount.folder.file("volume.dsk.rt11vol-journal")));
    }
}

INSTANTIATE_TEST_SUITE_P(Sweep, MountKillTest, ::testing::Values("pwrite", "pwritev", "fsync", "fdatasync", "unlink"));
#endif

} // namespace

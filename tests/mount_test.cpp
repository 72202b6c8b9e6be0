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

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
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

// A user of the machine besides the one that runs the tests, made for a test and removed
// after it: only root can make one. why says why there is none.
struct OtherUser {
    explicit OtherUser(const std::string& userName) : name(userName)
    {
        if (geteuid() != 0) {
            why = "the tests do not run as root, who alone can make a second user";
            return;
        }
        // Another test may hold the lock on /etc/passwd for a moment.
        for (int attempt = 0; attempt < 100 && !found(); ++attempt)
            if (std::system(("useradd --system --no-create-home --user-group --shell /usr/sbin/nologin " + name +
                             " >/dev/null 2>&1").c_str()) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!found())
            why = "useradd cannot make the user " + name;
    }
    ~OtherUser()
    {
        for (int attempt = 0; attempt < 100 && why.empty() && found(); ++attempt)
            if (std::system(("userdel " + name + " >/dev/null 2>&1").c_str()) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    bool found()
    {
        const passwd* entry = getpwnam(name.c_str());
        if (entry == nullptr)
            return false;
        uid = entry->pw_uid;
        gid = entry->pw_gid;
        return true;
    }
    // Why the user cannot mount here, or "": a user mounts through fusermount3, with the
    // device of FUSE open to all.
    static std::string whyCannotMount()
    {
        struct stat device{};
        if (stat("/dev/fuse", &device) != 0 || (device.st_mode & 0006) != 0006)
            return "only root may open /dev/fuse here, so no other user can mount";
        return "";
    }

    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string why;
};

// Becomes the user, in a child of the test; false when it cannot.
bool become(const OtherUser& user)
{
    return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
}

// The errno that the call leaves, made as the user (0 when it succeeds).
template <typename Call>
int errnoAs(const OtherUser& user, Call call)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(become(user) ? call() : 255);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The errnos of a stat, an open for reading and a create in the folder: how far the caller
// gets into a mount.
std::vector<int> accessErrnos(const std::string& point)
{
    struct stat file{};
    const int stated = stat((point + "/NOTES.TXT").c_str(), &file) == 0 ? 0 : errno;
    const int fd = open((point + "/NOTES.TXT").c_str(), O_RDONLY);
    const int opened = fd >= 0 ? 0 : errno;
    if (fd >= 0)
        close(fd);
    const int made = open((point + "/EVIL.TXT").c_str(), O_WRONLY | O_CREAT, 0644);
    const int created = made >= 0 ? 0 : errno;
    if (made >= 0)
        close(made);
    return {stated, opened, created};
}

// A small tmpfs at the path while it lives; why says why there is none.
struct SmallDisk {
    SmallDisk(const std::string& where, const char* size) : path(where)
    {
        makeFolder(path);
        why = mountSmallDisk(path, size);
    }
    ~SmallDisk()
    {
        if (why.empty())
            umount2(path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    std::string path;
    std::string why;
};

// Fills the file system that holds the folder, with a file there.
void fillDisk(const std::string& folder)
{
    const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::vector<char> page(4096, 'f');
    while (fd >= 0 && write(fd, page.data(), page.size()) > 0) {
    }
    if (fd >= 0)
        close(fd);
}

// What /proc/self/mountinfo says of the mount on the folder: its source, as the mount named
// it, and its file system's own options.
struct MountInfo {
    std::string source;
    std::string options;
};

// A field of mountinfo with its octal escapes (\040 for a space) undone.
std::string unescaped(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            out += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

MountInfo mountInfoOf(const std::string& point)
{
    std::FILE* table = std::fopen("/proc/self/mountinfo", "r");
    char line[8192];
    MountInfo info;
    while (table != nullptr && std::fgets(line, sizeof line, table) != nullptr) {
        std::vector<std::string> fields;
        for (char* field = std::strtok(line, " \n"); field != nullptr; field = std::strtok(nullptr, " \n"))
            fields.emplace_back(field);
        // ID, parent, device, root, mount point, options, tags..., "-", type, source, options
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() > 4 && unescaped(fields[4]) == point && dash + 3 < fields.size())
            info = MountInfo{unescaped(fields[dash + 2]), fields[dash + 3]};
    }
    if (table != nullptr)
        std::fclose(table);
    return info;
}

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
            if (user != nullptr && !become(*user))
                _exit(126);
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
            // Another user's mount is closed to the test: the system's table tells of it.
            struct stat now{};
            if (user != nullptr ? !mountInfoOf(point()).source.empty()
                                : stat(point().c_str(), &now) == 0 && now.st_dev != before.st_dev)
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
    // From now on the folder, the image and "m" are the user's, who mounts the volume; others
    // may look into the folder.
    void belongTo(const OtherUser& owner)
    {
        user = &owner;
        for (const std::string& path : {folder.path(), folder.file(image), point()})
            EXPECT_EQ(chown(path.c_str(), owner.uid, owner.gid), 0) << path;
        chmod(folder.path().c_str(), 0755);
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
    const OtherUser* user = nullptr;  // who mounts it: the test's own user when null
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

// The bytes as a string, to compare with a tool's output.
std::string asString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// With -o text=TYPES the files of those types, in any letter case, read as cat --text shows
// them and are stored as add --text stores them; the files of other types are their bytes.
TEST(Mount, TextTypesReadWithLfAndAreStoredWithCrLf)
{
    REQUIRE_MOUNTS();
    const std::string rt11Text = "ONE\r\nTWO\r\n\x1a";
    ImageBuilder image(40);
    image.header(1, 0, 1, 0, 8).permanent("NOTES.TXT", 1, dateWord(3, 12, 1985))
        .permanent("SAME.DAT", 1, dateWord(3, 12, 1985)).permanent("MOVED.DAT", 1, dateWord(3, 12, 1985))
        .empty(29).endOfSegment().text(8, rt11Text).text(9, rt11Text).text(10, rt11Text);
    Mount mount(image.bytes());
    writeFile(mount.folder.file("host.txt"), textBytes("hello\nworld\n"));
    ASSERT_EQ(mount.start({"-o", "text=txt:Mac"}), "");

    // Read: CR LF as LF, the ^Z and the NULs after it gone, and the size is the text's.
    EXPECT_EQ(mount.sh("stat -c '%s %n' m/NOTES.TXT m/SAME.DAT").out, "8 m/NOTES.TXT\n512 m/SAME.DAT\n");
    EXPECT_EQ(asString(readFile(mount.in("NOTES.TXT"))), "ONE\nTWO\n");
    EXPECT_TRUE(sameBytes(image.blocks(9, 1), readFile(mount.in("SAME.DAT"))));
    // Renamed into a text type, a file reads as text at once.
    ASSERT_EQ(rename(mount.in("MOVED.DAT").c_str(), mount.in("MOVED.TXT").c_str()), 0);
    EXPECT_EQ(mount.sh("stat -c %s m/MOVED.TXT && cat m/MOVED.TXT").out, "8\nONE\nTWO\n");

    // Written: the host's text goes in as it is, shows as it is, and is stored with CR LF; a
    // text file on the volume is appended to as text.
    const ToolRun written = mount.sh("cp host.txt m/NEW.MAC && cp host.txt m/NEW.DAT && echo three >> m/NOTES.TXT && "
                                     "sync m/NEW.MAC m/NEW.DAT m/NOTES.TXT && stat -c '%s %n' m/NEW.MAC m/NEW.DAT && "
                                     "cat m/NEW.MAC m/NOTES.TXT");
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(written.out, "12 m/NEW.MAC\n512 m/NEW.DAT\nhello\nworld\nONE\nTWO\nthree\n");
    EXPECT_EQ(mount.unmount(), 0) << mount.errors();
    EXPECT_EQ(mount.errors(), "");
    EXPECT_EQ(mount.run({"cat"}, {"NEW.MAC"}).out, asString(padded(textBytes("hello\r\nworld\r\n"))));
    EXPECT_EQ(mount.run({"cat"}, {"NEW.DAT"}).out, asString(padded(textBytes("hello\nworld\n"))));
    EXPECT_EQ(mount.run({"cat"}, {"NOTES.TXT"}).out, asString(padded(textBytes("ONE\r\nTWO\r\nthree\r\n"))));
    EXPECT_EQ(mount.run({"cat"}, {"MOVED.TXT"}).out, asString(padded(textBytes(rt11Text))));
    EXPECT_EQ(mount.run({"check"}).exitStatus, 0);

    // As add --text stores it, byte for byte.
    Mount added(image.bytes());
    writeFile(added.folder.file("NEW.MAC"), textBytes("hello\nworld\n"));
    ASSERT_EQ(added.run({"add", "--text"}, {"NEW.MAC"}).exitStatus, 0);
    EXPECT_EQ(added.run({"cat"}, {"NEW.MAC"}).out, mount.run({"cat"}, {"NEW.MAC"}).out);
}

// The room that a file of a text type needs is that of its text with CR LF: text that fits the
// free blocks as it is, but not with a CR before each LF, is refused at its write with ENOSPC,
// and the same bytes under a type that is not text fit.
TEST(Mount, TextIsWeighedWithItsCarriageReturns)
{
    REQUIRE_MOUNTS();
    // 10 blocks free.
    Mount mount(emptyVolume(18).bytes());
    ASSERT_EQ(mount.start({"-o", "text", "-o", "commit=3600"}), "");
    // 5,120 bytes with CR LF: 64 bytes short of them, and then 64 LFs.
    std::string fits(5120 - 128, 'x');
    fits += std::string(64, '\n');
    const std::string overflows = fits + "\n";
    auto writeErrno = [&](const std::string& name, const std::string& bytes) {
        const int fd = open(mount.in(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return errno;
        int error = 0;
        for (std::size_t at = 0; at < bytes.size() && error == 0;) {
            const ssize_t wrote = write(fd, bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at));
            if (wrote < 0)
                error = errno;
            else
                at += std::size_t(wrote);
        }
        const int closed = close(fd) == 0 ? 0 : errno;
        return error != 0 ? error : closed;
    };
    EXPECT_EQ(writeErrno("BIG.TXT", overflows), ENOSPC);
    EXPECT_FALSE(fileExists(mount.in("BIG.TXT")));
    EXPECT_EQ(writeErrno("BIG.DAT", overflows), 0);
    ASSERT_EQ(unlink(mount.in("BIG.DAT").c_str()), 0);
    EXPECT_EQ(writeErrno("BIG.TXT", fits), 0);
    // A file still being written that is renamed into a text type is weighed as text. (One
    // that is closed is committed first, to make room, and keeps its bytes as they are.)
    ASSERT_EQ(unlink(mount.in("BIG.TXT").c_str()), 0);
    const int fd = open(mount.in("BIG.DAT").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, overflows.data(), overflows.size()), ssize_t(overflows.size()));
    EXPECT_EQ(rename(mount.in("BIG.DAT").c_str(), mount.in("BIG.MAC").c_str()) == 0 ? 0 : errno, ENOSPC);
    ASSERT_EQ(ftruncate(fd, off_t(fits.size())), 0);
    EXPECT_EQ(rename(mount.in("BIG.DAT").c_str(), mount.in("BIG.MAC").c_str()) == 0 ? 0 : errno, 0);
    EXPECT_EQ(close(fd), 0);
    EXPECT_EQ(mount.unmount(), 0) << mount.errors();
    EXPECT_EQ(mount.errors(), "");
    const std::string list = mount.run({"list"}).out;
    EXPECT_NE(list.find("BIG.MAC         10"), std::string::npos) << list;
    EXPECT_NE(list.find("0 blocks free"), std::string::npos) << list;
    std::string stored(5120 - 128, 'x');
    for (int i = 0; i < 64; ++i)
        stored += "\r\n";
    EXPECT_EQ(mount.run({"cat"}, {"BIG.MAC"}).out, stored);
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
    // The name is free again at once: a file that fits is made under it.
    EXPECT_EQ(mount.sh("echo small > m/BIG.DAT && stat -c %s m/BIG.DAT").out, "512\n");
    EXPECT_EQ(unlink(mount.in("BIG.DAT").c_str()), 0);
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

// Where every block is taken, no empty area is left to enter a new file into, not even one of
// no blocks: df -i shows no entry free, as every create fails.
TEST(Mount, NoEntryIsFreeWhereNoFileCanBeMade)
{
    REQUIRE_MOUNTS();
    ImageBuilder image(60);
    image.header(1, 0, 1, 0, 8).permanent("ALL.DAT", 52, 0).endOfSegment();
    Mount mount(image.bytes());
    ASSERT_EQ(mount.start(), "");
    EXPECT_EQ(mount.errors(), "");
    EXPECT_EQ(mount.sh("stat -f -c '%d %c %f' m").out, "0 1 0\n");
    EXPECT_EQ(open(mount.in("NEW.DAT").c_str(), O_WRONLY | O_CREAT, 0644) >= 0 ? 0 : errno, ENOSPC);
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_EQ(readFile(mount.folder.file("volume.dsk")), image.bytes());
}

// An image that ends in the middle of a file: the blocks that it holds read, each read asked of
// the mount as it is made, not a page at a time; a read that begins at the first block missing
// gives EIO.
TEST(Mount, TheBlocksBeforeOneThatCannotBeReadAreRead)
{
    REQUIRE_MOUNTS();
    ImageBuilder image(40);
    image.header(1, 0, 1, 0, 8).permanent("CUT.DAT", 12, 0).empty(20).endOfSegment().patternBlocks(8, 12);
    Bytes cut = image.bytes();
    cut.resize(14 * 512);  // the first 6 blocks of CUT.DAT
    Mount mount(cut);
    ASSERT_EQ(mount.start(), "");
    const int fd = open(mount.in("CUT.DAT").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (int block = 0; block < 6; ++block) {
        SCOPED_TRACE(block);
        Bytes bytes(512);
        EXPECT_EQ(pread(fd, bytes.data(), 512, off_t(block) * 512), 512);
        EXPECT_TRUE(sameBytes(Bytes(cut.begin() + (8 + block) * 512, cut.begin() + (9 + block) * 512), bytes));
    }
    Bytes more(4096);
    EXPECT_EQ(pread(fd, more.data(), more.size(), 4 * 512), 1024);
    EXPECT_EQ(pread(fd, more.data(), 512, 6 * 512) < 0 ? errno : 0, EIO);
    close(fd);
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

// The image's name is the mount's source and nothing more: no comma, backslash, equals sign or
// space in it adds an option. The options are the mount's own, default_permissions among them.
TEST(Mount, TheImageNameAddsNoMountOption)
{
    REQUIRE_MOUNTS();
    const std::string own =
        "rw,user_id=" + std::to_string(getuid()) + ",group_id=" + std::to_string(getgid()) + ",default_permissions";
    for (const std::string name : {"disk,allow_other", "a b\\c=d,e.dsk", "v,ro,x=\\,y", "\\"}) {
        SCOPED_TRACE(name);
        Mount mount(threeFiles(), name);
        ASSERT_EQ(mount.start(), "");
        const MountInfo info = mountInfoOf(mount.point());
        EXPECT_EQ(info.source, name);
        EXPECT_EQ(info.options, own);
        EXPECT_EQ(folderNames(mount.point()), (std::vector<std::string>{"NODATE", "NOTES.TXT", "SWAP.SYS"}));
        EXPECT_EQ(mount.unmount(), 0) << mount.errors();
    }
}

// Only the user who mounted the volume may use it, even where the image's name asks for
// allow_other: another user can neither look into the folder, nor read, nor write.
TEST(Mount, NoOtherUserCanUseRootsMount)
{
    REQUIRE_MOUNTS();
    OtherUser other("rt11vol-t-other");
    if (!other.why.empty())
        GTEST_SKIP() << other.why;
    Mount mount(threeFiles(), "disk,allow_other");
    chmod(mount.folder.path().c_str(), 0755);
    ASSERT_EQ(mount.start(), "");
    EXPECT_EQ(errnoAs(other, [&] { return accessErrnos(mount.point())[0]; }), EACCES);
    EXPECT_EQ(errnoAs(other, [&] { return accessErrnos(mount.point())[1]; }), EACCES);
    EXPECT_EQ(errnoAs(other, [&] { return accessErrnos(mount.point())[2]; }), EACCES);
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_EQ(mount.run({"list"}).out.find("EVIL"), std::string::npos);
}

// And where a user who is not root mounted it, root cannot use it either.
TEST(Mount, NoOtherUserCanUseAUsersMount)
{
    REQUIRE_MOUNTS();
    if (!OtherUser::whyCannotMount().empty())
        GTEST_SKIP() << OtherUser::whyCannotMount();
    OtherUser owner("rt11vol-t-owner");
    if (!owner.why.empty())
        GTEST_SKIP() << owner.why;
    Mount mount(threeFiles(), "disk,allow_other");
    mount.belongTo(owner);
    ASSERT_EQ(mount.start(), "");
    EXPECT_EQ(mountInfoOf(mount.point()).options, "rw,user_id=" + std::to_string(owner.uid) + ",group_id=" +
                                                       std::to_string(owner.gid) + ",default_permissions");
    EXPECT_EQ(errnoAs(owner, [&] { return access(mount.in("NOTES.TXT").c_str(), R_OK | W_OK) == 0 ? 0 : errno; }), 0);
    EXPECT_EQ(accessErrnos(mount.point()), (std::vector<int>{EACCES, EACCES, EACCES}));
    EXPECT_EQ(mount.unmount(), 0) << mount.errors();
    EXPECT_EQ(mount.run({"list"}).out.find("EVIL"), std::string::npos);
}

// An image that cannot be written is shown read-only, with a note that says why: one of mode
// 0444, mounted by a user who is not root; one on a read-only file system.
TEST(Mount, AnImageOfMode0444IsMountedReadOnly)
{
    REQUIRE_MOUNTS();
    if (!OtherUser::whyCannotMount().empty())
        GTEST_SKIP() << OtherUser::whyCannotMount();
    OtherUser owner("rt11vol-t-reader");
    if (!owner.why.empty())
        GTEST_SKIP() << owner.why;
    Mount mount(threeFiles());
    mount.belongTo(owner);
    chmod(mount.folder.file("volume.dsk").c_str(), 0444);
    ASSERT_EQ(mount.start(), "");
    EXPECT_EQ(mount.errors(),
              "rt11vol: volume.dsk: mounted read-only: the image cannot be written: Permission denied\n");
    EXPECT_EQ(mountInfoOf(mount.point()).options.substr(0, 3), "ro,");
    EXPECT_EQ(errnoAs(owner, [&] { return accessErrnos(mount.point())[1]; }), 0);
    EXPECT_EQ(errnoAs(owner, [&] { return accessErrnos(mount.point())[2]; }), EROFS);
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_EQ(readFile(mount.folder.file("volume.dsk")), threeFiles());
}

TEST(Mount, AnImageOnAReadOnlyFileSystemIsMountedReadOnly)
{
    REQUIRE_MOUNTS();
    if (geteuid() != 0)
        GTEST_SKIP() << "the tests do not run as root, who alone can make a read-only file system";
    Mount mount(threeFiles());
    const std::string folder = mount.folder.file("ro");
    makeFolder(folder);
    writeFile(folder + "/volume.dsk", threeFiles());
    mount.image = "ro/volume.dsk";
    ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(mount.start(), "");
    EXPECT_EQ(mount.errors(), "rt11vol: ro/volume.dsk: mounted read-only: the image cannot be written: Read-only file "
                              "system\n");
    EXPECT_EQ(folderNames(mount.point()), (std::vector<std::string>{"NODATE", "NOTES.TXT", "SWAP.SYS"}));
    EXPECT_EQ(accessErrnos(mount.point())[2], EROFS);
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_EQ(umount(folder.c_str()), 0) << std::strerror(errno);
}

// The bytes of a large file wait in a temporary file in TMPDIR, written by calls that can fail:
// when its disk is full, the write gets ENOSPC, and so does the close; the mount goes on, and
// the other files are committed.
TEST(Mount, AFullTemporaryDiskFailsTheWriteAndNotTheMount)
{
    REQUIRE_MOUNTS();
    Mount mount(emptyVolume(10240).bytes());
    SmallDisk disk(mount.folder.file("tmp"), "512k");
    if (!disk.why.empty())
        GTEST_SKIP() << disk.why;
    writeFile(mount.folder.file("SMALL.DAT"), patternBytes("small", 900 * 1024));
    writeFile(mount.folder.file("TINY.DAT"), patternBytes("tiny", 5000));
    ASSERT_EQ(mount.start({}, {"TMPDIR=" + disk.path}), "");
    const int fd = open(mount.in("BIG.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<char> chunk(64 * 1024, 'b');
    std::size_t written = 0;
    int error = 0;
    while (written < 3u << 20 && error == 0) {
        if (write(fd, chunk.data(), chunk.size()) < 0)
            error = errno;
        else
            written += chunk.size();
    }
    EXPECT_EQ(error, ENOSPC);
    EXPECT_LE(written, std::size_t(1) << 20) << "the bytes did not go to TMPDIR";
    EXPECT_EQ(close(fd) == 0 ? 0 : errno, ENOSPC);
    EXPECT_FALSE(fileExists(mount.in("BIG.DAT")));
    const ToolRun copies = mount.sh("cp SMALL.DAT TINY.DAT m/ && sync m/SMALL.DAT m/TINY.DAT");
    EXPECT_EQ(copies.exitStatus, 0) << copies.err;
    EXPECT_EQ(mount.unmount(), 0) << mount.errors();
    EXPECT_EQ(mount.errors(), "");
    const ToolRun cat = mount.run({"cat"}, {"SMALL.DAT"});
    EXPECT_TRUE(sameBytes(padded(patternBytes("small", 900 * 1024)), Bytes(cat.out.begin(), cat.out.end())));
    EXPECT_EQ(mount.run({"list"}).out.find("BIG.DAT"), std::string::npos);
}

// No file reaches the volume past the room check: a scratch file renamed to an RT-11 name,
// open or closed, gets ENOSPC at the rename when it does not fit; a file rewritten in place
// needs room for its new copy beside the old one, and gets ENOSPC at its write; a file cut to
// nothing in a full directory needs an entry of its own. None of them keeps a later file from
// the volume.
TEST(Mount, NoFileGoesPastTheRoomCheck)
{
    REQUIRE_MOUNTS();
    // An RX01 of 486 free blocks (248,832 bytes) but for OLD.DAT, which takes 300 of them.
    ImageBuilder image(494);
    image.header(1, 0, 1, 0, 8).permanent("OLD.DAT", 300, dateWord(1, 2, 1990)).empty(186).endOfSegment()
        .patternBlocks(8, 300);
    const Bytes before = image.bytes();
    Mount mount(before);
    writeFile(mount.folder.file("NEXT.DAT"), patternBytes("next", 3000));
    ASSERT_EQ(mount.start({"-o", "commit=3600"}), "");
    const std::vector<char> bytes(200000, 's');

    // Renamed while open, and renamed once closed.
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        const int fd = ::open(mount.in(".scratch").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        if (!open) {
            EXPECT_EQ(close(fd), 0);
        }
        EXPECT_EQ(rename(mount.in(".scratch").c_str(), mount.in("BIG.DAT").c_str()) == 0 ? 0 : errno, ENOSPC);
        if (open) {
            EXPECT_EQ(close(fd), 0);
        }
        EXPECT_FALSE(fileExists(mount.in("BIG.DAT")));
        EXPECT_EQ(unlink(mount.in(".scratch").c_str()), 0);
    }
    // Rewritten in place: one byte changed.
    const int fd = ::open(mount.in("OLD.DAT").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "x", 1) < 0 ? errno : 0, ENOSPC);
    EXPECT_EQ(close(fd) == 0 ? 0 : errno, ENOSPC);

    const ToolRun next = mount.sh("cp NEXT.DAT m/ && sync m/NEXT.DAT");
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(mount.unmount(), 0) << mount.errors();
    EXPECT_EQ(mount.errors(), "");
    const std::string list = mount.run({"list"}).out;
    EXPECT_NE(list.find("NEXT.DAT         6"), std::string::npos) << list;
    EXPECT_NE(list.find("OLD.DAT        300  1990-02-01"), std::string::npos) << list;
    EXPECT_EQ(list.find("BIG.DAT"), std::string::npos) << list;
    const ToolRun old = mount.run({"cat"}, {"OLD.DAT"});
    EXPECT_TRUE(
        sameBytes(Bytes(before.begin() + 8 * 512, before.begin() + 308 * 512), Bytes(old.out.begin(), old.out.end())));

    // A full directory: a file cut to nothing needs an entry of its own.
    ImageBuilder full(200);
    full.header(1, 0, 1, 0, 8);
    for (int i = 0; i < 69; ++i)
        full.permanent("F" + std::to_string(i) + ".DAT", 1, 0);
    full.empty(200 - 8 - 69).endOfSegment();
    Mount crowded(full.bytes());
    ASSERT_EQ(crowded.start(), "");
    EXPECT_EQ(truncate(crowded.in("F0.DAT").c_str(), 0) == 0 ? 0 : errno, ENOSPC);
    EXPECT_NE(crowded.sh(": > m/F1.DAT").exitStatus, 0);
    EXPECT_EQ(crowded.sh("rm m/F68.DAT && cp /dev/null m/NEW.DAT && sync m/NEW.DAT").exitStatus, 0);
    EXPECT_EQ(crowded.unmount(), 0) << crowded.errors();
    const std::string crowdedList = crowded.run({"list"}).out;
    EXPECT_NE(crowdedList.find("F0.DAT           1"), std::string::npos) << crowdedList;
    EXPECT_NE(crowdedList.find("NEW.DAT          0"), std::string::npos) << crowdedList;
}

// The files of a listing as "NAME BLOCKS START", and its last line, without the dates.
std::string filesOf(const std::string& listing)
{
    std::string out;
    std::size_t at = listing.find("Start  Flags\n");
    for (at = at == std::string::npos ? listing.size() : at + 13; at < listing.size();) {
        const std::size_t end = listing.find('\n', at);
        const std::string line = listing.substr(at, end - at);
        char name[16] = "";
        unsigned blocks = 0;
        const std::size_t start = line.find_last_of(' ');
        if (std::sscanf(line.c_str(), "%15s %u", name, &blocks) == 2 && std::isdigit(static_cast<unsigned char>(line[0])) == 0)
            out += std::string(name) + " " + std::to_string(blocks) + line.substr(start) + ", ";
        else
            out += line;
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    return out;
}

// Writes blocks of 512 bytes to a new file, then closes it: the errno of the first write or
// close that fails (0 when none does), and how many blocks were written.
std::pair<int, int> writeBlocks(const std::string& path, int blocks)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return {errno, 0};
    const std::vector<char> block(512, 'w');
    int written = 0;
    int error = 0;
    while (written < blocks && error == 0) {
        if (write(fd, block.data(), block.size()) == ssize_t(block.size()))
            ++written;
        else
            error = errno;
    }
    const int closed = close(fd) == 0 ? 0 : errno;
    return {error != 0 ? error : closed, written};
}

// The room as a user meets it at its edge: a file that takes the last free blocks is written
// whole, and one block more is refused at the write that would take it (and at the close);
// blocks that a delete or a rename frees are taken exactly; and once no free area is left, not
// even a file of no blocks can be made. What is refused leaves nothing behind.
TEST(Mount, AFileThatJustFitsIsWrittenAndOneBlockMoreIsRefused)
{
    REQUIRE_MOUNTS();
    // 52 blocks after the directory: A.DAT 10, B.DAT 5, C.DAT 20, and 17 free.
    ImageBuilder image(60);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 10, 0).permanent("B.DAT", 5, 0).permanent("C.DAT", 20, 0)
        .empty(17).endOfSegment();
    Mount mount(image.bytes());
    ASSERT_EQ(mount.start({"-o", "commit=3600"}), "");
    using Outcome = std::pair<int, int>;
    // Two files written at once share the free blocks: the one made last gets what the other
    // has left it.
    const int first = open(mount.in("W.DAT").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    const int second = open(mount.in("X.DAT").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    const std::vector<char> block(512, 'w');
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(write(first, block.data(), block.size()), 512);
    int taken = 0;
    while (taken < 20 && write(second, block.data(), block.size()) == 512)
        ++taken;
    EXPECT_EQ(taken, 10);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(close(first), 0);
    EXPECT_EQ(close(second) == 0 ? 0 : errno, ENOSPC);
    EXPECT_FALSE(fileExists(mount.in("X.DAT")));
    const ToolRun renamed = mount.sh("mv m/W.DAT m/V.DAT");
    EXPECT_EQ(renamed.exitStatus, 0) << renamed.err;
    EXPECT_EQ(writeBlocks(mount.in("X.DAT"), 10), Outcome(0, 10));
    // Every block is taken: no area is left for a new entry, even of no blocks.
    EXPECT_EQ(writeBlocks(mount.in("EMPTY.DAT"), 0), Outcome(ENOSPC, 0));
    // What a delete frees, and no more.
    ASSERT_EQ(unlink(mount.in("B.DAT").c_str()), 0);
    EXPECT_EQ(writeBlocks(mount.in("Y.DAT"), 6), Outcome(ENOSPC, 5));
    EXPECT_EQ(writeBlocks(mount.in("Y.DAT"), 5), Outcome(0, 5));
    // A file renamed and deleted frees its blocks under its new name; a scratch file renamed
    // onto the volume must fit there, to the block.
    const ToolRun moved = mount.sh("mv m/C.DAT m/D.DAT && rm m/D.DAT && head -c 10241 /dev/zero > m/.big");
    EXPECT_EQ(moved.exitStatus, 0) << moved.err;
    EXPECT_EQ(rename(mount.in(".big").c_str(), mount.in("BIG.DAT").c_str()) == 0 ? 0 : errno, ENOSPC);
    ASSERT_EQ(truncate(mount.in(".big").c_str(), 10240), 0);
    EXPECT_EQ(rename(mount.in(".big").c_str(), mount.in("BIG.DAT").c_str()) == 0 ? 0 : errno, 0);
    EXPECT_EQ(mount.sh("stat -f -c '%f %d' m").out, "0 0\n");
    EXPECT_EQ(mount.unmount(), 0) << mount.errors();
    EXPECT_EQ(mount.errors(), "");
    // Y.DAT where B.DAT was, BIG.DAT where C.DAT was; V.DAT and X.DAT in the free area.
    EXPECT_EQ(filesOf(mount.run({"list"}).out), "A.DAT 10 8, Y.DAT 5 18, BIG.DAT 20 23, V.DAT 7 43, X.DAT 10 50, "
                                                "5 files, 52 blocks used, 0 blocks free");
    EXPECT_EQ(mount.run({"check"}).exitStatus, 0);
}

// The directory's entries, as a user meets them running out: one segment with no other to
// split into takes 70 entries; each new file takes one, and the one after the last is refused
// at its create, as is a file truncated to nothing (its new copy needs an entry beside the
// old). A deleted file next to the free area gives its entry back.
TEST(Mount, TheLastEntryOfTheDirectoryIsTakenAndTheNextRefused)
{
    REQUIRE_MOUNTS();
    ImageBuilder image(300);
    image.header(1, 0, 1, 0, 8);
    for (int i = 0; i < 66; ++i)
        image.permanent("F" + std::to_string(i) + ".DAT", 1, 0);
    image.empty(300 - 8 - 66).endOfSegment();
    Mount mount(image.bytes());
    ASSERT_EQ(mount.start({"-o", "commit=3600"}), "");
    using Outcome = std::pair<int, int>;
    for (const char* name : {"N1.DAT", "N2.DAT", "N3.DAT"})
        EXPECT_EQ(writeBlocks(mount.in(name), 2), Outcome(0, 2)) << name;
    EXPECT_EQ(writeBlocks(mount.in("N4.DAT"), 2), Outcome(ENOSPC, 0));
    EXPECT_EQ(truncate(mount.in("F0.DAT").c_str(), 0) == 0 ? 0 : errno, ENOSPC);
    EXPECT_EQ(mount.sh("stat -f -c '%d' m").out, "0\n");
    ASSERT_EQ(unlink(mount.in("N3.DAT").c_str()), 0);
    EXPECT_EQ(writeBlocks(mount.in("N4.DAT"), 200), Outcome(0, 200));
    EXPECT_EQ(writeBlocks(mount.in("N5.DAT"), 1), Outcome(ENOSPC, 0));
    EXPECT_EQ(mount.unmount(), 0) << mount.errors();
    const std::string files = filesOf(mount.run({"list"}).out);
    EXPECT_NE(files.find("F65.DAT 1 73, N1.DAT 2 74, N2.DAT 2 76, N4.DAT 200 78, 69 files, 270 blocks used, 22 "
                         "blocks free"),
              std::string::npos)
        << files;
}

// The names in a folder as readdir gives them, in its order.
std::vector<std::string> namesIn(DIR* folder, std::size_t most = ~std::size_t(0))
{
    std::vector<std::string> names;
    while (names.size() < most)
        if (const dirent* entry = readdir(folder))
            names.emplace_back(entry->d_name);
        else
            break;
    return names;
}

// A listing of many files takes the kernel many requests, each from where the last stopped: it
// shows every file once, and a listing taken up again from a place told shows the same rest.
TEST(Mount, ALargeFolderListsEveryFileOnce)
{
    REQUIRE_MOUNTS();
    constexpr int Segments = 31;
    constexpr int PerSegment = 72;
    ImageBuilder image(6 + 2 * Segments + Segments * PerSegment);
    std::uint16_t start = 6 + 2 * Segments;
    for (int segment = 1; segment <= Segments; ++segment) {
        image.segment(segment).header(Segments, std::uint16_t(segment == Segments ? 0 : segment + 1), Segments, 0,
                                      start);
        for (int slot = 0; slot < PerSegment; ++slot, ++start)
            image.permanent("F" + std::to_string(segment * 100 + slot) + ".DAT", 1, 0);
        image.endOfSegment();
    }
    Mount mount(image.bytes());
    ASSERT_EQ(mount.start(), "");
    DIR* folder = opendir(mount.point().c_str());
    ASSERT_NE(folder, nullptr);
    const std::vector<std::string> names = namesIn(folder);
    std::map<std::string, int> seen;
    for (const std::string& name : names)
        ++seen[name];
    EXPECT_EQ(names.size(), std::size_t(Segments * PerSegment + 2));
    EXPECT_EQ(seen.size(), names.size());
    EXPECT_EQ(seen.count("."), 1u);
    EXPECT_EQ(seen.count(".."), 1u);
    for (int segment = 1; segment <= Segments; ++segment)
        for (int slot = 0; slot < PerSegment; ++slot)
            ASSERT_EQ(seen["F" + std::to_string(segment * 100 + slot) + ".DAT"], 1) << segment << " " << slot;
    rewinddir(folder);
    const std::vector<std::string> first = namesIn(folder, 1000);
    const long place = telldir(folder);
    const std::vector<std::string> rest = namesIn(folder);
    seekdir(folder, place);
    EXPECT_EQ(namesIn(folder), rest);
    EXPECT_EQ(first.size() + rest.size(), names.size());
    closedir(folder);
    EXPECT_EQ(mount.unmount(), 0);
}

// A short image grows as a commit writes past its end: what was written there reads back
// through the mount at once.
TEST(Mount, AFileWrittenPastTheEndOfAShortImageReadsBack)
{
    REQUIRE_MOUNTS();
    Bytes cut = emptyVolume(494).bytes();
    cut.resize(8 * 512);
    Mount mount(cut);
    writeFile(mount.folder.file("NEW.DAT"), patternBytes("new", 5000));
    ASSERT_EQ(mount.start(), "");
    ASSERT_EQ(mount.sh("cp NEW.DAT m/ && sync m/NEW.DAT").exitStatus, 0);
    EXPECT_EQ(fileSize(mount.folder.file("volume.dsk")), 18 * 512);
    // Asked of the mount itself, past what the kernel keeps of the copy.
    const ToolRun read = mount.sh("dd if=m/NEW.DAT bs=512 iflag=direct status=none");
    EXPECT_EQ(read.err, "");
    EXPECT_TRUE(sameBytes(padded(patternBytes("new", 5000)), Bytes(read.out.begin(), read.out.end())));
    EXPECT_EQ(mount.unmount(), 0);
}

// The image is the mount's while it is mounted. Another program that changes it (an emulator,
// dd) keeps its change: the mount finds it before its next commit, commits nothing more, says
// so, and is read-only from then on; what it could not commit is named, and the unmount exits 1.
TEST(Mount, AChangeMadeUnderTheMountIsKeptAndTheMountGoesReadOnly)
{
    REQUIRE_MOUNTS();
    ImageBuilder image(200);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, dateWord(1, 2, 1990)).empty(190).endOfSegment()
        .patternBlocks(8, 2);
    // What the other program makes of it: a file of its own, after A.DAT.
    ImageBuilder added(200);
    added.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, dateWord(1, 2, 1990))
        .permanent("EXT.DAT", 3, dateWord(3, 4, 1995)).empty(187).endOfSegment().patternBlocks(8, 5);
    const std::string Elsewhere = "rt11vol: volume.dsk: another program changed the image while it was mounted: "
                                  "nothing more is committed, and the folder is read-only from now on\n";
    const std::string Last = "rt11vol: volume.dsk: not every change could be committed\n";
    struct Case {
        const char* what;
        const char* mountWrites;  // what is written through the mount before the other program writes
        const char* otherWrites;  // the other program
        const char* lost;         // the file of the mount's that is lost
    };
    const Case cases[] = {
        {"another program adds a file", "cp NEW.DAT m/",
         "dd if=added.dsk of=volume.dsk bs=512 skip=6 seek=6 count=7 conv=notrunc", "NEW.DAT"},
        {"another program writes into a file that the mount rewrites", "printf new | dd of=m/A.DAT conv=notrunc",
         "printf emulator | dd of=volume.dsk bs=1 seek=4096 conv=notrunc", "A.DAT"},
        // The mount's writes would go to a file that nothing names any more.
        {"another program puts a new image in its place", "cp NEW.DAT m/",
         "cp added.dsk new.dsk && mv new.dsk volume.dsk", "NEW.DAT"},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.what);
        Mount mount(image.bytes());
        writeFile(mount.folder.file("NEW.DAT"), patternBytes("new", 700));
        writeFile(mount.folder.file("added.dsk"), added.bytes());
        ASSERT_EQ(mount.start({"-o", "commit=3600"}), "");
        ASSERT_EQ(mount.sh(std::string(change.mountWrites) + " 2>/dev/null").exitStatus, 0);
        ASSERT_EQ(mount.sh(std::string(change.otherWrites) + " 2>/dev/null").exitStatus, 0);
        const Bytes changed = readFile(mount.folder.file("volume.dsk"));
        const ToolRun sync = mount.sh(std::string("sync m/") + change.lost);
        EXPECT_NE(sync.exitStatus, 0);
        EXPECT_NE(sync.err.find("Input/output error"), std::string::npos) << sync.err;
        EXPECT_EQ(mount.errors(), Elsewhere + "rt11vol: volume.dsk: " + change.lost + " could not be committed\n");
        const ToolRun later = mount.sh("cp NEW.DAT m/TWO.DAT");
        EXPECT_NE(later.err.find("Read-only file system"), std::string::npos) << later.err;
        EXPECT_EQ(mount.sh("stat --cached=never -c %A m m/A.DAT").out, "dr-xr-xr-x\n-r--r--r--\n");
        EXPECT_EQ(mount.unmount(), 1);
        EXPECT_EQ(mount.errors(),
                  Elsewhere + "rt11vol: volume.dsk: " + change.lost + " could not be committed\n" + Last);
        EXPECT_EQ(readFile(mount.folder.file("volume.dsk")), changed) << "the mount wrote after the other program";
    }
}

// A write that is lost is never silent. With the disk under the image full, no commit's
// journal can be written: the fsync that asks for one fails, every later change gives EIO, and
// the files not committed are named. A mount in the foreground says so, and exits 1; one in the
// background leaves a note beside the image, which the next command on it tells of.
TEST(Mount, ALostWriteIsNamedAndNoted)
{
    REQUIRE_MOUNTS();
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "in the background" : "in the foreground");
        Mount mount(emptyVolume(200).bytes());
        SmallDisk disk(mount.folder.file("disk"), "256k");
        if (!disk.why.empty())
            GTEST_SKIP() << disk.why;
        mount.image = "disk/volume.dsk";
        writeFile(mount.folder.file(mount.image), emptyVolume(200).bytes());
        writeFile(mount.folder.file("NEW.DAT"), patternBytes("new", 3000));
        fillDisk(disk.path);
        const std::string copyAndSync = "cp NEW.DAT m/ && ! sync m/NEW.DAT && ! cp NEW.DAT m/TWO.DAT 2>two.err";
        if (background) {
            ASSERT_EQ(mount.run({"mount", "-o", "commit=3600"}, {"m"}).exitStatus, 0);
            EXPECT_EQ(mount.sh(copyAndSync + " && fusermount3 -u m && flock -w 10 disk/volume.dsk true").exitStatus, 0);
        } else {
            ASSERT_EQ(mount.start({"-o", "commit=3600"}), "");
            EXPECT_EQ(mount.sh(copyAndSync).exitStatus, 0);
            EXPECT_EQ(mount.unmount(), 1);
            const std::string errors = mount.errors();
            EXPECT_NE(errors.find("rt11vol: disk/volume.dsk: a commit failed (cannot write the journal "),
                      std::string::npos) << errors;
            EXPECT_NE(errors.find("No space left on device; the volume is as it was): nothing more is committed, and "
                                  "every change gives EIO from now on\n"
                                  "rt11vol: disk/volume.dsk: NEW.DAT could not be committed\n"
                                  "rt11vol: disk/volume.dsk: not every change could be committed\n"),
                      std::string::npos) << errors;
        }
        const Bytes two = readFile(mount.folder.file("two.err"));
        EXPECT_NE(std::string(two.begin(), two.end()).find("Input/output error"), std::string::npos);
        EXPECT_EQ(fileExists(mount.folder.file("disk/volume.dsk.rt11vol-lost")), background);
        const ToolRun list = mount.run({"list"});
        EXPECT_EQ(list.exitStatus, 0);
        EXPECT_EQ(list.err, background ? "rt11vol: disk/volume.dsk: a mount of it lost changes that could not be "
                                         "committed: see disk/volume.dsk.rt11vol-lost and the system's log (remove "
                                         "disk/volume.dsk.rt11vol-lost once read)\n"
                                       : "");
        EXPECT_EQ(list.out.find("NEW.DAT"), std::string::npos);
        EXPECT_EQ(mount.run({"check"}).out, "");
    }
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

// The note that a mount in the background leaves names what was lost, and why: here every data
// write of a commit fails.
TEST(Mount, TheNoteOfALostWriteNamesIt)
{
    REQUIRE_MOUNTS();
    Mount mount(emptyVolume(200).bytes());
    writeFile(mount.folder.file("NEW.DAT"), patternBytes("new", 3000));
    RunOptions options;
    options.environment = faultEnvironment(Fault{"pwritev", 1, true, ENOSPC, false});
    const ToolRun started = rt11volRun(mount.folder.path(), {"mount", "-o", "commit=3600", "volume.dsk", "m"}, options);
    ASSERT_EQ(started.exitStatus, 0) << started.err;
    const ToolRun lost = mount.sh("cp NEW.DAT m/ && ! sync m/NEW.DAT && fusermount3 -u m && flock -w 10 volume.dsk true");
    EXPECT_EQ(lost.exitStatus, 0) << lost.err;
    const Bytes note = readFile(mount.folder.file("volume.dsk.rt11vol-lost"));
    const std::string lines(note.begin(), note.end());
    EXPECT_NE(lines.find(" volume.dsk: a commit failed (cannot write the data: No space left on device; the volume is "
                         "as it was): nothing more is committed, and every change gives EIO from now on\n"),
              std::string::npos) << lines;
    EXPECT_NE(lines.find(" volume.dsk: NEW.DAT could not be committed\n"), std::string::npos) << lines;
    EXPECT_EQ(mount.run({"list"}).err,
              "rt11vol: volume.dsk: a mount of it lost changes that could not be committed: see "
              "volume.dsk.rt11vol-lost and the system's log (remove volume.dsk.rt11vol-lost once read)\n");
}
#endif

} // namespace

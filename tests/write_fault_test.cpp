// SPDX-License-Identifier: MIT
// write_fault_test.cpp - a change to a volume is all or nothing, whatever fails and whenever
// the process dies: every write, flush and unlink of add --replace, add into a tentative
// file's blocks, delete, rename, squeeze (around BAD files too), undelete and repair is failed
// in turn, and the process killed at each in turn. After each, the next command rolls back what
// was cut short; the volume then lists exactly as before the change or exactly as after it,
// check says what it said of that one (no problem, but before a repair), and every file's
// bytes are what they were.
#include "faults.h"
#include "media.h"
#include "recovery_volumes.h"
#include "write_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A volume of files whose bytes name them, with holes for squeeze and a file that stays put,
// and a monitor and a handler for boot (DX.SYS at block 29, its bootstrap 256 bytes at 0100):
//   A.DAT 2 blocks, <empty> 3, OLD.DAT 2, B.DAT 1, <empty> 4, BAD.BAD 1, C.DAT 3, MON.SYS 5,
//   DX.SYS 4, <empty> rest
// As an RX01 in physical sector order, the same files on a floppy's 494 blocks.
Bytes sweepVolume(bool floppy)
{
    const std::size_t blocks = floppy ? 494 : 80;
    ImageBuilder image(blocks);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, dateWord(1, 2, 1980)).empty(3)
        .permanent("OLD.DAT", 2, dateWord(3, 4, 1990)).permanent("B.DAT", 1, 0).empty(4)
        .permanent("BAD.BAD", 1, 0).permanent("C.DAT", 3, dateWord(5, 6, 2000)).permanent("MON.SYS", 5, 0)
        .permanent("DX.SYS", 4, 0).empty(static_cast<std::uint16_t>(blocks - 33)).endOfSegment().patternBlocks(8, 52)
        .word(29 * 512 + 062, 0100).word(29 * 512 + 064, 0400).word(29 * 512 + 066, 0200);
    return floppy ? physicalFloppy(image.bytes(), Floppy::Rx01) : image.bytes();
}

// A volume with what a write left and what squeeze renames, so that add uses free space that
// was a tentative file and squeeze renames BAD files:
//   A.DAT 2 blocks, a tentative F2.DAT 4, OLD.DAT 2, <empty> 2, BAD.BAD 1 (protected), C.DAT 3,
//   X.BAD 1, D.DAT 1, <empty> rest
Bytes leftoverVolume(bool)
{
    ImageBuilder image(80);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, dateWord(1, 2, 1980))
        .entryWords(0x0100, rad50("F2"), 0, rad50("DAT"), 4, dateWord(2, 2, 1980), 3)
        .permanent("OLD.DAT", 2, dateWord(3, 4, 1990)).empty(2).permanent("BAD.BAD", 1, 0, ProtectedFile)
        .permanent("C.DAT", 3, dateWord(5, 6, 2000)).permanent("X.BAD", 1, 0).permanent("D.DAT", 1, 0)
        .empty(80 - 24).endOfSegment().patternBlocks(8, 16);
    return image.bytes();
}

// Three segments chained 1, 2, 3: A.DAT and, after it, OLD.DAT deleted, its entry an empty
// area that keeps its name; B.DAT and C.DAT; D.DAT and the free blocks. Damaged, segment 2 is
// all zeros.
Bytes recoveryVolume(bool damaged)
{
    const Rad50Name old = rad50Name("OLD.DAT");
    ImageBuilder image(60);
    image.header(3, 2, 3, 0, 12).permanent("A.DAT", 2, dateWord(1, 2, 1980))
        .entryWords(0x0200, old.name0, old.name1, old.type, 3, dateWord(3, 4, 1985)).endOfSegment();
    image.segment(2).header(3, 3, 3, 0, 17).permanent("B.DAT", 2, dateWord(5, 6, 1981)).permanent("C.DAT", 1, 0)
        .endOfSegment();
    image.segment(3).header(3, 0, 3, 0, 20).permanent("D.DAT", 1, dateWord(7, 8, 1982)).empty(39).endOfSegment()
        .patternBlocks(12, 9);
    Bytes bytes = image.bytes();
    if (damaged)
        zeroSegment(bytes, 2);
    return bytes;
}
Bytes undeleteVolume(bool) { return recoveryVolume(false); }
Bytes repairVolume(bool) { return recoveryVolume(true); }

struct Scenario {
    const char* name;
    bool floppy;
    std::vector<std::string> args;   // before the image
    std::vector<std::string> after;  // after it
    bool inPlace = false;            // it writes no free blocks: the image is before or after, byte for byte
    Bytes (*volume)(bool floppy) = sweepVolume;
};

const Scenario Scenarios[] = {
    {"add_replace", false, {"add", "--replace", "--date", "2001-01-01"}, {"old.dat", "new.dat"}},
    {"delete", false, {"delete"}, {"A.DAT", "OLD.DAT"}},
    {"rename", false, {"rename"}, {"C.DAT", "D.MAC"}},
    {"squeeze", false, {"squeeze"}, {}},
    {"rx01_add_replace", true, {"add", "--replace", "--date", "2001-01-01"}, {"old.dat", "new.dat"}},
    {"rx01_squeeze", true, {"squeeze"}, {}},
    // A new volume over the old one, which is longer: written all or nothing, then cut.
    {"init_force", false, {"init", "--force", "--blocks", "40", "--date", "2001-01-01"}, {}},
    // The boot blocks, overwritten in place through the journal.
    {"boot", false, {"boot", "--handler", "DX"}, {"MON.SYS"}, true},
    {"rx01_boot", true, {"boot"}, {"MON.SYS"}, true},
    // Into the blocks of a tentative file, and squeeze around BAD files that it renames.
    {"add_into_tentative", false, {"add", "--date", "2001-01-01"}, {"new.dat"}, false, leftoverVolume},
    {"squeeze_bad_files", false, {"squeeze"}, {}, false, leftoverVolume},
    // A deleted file brought back, and a damaged directory repaired: the directory alone.
    {"undelete", false, {"undelete"}, {"OLD.DAT"}, true, undeleteVolume},
    {"repair", false, {"repair", "--yes"}, {}, true, repairVolume},
};

// What a volume holds: its listing and what info says of it (the boot blocks too), and each
// file's bytes.
struct State {
    std::string listing;
    std::map<std::string, Bytes> files;
    ToolRun check;
};

State stateOf(const Volume& volume)
{
    State state;
    state.listing = volume.listing() + volume.run({"info"}).out;
    TempDir out;
    rt11volRun(volume.folder.path(), {"extract", "-C", out.path(), "volume.dsk"});
    for (const std::string& name : out.names())
        state.files[name] = readFile(out.file(name));
    state.check = volume.run({"check"});
    return state;
}

// A fresh volume in the state before the change, with the host files that add takes.
void prepare(const Volume& volume, bool floppy, Bytes (*image)(bool) = sweepVolume)
{
    writeFile(volume.path(), image(floppy));
    volume.hostFile("old.dat", patternBytes("replacement", 700));
    volume.hostFile("new.dat", patternBytes("new", 1500));
}

class WriteFaultTest : public ::testing::TestWithParam<std::tuple<int, const char*>> {};

TEST_P(WriteFaultTest, EveryFailureAndEveryKillLeavesTheVolumeBeforeOrAfter)
{
    const Scenario& scenario = Scenarios[std::get<0>(GetParam())];
    const std::string function = std::get<1>(GetParam());

    Volume volume;
    prepare(volume, scenario.floppy, scenario.volume);
    const State before = stateOf(volume);
    RunOptions options;
    options.workingDirectory = volume.folder.path();
    std::vector<std::string> args = scenario.args;
    args.push_back("volume.dsk");
    args.insert(args.end(), scenario.after.begin(), scenario.after.end());
    const Bytes beforeBytes = volume.bytes();
    const auto counts = countCalls(Rt11vol, args, options);
    const State after = stateOf(volume);
    const Bytes afterBytes = volume.bytes();
    ASSERT_NE(after.listing, before.listing) << "the change changes nothing";
    const auto calls = counts.find(function);
    if (calls == counts.end() || calls->second == 0)
        GTEST_SKIP() << scenario.name << " makes no call of " << function;

    for (unsigned long call = 1; call <= calls->second; ++call)
        for (const bool kill : {false, true}) {
            Fault fault{function, call, false, EIO, false};
            fault.kill = kill;
            SCOPED_TRACE(describe(fault));
            prepare(volume, scenario.floppy, scenario.volume);
            RunOptions faulty = options;
            faulty.environment = faultEnvironment(fault);
            faulty.environment.insert(faulty.environment.begin(), "TZ=UTC0");
            const ToolRun run = runTool(Rt11vol, args, faulty);
            if (kill) {
                EXPECT_EQ(run.signal, SIGKILL);
            } else if (run.exitStatus != 0) {
                EXPECT_NE(run.err, "") << "a failure that says nothing";
            }

            // A reader reads the volume as it was before what was cut short, and writes nothing.
            const Bytes image = volume.bytes();
            const bool journalLeft = fileExists(volume.file("volume.dsk.rt11vol-journal"));
            const Bytes journal = journalLeft ? readFile(volume.file("volume.dsk.rt11vol-journal")) : Bytes{};
            const State now = stateOf(volume);
            EXPECT_EQ(volume.bytes(), image) << "a reader wrote to the image";
            EXPECT_EQ(fileExists(volume.file("volume.dsk.rt11vol-journal")), journalLeft);
            if (journalLeft) {
                EXPECT_EQ(readFile(volume.file("volume.dsk.rt11vol-journal")), journal);
            }
            const bool isBefore = now.listing == before.listing;
            EXPECT_TRUE(isBefore || now.listing == after.listing) << now.listing;
            if (!kill && run.exitStatus == 0) {
                EXPECT_FALSE(isBefore) << "a change said done is not on the volume";
            }
            if (!kill && run.exitStatus != 0) {
                EXPECT_TRUE(isBefore) << "a change said failed is on the volume: " << run.err;
            }
            const auto& expected = isBefore ? before.files : after.files;
            EXPECT_EQ(now.files.size(), expected.size());
            for (const auto& file : expected) {
                const auto found = now.files.find(file.first);
                EXPECT_TRUE(found != now.files.end() && found->second == file.second) << file.first << " is not as it was";
            }

            // The next change rolls it back, and then the volume is as the reader read it.
            volume.run({"delete"}, {"NOSUCH.XYZ"});
            EXPECT_FALSE(fileExists(volume.file("volume.dsk.rt11vol-journal")));
            EXPECT_EQ(volume.listing() + volume.run({"info"}).out, now.listing);
            if (scenario.inPlace) {
                EXPECT_TRUE(volume.bytes() == beforeBytes || volume.bytes() == afterBytes) << "neither before nor after";
            }
            // What check says is what it said of the volume before or after: nothing, but before
            // a repair.
            const ToolRun check = volume.run({"check"});
            const ToolRun& expectedCheck = isBefore ? before.check : after.check;
            EXPECT_EQ(check.out, expectedCheck.out);
            EXPECT_EQ(check.err, expectedCheck.err);
            EXPECT_EQ(check.exitStatus, expectedCheck.exitStatus);
            EXPECT_EQ(after.check.exitStatus, 0);
        }
}

std::string sweepName(const ::testing::TestParamInfo<std::tuple<int, const char*>>& param)
{
    return std::string(Scenarios[std::get<0>(param.param)].name) + "_" + std::get<1>(param.param);
}

INSTANTIATE_TEST_SUITE_P(Sweep, WriteFaultTest,
                         ::testing::Combine(::testing::Range(0, int(sizeof Scenarios / sizeof Scenarios[0])),
                                            ::testing::Values("pwrite", "pwritev", "write", "fsync", "fdatasync", "unlink", "open")),
                         sweepName);

// A run killed in the middle of its change leaves a journal. A reader reads the volume as it
// was before the change and leaves the image and the journal as they are; the next change rolls
// it back. The journal belongs by what the image holds: a copy of both recovers.
TEST(Journal, AKilledChangeIsReadAroundAndRolledBackByTheNextChange)
{
    Volume volume;
    prepare(volume, false);
    const std::string before = volume.listing();
    RunOptions options;
    options.workingDirectory = volume.folder.path();
    // The last write is of a directory block, after the journal is on the disk.
    const auto counts = countCalls(Rt11vol, {"add", "volume.dsk", "new.dat"}, options);
    prepare(volume, false);
    Fault fault{"pwrite", counts.at("pwrite"), false, EIO, false};
    fault.kill = true;
    options.environment = faultEnvironment(fault);
    const ToolRun killed = runTool(Rt11vol, {"add", "volume.dsk", "new.dat"}, options);
    ASSERT_EQ(killed.signal, SIGKILL);
    const std::string journalPath = volume.file("volume.dsk.rt11vol-journal");
    ASSERT_TRUE(fileExists(journalPath));
    const Bytes image = volume.bytes();
    const Bytes journal = readFile(journalPath);

    const ToolRun list = volume.run({"list", "--json"});
    EXPECT_EQ(list.err, volume.report() + "a change was cut short; read as before it; the next change rolls it back\n");
    EXPECT_EQ(list.out, before);
    EXPECT_EQ(list.exitStatus, 0);
    EXPECT_EQ(volume.run({"add", "--dry-run"}, {"new.dat"}).exitStatus, 0);
    EXPECT_EQ(volume.bytes(), image);
    EXPECT_EQ(readFile(journalPath), journal);

    // A copy of the image and its journal, another file, recovers as the image does.
    Volume copy(image);
    writeFile(copy.file("volume.dsk.rt11vol-journal"), journal);
    EXPECT_EQ(copy.listing(), before);
    const ToolRun recovered = copy.run({"delete"}, {"NOSUCH.XYZ"});
    EXPECT_EQ(recovered.err, copy.report() + "rolled back a change that did not finish; the volume is as it was before "
                                             "it\n" + copy.report() + "no file matches \"NOSUCH.XYZ\"; nothing was changed\n");
    EXPECT_FALSE(fileExists(copy.file("volume.dsk.rt11vol-journal")));
    EXPECT_EQ(copy.listing(), before);

    // A new volume where the image was does not take the old journal.
    ASSERT_EQ(volume.run({"init", "--force", "--blocks", "60"}).exitStatus, 2) << "init refuses beside a journal";
    prepare(volume, false);
    writeFile(volume.file("new.dsk"), emptyVolume(60).bytes());
    std::remove(volume.path().c_str());
    std::rename(volume.file("new.dsk").c_str(), volume.path().c_str());
    const ToolRun fresh = volume.run({"list"});
    EXPECT_EQ(fresh.exitStatus, 0);
    EXPECT_NE(fresh.err.find("is not this image's"), std::string::npos) << fresh.err;
    EXPECT_NE(fresh.out.find("0 files"), std::string::npos) << fresh.out;
    const ToolRun refused = volume.run({"delete"}, {"NOSUCH.XYZ"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_TRUE(fileExists(journalPath));
    std::remove(journalPath.c_str());

    // A journal cut short was never finished, so nothing was overwritten: a reader says so, and
    // the next change removes it.
    prepare(volume, false);
    writeFile(journalPath, textBytes("RT11VOLJ torn"));
    const ToolRun torn = volume.run({"list", "--json"});
    EXPECT_EQ(torn.err, volume.report() + "the journal " + journalPath.substr(journalPath.rfind('/') + 1) +
                            " was cut short before its change began, so the volume is as it was; the next change "
                            "removes it\n");
    EXPECT_EQ(torn.out, before);
    EXPECT_TRUE(fileExists(journalPath));
    EXPECT_EQ(volume.run({"delete"}, {"NOSUCH.XYZ"}).err,
              volume.report() + "removed the journal of a change that did not begin; the volume is as it was\n" +
                  volume.report() + "no file matches \"NOSUCH.XYZ\"; nothing was changed\n");
    EXPECT_FALSE(fileExists(journalPath));
}

// A run killed once its change is on the disk, before its journal is gone, leaves a journal that
// tells its change whole on the image: a reader reads the volume as the change left it, and
// says so; the next change removes the journal and keeps the change.
TEST(Journal, AKilledChangeThatIsOnTheDiskIsKept)
{
    Volume volume;
    prepare(volume, false);
    RunOptions options;
    options.workingDirectory = volume.folder.path();
    const auto counts = countCalls(Rt11vol, {"add", "volume.dsk", "new.dat"}, options);
    const std::string after = volume.listing();
    prepare(volume, false);
    Fault fault{"unlink", counts.at("unlink"), false, EIO, false};
    fault.kill = true;
    options.environment = faultEnvironment(fault);
    ASSERT_EQ(runTool(Rt11vol, {"add", "volume.dsk", "new.dat"}, options).signal, SIGKILL);
    const std::string journalPath = volume.file("volume.dsk.rt11vol-journal");
    ASSERT_TRUE(fileExists(journalPath));

    const ToolRun list = volume.run({"list", "--json"});
    EXPECT_EQ(list.err, volume.report() + "the journal volume.dsk.rt11vol-journal is of a change that was made, so the "
                                          "volume is as that change left it; the next change removes it\n");
    EXPECT_EQ(list.out, after);
    EXPECT_TRUE(fileExists(journalPath));
    const ToolRun next = volume.run({"delete"}, {"NOSUCH.XYZ"});
    EXPECT_EQ(next.err, volume.report() + "removed the journal of a change that was made; the volume is as that change "
                                          "left it\n" + volume.report() + "no file matches \"NOSUCH.XYZ\"; nothing was changed\n");
    EXPECT_FALSE(fileExists(journalPath));
    EXPECT_EQ(volume.listing(), after);
}

// convert on a full disk, or failing at any open, write, copy or flush of its new image, leaves
// no new image and no temporary file, and says so; an image that it does
// write is the one a clean run writes. In each way it writes one: a floppy made in memory,
// blocks in order copied inside the kernel (or, where the system has no such copy, through a
// buffer), and packed as they are read.
TEST(Convert, AFailureAtAnyStepLeavesNoNewImage)
{
    // A floppy's blocks: more than one read of a small copy brings in.
    Volume volume(emptyVolume(494).bytes());
    // A read that fails as the blocks are copied is no lost block: the copy starts again, and
    // reads them one part after another.
    const std::vector<const char*> writes = {"write", "fsync", "open", "copy_file_range"};
    const std::vector<const char*> copyReads = {"write", "fsync", "open", "pread"};
    const struct {
        const char* form;
        bool kernelCopies;
        const std::vector<const char*>& functions;
    } ways[] = {{"rx01", true, writes}, {"logical", true, writes}, {"logical", false, copyReads}, {"gz", true, writes},
                {"zst", true, writes}};
    for (const auto& way : ways) {
        if (std::string(way.form) == "zst" && !RT11VOL_UNPACKS_ALL)
            continue;
        RunOptions options;
        options.workingDirectory = volume.folder.path();
        if (!way.kernelCopies)
            options.environment.push_back("RT11VOL_FAULT_ABSENT=copy_file_range");
        const std::vector<std::string> args = {"convert", "--to", way.form, "volume.dsk", "new.dsk"};
        std::remove(volume.file("new.dsk").c_str());
        const auto counts = countCalls(Rt11vol, args, options);
        ASSERT_TRUE(fileExists(volume.file("new.dsk"))) << way.form;
        const Bytes clean = readFile(volume.file("new.dsk"));
        const std::vector<std::string> names = volume.folder.names();
        for (const char* function : way.functions) {
            const auto calls = counts.find(function);
            for (unsigned long call = 1; calls != counts.end() && call <= calls->second; ++call) {
                Fault fault{function, call, false, ENOSPC, false};
                SCOPED_TRACE(std::string(way.form) + (way.kernelCopies ? "" : " without copy_file_range") + ": " +
                             describe(fault));
                std::remove(volume.file("new.dsk").c_str());
                RunOptions faulty = options;
                const std::vector<std::string> settings = faultEnvironment(fault);
                faulty.environment.insert(faulty.environment.end(), settings.begin(), settings.end());
                const ToolRun run = runTool(Rt11vol, args, faulty);
                if (run.exitStatus == 0) {
                    EXPECT_EQ(readFile(volume.file("new.dsk")), clean);
                    continue;
                }
                EXPECT_NE(run.err, "");
                EXPECT_FALSE(fileExists(volume.file("new.dsk")));
                std::vector<std::string> left = volume.folder.names();
                EXPECT_EQ(left.size() + 1, names.size()) << "a temporary file is left";
            }
        }
    }
}

// Where the file system has no hard links (FAT says EPERM), the new image takes its name by
// an exclusive create and a rename instead, and is the same image; a name that is taken
// meanwhile is still never replaced.
TEST(Convert, AFileSystemWithoutLinksGetsTheSameNewImage)
{
    Volume volume;
    prepare(volume, false);
    RunOptions options;
    options.workingDirectory = volume.folder.path();
    ASSERT_EQ(runTool(Rt11vol, {"convert", "--to", "rx01", "volume.dsk", "linked.dsk"}, options).exitStatus, 0);
    const std::size_t files = volume.folder.names().size() + 1;
    for (const int error : {EPERM, EMLINK, EOPNOTSUPP}) {
        Fault fault{"link", 1, true, error, false};
        SCOPED_TRACE(describe(fault));
        std::remove(volume.file("new.dsk").c_str());
        RunOptions faulty = options;
        faulty.environment = faultEnvironment(fault);
        const ToolRun run = runTool(Rt11vol, {"convert", "--to", "rx01", "volume.dsk", "new.dsk"}, faulty);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(readFile(volume.file("new.dsk")), readFile(volume.file("linked.dsk")));
        EXPECT_EQ(volume.folder.names().size(), files) << "a temporary file is left";
    }
    Fault other{"link", 1, true, EIO, false};
    RunOptions faulty = options;
    faulty.environment = faultEnvironment(other);
    std::remove(volume.file("new.dsk").c_str());
    EXPECT_EQ(runTool(Rt11vol, {"convert", "--to", "rx01", "volume.dsk", "new.dsk"}, faulty).exitStatus, 1);
    EXPECT_FALSE(fileExists(volume.file("new.dsk")));
}

TEST(WritingBadInput, AnImageOrFileThatCannotBeReadOrWrittenChangesNothing)
{
    Volume volume;
    prepare(volume, false);
    const Bytes before = volume.bytes();
    RunOptions options;
    options.workingDirectory = volume.folder.path();

    // A read-only image: the open for writing is refused.
    options.environment = faultEnvironment(Fault{"open", 1, false, EROFS, false});
    const ToolRun readOnly = runTool(Rt11vol, {"delete", "volume.dsk", "A.DAT"}, options);
    EXPECT_EQ(readOnly.err, volume.report() + "cannot open for writing: Read-only file system\n");
    EXPECT_EQ(readOnly.exitStatus, 2);

    // A host file whose read comes short is read on to its end, not taken as ended; one whose
    // read fails is reported, and nothing is written.
    volume.hostFile("big.dat", patternBytes("big", 15000));
    Fault shortRead{"read", 1, false, EIO, true};
    options.environment = faultEnvironment(shortRead);
    ASSERT_EQ(runTool(Rt11vol, {"add", "--name", "HALF.DAT", "volume.dsk", "big.dat"}, options).exitStatus, 0);
    options.environment.clear();
    const Bytes whole = patternBytes("big", 15000);
    EXPECT_EQ(volume.run({"cat"}, {"HALF.DAT"}).out.substr(0, 15000), std::string(whole.begin(), whole.end()));
    prepare(volume, false);
    options.environment = faultEnvironment(Fault{"read", 1, false, EIO, false});
    const ToolRun midway = runTool(Rt11vol, {"add", "volume.dsk", "big.dat"}, options);
    EXPECT_EQ(midway.err, volume.report() + "big.dat: cannot read: Input/output error\n");
    EXPECT_EQ(midway.exitStatus, 1);
    EXPECT_EQ(volume.bytes(), before);

    // A host file that is gone.
    const ToolRun gone = volume.run({"add"}, {"gone.dat"});
    EXPECT_EQ(gone.err, volume.report() + "gone.dat: cannot read: No such file or directory\n");
    EXPECT_EQ(gone.exitStatus, 1);
    EXPECT_EQ(volume.bytes(), before);
}

} // namespace

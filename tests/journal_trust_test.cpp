// SPDX-License-Identifier: MIT
// journal_trust_test.cpp - what rt11vol does with what lies at the journal's path, a row a case:
// a journal that a killed change left is read around by a reader and rolled back by the next
// change; anything forged, foreign, out of bounds or not to be trusted is refused by readers
// and writers alike, and no reader ever writes the image or touches the journal.
#include "faults.h"
#include "write_support.h"

#include "detail/transaction.h"

#include <rt11vol/rt11vol.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const char* const Journal = "volume.dsk.rt11vol-journal";

// A volume of 60 blocks: A.DAT, 2 blocks; OLD.DAT, 2 blocks; the rest empty.
Bytes smallVolume()
{
    ImageBuilder image(60);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, dateWord(1, 2, 1980)).permanent("OLD.DAT", 2, 0)
        .empty(48).endOfSegment().patternBlocks(8, 4);
    return image.bytes();
}

// Kills `delete OLD.DAT` at its last write, after its journal is on the disk: the journal of a
// change cut short, and the listing from before it.
std::string killedChange(const Volume& volume)
{
    writeFile(volume.path(), smallVolume());
    const std::string before = volume.listing();
    RunOptions options;
    options.workingDirectory = volume.folder.path();
    const auto counts = countCalls(Rt11vol, {"delete", "volume.dsk", "OLD.DAT"}, options);
    writeFile(volume.path(), smallVolume());
    Fault fault{"pwrite", counts.at("pwrite"), false, EIO, false};
    fault.kill = true;
    options.environment = faultEnvironment(fault);
    EXPECT_EQ(runTool(Rt11vol, {"delete", "volume.dsk", "OLD.DAT"}, options).signal, SIGKILL);
    EXPECT_TRUE(fileExists(volume.file(Journal)));
    return before;
}

// A journal of the right form, with a right checksum, whose piece the image holds neither the
// old nor the new bytes of.
Bytes forgedJournal(std::uint64_t offset)
{
    const Bytes junk(512, 'x');
    Bytes bytes;
    rt11vol::encodeJournal(rt11vol::ImageIdentity{true, 0, 0}, 60 * 512, rt11vol::NeverWhole,
                           {rt11vol::JournalPiece{offset, junk.data(), 512, 12345}}, {},
                           [](void* context, const std::uint8_t* from, std::size_t count) {
                               auto& out = *static_cast<Bytes*>(context);
                               out.insert(out.end(), from, from + count);
                               return 0;
                           },
                           &bytes);
    return bytes;
}

struct Case {
    const char* name;
    // Makes the journal's path hold what the case is about; false to skip where it cannot.
    std::function<bool(const Volume&)> make;
    int readerStatus;  // of list
    std::string readerSays;  // what its report says, in part
    bool readsAsItIs;        // the listing is that of the image as it is, not of before
    int writerStatus;  // of a change
};

std::string path(const Volume& volume) { return volume.file(Journal); }

const Case Cases[] = {
    {"forged_with_a_right_checksum", [](const Volume& v) { return writeFile(path(v), forgedJournal(6 * 512)); }, 0,
     "is not this image's", true, 2},
    {"a_piece_past_the_volume", [](const Volume& v) { return writeFile(path(v), forgedJournal(1ull << 40)); }, 2,
     "would write outside any volume", true, 2},
    {"writable_by_others", [](const Volume& v) { return chmod(path(v).c_str(), 0666) == 0; }, 2,
     "may be written by others", false, 2},
    {"owned_by_another_user",
     [](const Volume& v) { return geteuid() == 0 && chown(path(v).c_str(), 65534, 65534) == 0; }, 2,
     "belongs to another user", false, 2},
    {"a_symbolic_link",
     [](const Volume& v) {
         return std::rename(path(v).c_str(), v.file("elsewhere").c_str()) == 0 && makeSymbolicLink("elsewhere", path(v));
     },
     2, "is not a journal", true, 2},
    {"a_folder", [](const Volume& v) { return std::remove(path(v).c_str()) == 0 && makeFolder(path(v)); }, 2,
     "is not a journal", true, 2},
    {"a_fifo", [](const Volume& v) { return std::remove(path(v).c_str()) == 0 && makeFifo(path(v)); }, 2,
     "is not a journal", true, 2},
    {"larger_than_any_journal_of_the_image",
     [](const Volume& v) { return truncate(path(v).c_str(), 40ll << 20) == 0; }, 2, "larger than any journal", false,
     2},
    {"cut_short",
     [](const Volume& v) {
         const Bytes whole = readFile(path(v));
         return writeFile(path(v), Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
     },
     0, "was cut short before its change began", true, 0},
    // A file that does not begin as a journal is not one cut short: it is someone's, and stays.
    {"not_a_journal", [](const Volume& v) { return writeFile(path(v), Bytes(500, 'x')); }, 0,
     "is not a journal: it does not begin as one", true, 2},
    {"zeros", [](const Volume& v) { return writeFile(path(v), Bytes(4096, 0)); }, 0,
     "is not a journal: it does not begin as one", true, 2},
    // A header cut short, to nothing at all, is still one of ours.
    {"cut_short_in_its_header",
     [](const Volume& v) {
         const Bytes whole = readFile(path(v));
         return writeFile(path(v), Bytes(whole.begin(), whole.begin() + 5));
     },
     0, "was cut short before its change began", true, 0},
    {"cut_short_to_nothing", [](const Volume& v) { return writeFile(path(v), Bytes{}); }, 0,
     "was cut short before its change began", true, 0},
    {"whole", [](const Volume&) { return true; }, 0, "a change was cut short; read as before it", false, 0},
};

class JournalTrustTest : public ::testing::TestWithParam<Case> {};

TEST_P(JournalTrustTest, ReadersNeverWriteAndNothingUntrustedIsPlayed)
{
    const Case& c = GetParam();
    Volume volume;
    const std::string before = killedChange(volume);
    if (!c.make(volume))
        GTEST_SKIP() << "cannot be made here";
    const Bytes image = volume.bytes();
    const FileKind kind = fileKind(path(volume));
    const Bytes journal = kind == FileKind::Regular ? readFile(path(volume)) : Bytes{};

    const ToolRun list = volume.run({"list", "--json"});
    EXPECT_EQ(list.exitStatus, c.readerStatus) << list.err;
    EXPECT_NE(list.err.find(c.readerSays), std::string::npos) << list.err;
    if (c.readerStatus == 0) {
        // As it was before the change, or as the image is, without a journal beside it.
        EXPECT_EQ(list.out, c.readsAsItIs ? Volume(image).listing() : before);
    } else {
        EXPECT_EQ(list.out, "");
    }
    for (const char* reader : {"check", "info"})
        volume.run({reader});
    volume.run({"squeeze", "--dry-run"});
    EXPECT_EQ(volume.bytes(), image) << "a reader wrote the image";
    EXPECT_EQ(fileKind(path(volume)), kind) << "a reader touched what lies at the journal's path";
    if (kind == FileKind::Regular) {
        EXPECT_EQ(readFile(path(volume)), journal);
    }

    const ToolRun change = volume.run({"delete"}, {"NOSUCH.XYZ"});
    if (c.writerStatus == 2) {
        EXPECT_EQ(change.exitStatus, 2) << change.err;
        EXPECT_EQ(volume.bytes(), image) << "a refused journal was played";
        EXPECT_EQ(fileKind(path(volume)), kind);
    } else {
        EXPECT_EQ(change.exitStatus, 1) << change.err;  // no file matches NOSUCH.XYZ
        EXPECT_FALSE(fileExists(path(volume)));
        EXPECT_EQ(volume.listing(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JournalTrustTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A read-only image with a whole journal beside it is read as it was before the change, and
// nothing is written.
TEST(JournalTrust, AReadOnlyImageIsReadAroundItsJournal)
{
    Volume volume;
    const std::string before = killedChange(volume);
    ASSERT_EQ(chmod(volume.path().c_str(), 0444), 0);
    const Bytes image = volume.bytes();
    const ToolRun list = volume.run({"list", "--json"});
    EXPECT_EQ(list.exitStatus, 0) << list.err;
    EXPECT_EQ(list.out, before);
    EXPECT_EQ(volume.bytes(), image);
    EXPECT_TRUE(fileExists(volume.file(Journal)));
}

// A change killed through a symbolic link leaves its journal beside the real image: the real
// name finds it, and so does the link.
TEST(JournalTrust, AChangeKilledThroughALinkIsFoundThroughTheRealName)
{
    Volume volume;
    writeFile(volume.path(), smallVolume());
    const std::string before = volume.listing();
    if (!makeSymbolicLink("volume.dsk", volume.file("link.dsk")))
        GTEST_SKIP() << "no symbolic links here";
    RunOptions options;
    options.workingDirectory = volume.folder.path();
    const auto counts = countCalls(Rt11vol, {"delete", "link.dsk", "OLD.DAT"}, options);
    writeFile(volume.path(), smallVolume());
    Fault fault{"pwrite", counts.at("pwrite"), false, EIO, false};
    fault.kill = true;
    options.environment = faultEnvironment(fault);
    ASSERT_EQ(runTool(Rt11vol, {"delete", "link.dsk", "OLD.DAT"}, options).signal, SIGKILL);
    EXPECT_TRUE(fileExists(volume.file(Journal)));
    EXPECT_FALSE(fileExists(volume.file("link.dsk.rt11vol-journal")));
    EXPECT_EQ(volume.listing(), before);
    EXPECT_EQ(rt11volRun(volume.folder.path(), {"list", "--json", "link.dsk"}).out,
              std::string(before).replace(before.find("volume.dsk"), 10, "link.dsk"));
}

// An image of any name can be changed: a journal's name too long for the folder is cut and
// made unique.
TEST(JournalTrust, AnImageOfALongNameCanBeChanged)
{
    TempDir folder;
    const std::string name = std::string(250, 'v') + ".dsk";
    ASSERT_TRUE(writeFile(folder.file(name), smallVolume()));
    const ToolRun deleted = rt11volRun(folder.path(), {"delete", name, "OLD.DAT"});
    EXPECT_EQ(deleted.exitStatus, 0) << deleted.err;
    EXPECT_EQ(rt11volRun(folder.path(), {"list", name}).out.find("OLD.DAT"), std::string::npos);
    EXPECT_EQ(folder.names().size(), 1u) << "no journal left";
}

// init --force under a lock that another holds leaves the old image byte for byte.
TEST(JournalTrust, InitForceUnderAHeldLockLeavesTheOldImage)
{
    Volume volume;
    writeFile(volume.path(), smallVolume());
    const Bytes image = volume.bytes();
    // A writer that holds the lock: a change killed while it waits is not to be had, so the
    // lock is taken by flock(1) around a sleep.
    const std::string command = "flock -x volume.dsk sleep 2 & sleep 0.5; " + Rt11vol +
                                " init --force --device rx01 volume.dsk; status=$?; wait; exit $status";
    RunOptions options;
    options.workingDirectory = volume.folder.path();
    const ToolRun held = runTool("/bin/sh", {"-c", command}, options);
    EXPECT_EQ(held.exitStatus, 2);
    EXPECT_NE(held.err.find("image is in use"), std::string::npos) << held.err;
    EXPECT_EQ(volume.bytes(), image);
}

} // namespace

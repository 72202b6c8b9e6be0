// SPDX-License-Identifier: MIT
// write_test.cpp - rt11vol init, add, delete, rename, protect and squeeze, run as a user runs
// them: the volume they leave, as list and check show it, the bytes and dates that extract
// gives back, and what they refuse, with the volume left exactly as it was.
#include "image_writing.h"
#include "media.h"
#include "write_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- init ----

void putWord(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value & 0xff);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Blocks 0, 1, 6 and 7 as RT-11 V5.5's INIT writes them for an RL02, written out here from its
// description: the boot block that says there is none, the home block, segment 1.
Bytes rt11InitBlocks(std::uint16_t dateWord)
{
    Bytes blocks(4 * 512, 0);
    const std::vector<int> boot = {
        0xa0, 0x00, 0x05, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x43, 0x10, 0x9c, 0x00, 0x01, 0x37, 0x08,
        0x24, 0x00, 0x0d, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x3f, 0x42, 0x4f, 0x4f, 0x54, 0x2d, 0x55, 0x2d, 0x4e, 0x6f,
        0x20, 0x62, 0x6f, 0x6f, 0x74, 0x20, 0x6f, 0x6e, 0x20, 0x76, 0x6f, 0x6c, 0x75, 0x6d, 0x65, 0x0d, 0x0a, 0x0a,
        0x80, 0x00, 0xdf, 0x8b, 0x74, 0xff, 0xfd, 0x80, 0x1f, 0x94, 0x76, 0xff, 0xfa, 0x80, 0xff, 0x01};
    for (std::size_t i = 0; i < boot.size(); ++i)
        blocks[i] = static_cast<std::uint8_t>(boot[i]);
    const std::size_t home = 512;
    blocks[home + 3] = 0xf0;
    blocks[home + 4] = 0xff;
    blocks[home + 5] = 0x0f;
    putWord(blocks, home + 0700, 0xffff);
    putWord(blocks, home + 0722, 1);
    putWord(blocks, home + 0724, 6);
    putWord(blocks, home + 0726, rad50("V05"));
    const std::string texts = "RT11A                   DECRT11A    ";
    for (std::size_t i = 0; i < 12; ++i) {
        blocks[home + 0730 + i] = static_cast<std::uint8_t>(texts[i]);
        blocks[home + 0744 + i] = static_cast<std::uint8_t>(texts[12 + i]);
        blocks[home + 0760 + i] = static_cast<std::uint8_t>(texts[24 + i]);
    }
    unsigned sum = 0;
    for (std::size_t at = 0; at < 0776; at += 2)
        sum += blocks[home + at] | unsigned(blocks[home + at + 1]) << 8;
    putWord(blocks, home + 0776, static_cast<std::uint16_t>(sum));
    // Segment 1: 31 segments, next 0, highest 1, no extra bytes, data from block 68; one empty
    // area to the volume's end at block 20450; the end of the segment.
    const std::size_t segment = 1024;
    const std::uint16_t words[] = {31, 0, 1, 0, 68, 0x0200, rad50(" EM"), rad50("PTY"), rad50("FIL"),
                                   20450 - 68, 0, dateWord, 0x0800};
    for (std::size_t i = 0; i < sizeof words / sizeof words[0]; ++i)
        putWord(blocks, segment + 2 * i, words[i]);
    return blocks;
}

TEST(Init, AnRl02IsWhatRt11sInitWrites)
{
    Volume volume;
    const ToolRun init = volume.run({"init", "--device", "rl02", "--date", "2026-12-24"});
    EXPECT_EQ(init.err, "");
    EXPECT_EQ(init.exitStatus, 0);
    const Bytes image = volume.bytes();
    ASSERT_EQ(image.size(), 20480u * 512);
    Bytes written(4 * 512);
    const std::size_t blocks[] = {0, 1, 6, 7};
    for (std::size_t i = 0; i < 4; ++i)
        std::copy_n(image.begin() + long(blocks[i] * 512), 512, written.begin() + long(i * 512));
    EXPECT_TRUE(sameBytes(rt11InitBlocks(dateWord(24, 12, 2026)), written));
    EXPECT_EQ(volume.run({"check"}).out, "");
}

TEST(Init, EachDeviceAndOrderHasItsSizeAndSegments)
{
    const struct {
        std::vector<std::string> args;
        std::size_t fileBytes;
        std::string header;
        std::string totals;
        std::string made;  // what init says, after the image's name
    } cases[] = {
        {{"--device", "rx01"}, 494 * 512, "1 segment allocated", "486 blocks free",
         ": a volume of 494 blocks in logical order (its blocks one after another); SIMH's RX drive reads a floppy in "
         "physical sector order: --format rx01 writes that\n"},
        {{"--device", "rx02"}, 988 * 512, "4 segments allocated", "974 blocks free",
         ": a volume of 988 blocks in logical order (its blocks one after another); SIMH's RX drive reads a floppy in "
         "physical sector order: --format rx02 writes that\n"},
        {{"--device", "rx50"}, 800 * 512, "4 segments allocated", "786 blocks free",
         ": a volume of 800 blocks in logical order (its blocks one after another)\n"},
        {{"--device", "rk05"}, 4800 * 512, "16 segments allocated", "4762 blocks free",
         ": a volume of 4800 blocks in logical order (its blocks one after another)\n"},
        {{"--device", "rl01"}, 10240 * 512, "16 segments allocated", "10172 blocks free",
         ": a volume of 10210 blocks in logical order (its blocks one after another)\n"},
        {{"--format", "rx01"}, 256256, "1 segment allocated", "486 blocks free",
         ": an rx01 floppy of 494 blocks in physical sector order, as an emulator keeps it (SIMH's RX drives read this "
         "order)\n"},
        {{"--format", "rx02"}, 512512, "4 segments allocated", "974 blocks free",
         ": an rx02 floppy of 988 blocks in physical sector order, as an emulator keeps it (SIMH's RX drives read this "
         "order)\n"},
        {{"--format", "rx50"}, 409600, "4 segments allocated", "786 blocks free",
         ": an rx50 floppy of 800 blocks in physical sector order, as an emulator keeps it (SIMH's RX drives read this "
         "order)\n"},
        {{"--blocks", "100", "--segments", "2", "--extra-bytes", "2"}, 100 * 512, "2 segments allocated", "90 blocks free",
         ": a volume of 100 blocks in logical order (its blocks one after another)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Volume volume;
        std::vector<std::string> args = {"init"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun made = volume.run(args);
        ASSERT_EQ(made.exitStatus, 0);
        EXPECT_EQ(made.out, "volume.dsk" + c.made);
        EXPECT_EQ(volume.bytes().size(), c.fileBytes);
        const std::string listing = volume.run({"list"}).out;
        EXPECT_NE(listing.find(c.header), std::string::npos) << listing;
        EXPECT_NE(listing.find(c.totals), std::string::npos) << listing;
        EXPECT_EQ(volume.run({"check"}).out, "");
    }
}

TEST(Init, NeverOverAFileWithoutForceNorOverAnythingElse)
{
    Volume volume(textBytes("not an image"));
    const ToolRun again = volume.run({"init", "--device", "rx01"});
    EXPECT_EQ(again.err, volume.report() + "exists; not replaced (--force replaces a regular file)\n");
    EXPECT_EQ(again.exitStatus, 2);
    EXPECT_EQ(volume.bytes(), textBytes("not an image"));
    EXPECT_EQ(volume.run({"init", "--device", "rx01", "--force"}).exitStatus, 0);
    EXPECT_EQ(volume.bytes().size(), 494u * 512);

    ASSERT_TRUE(makeFolder(volume.file("folder.dsk")));
    const ToolRun folder = rt11volRun(volume.folder.path(), {"init", "--device", "rx01", "--force", "folder.dsk"});
    EXPECT_EQ(folder.exitStatus, 2);
    EXPECT_EQ(fileKind(volume.file("folder.dsk")), FileKind::Folder);
}

// A clock past 2099 tells a day that RT-11 cannot date: init says so of today, names --date
// as the way to give another, and makes nothing. Run under faketime, in UTC; a faketime that
// the tests run under themselves is left out of the run.
TEST(Init, TodayPastWhatRt11DatesIsSaidOfToday)
{
    const std::string faketime = FAKETIME_PROGRAM;
    if (faketime.empty())
        GTEST_SKIP() << "faketime is not at hand";
    const auto initAt = [&](const Volume& volume, const char* when, std::vector<std::string> args) {
        RunOptions options;
        options.workingDirectory = volume.folder.path();
        options.environment = {"TZ=UTC0"};
        args.insert(args.begin(), {"-u", "LD_PRELOAD", "-u", "FAKETIME", "-u", "FAKETIME_SHARED", "-u",
                                   "FAKETIME_DONT_FAKE_MONOTONIC", faketime, when, Rt11vol, "init", "--device", "rx01"});
        args.push_back("volume.dsk");
        return runTool("/usr/bin/env", args, options);
    };
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--date", "today"}}) {
        SCOPED_TRACE(args.empty() ? "no --date" : "--date today");
        Volume volume;
        const ToolRun init = initAt(volume, "2100-01-02 12:00:00", args);
        EXPECT_EQ(init.err, volume.report() + "today's date, 2100-01-02, cannot be held by RT-11 (its dates run from "
                                              "1972 to 2099); --date gives another\n");
        EXPECT_EQ(init.exitStatus, 2);
        EXPECT_FALSE(fileExists(volume.path()));
    }
    // The last day that it dates: the empty area of segment 1 bears it.
    Volume volume;
    const ToolRun last = initAt(volume, "2099-12-31 12:00:00", {});
    EXPECT_EQ(last.err, "");
    ASSERT_EQ(last.exitStatus, 0);
    const Bytes image = volume.bytes();
    const std::size_t dateAt = 6 * 512 + 10 + 12;
    EXPECT_EQ(image[dateAt] | image[dateAt + 1] << 8, dateWord(31, 12, 2099));
}

// ---- add, and extract giving it back ----

TEST(Add, FilesOfEverySizeComeBackWithTheirBytesAndDates)
{
    Volume volume(emptyVolume(200).bytes());
    const struct {
        const char* name;
        std::size_t bytes;
    } files[] = {{"EMPTY.DAT", 0}, {"ONE.BIN", 1}, {"BLOCK.BIN", 512}, {"MORE.BIN", 513}, {"ABCDEF.XYZ", 5000},
                 {"A", 3}, {"$1.2", 700}, {"NOTYPE.", 10}};
    std::vector<std::string> names;
    for (const auto& file : files) {
        volume.hostFile(file.name, patternBytes(file.name, file.bytes));
        ASSERT_TRUE(setFileTimes(volume.file(file.name), utcNoon(1999, 12, 31) - 3600));
        names.push_back(file.name);
    }
    const ToolRun add = volume.run({"add"}, names);
    EXPECT_EQ(add.err, "");
    EXPECT_EQ(add.exitStatus, 0);
    ASSERT_TRUE(makeFolder(volume.file("out")));
    const ToolRun extract = volume.run({"extract", "-C", "out"});
    EXPECT_EQ(extract.err, "");
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        std::string hostName = file.name;
        if (hostName.back() == '.')
            hostName.pop_back();
        Bytes expected = patternBytes(file.name, file.bytes);
        expected.resize((file.bytes + 511) / 512 * 512, 0);
        EXPECT_TRUE(sameBytes(expected, readFile(volume.file("out/" + hostName))));
        EXPECT_EQ(fileTimes(volume.file("out/" + hostName)).modification, utcNoon(1999, 12, 31));
    }
    EXPECT_EQ(volume.run({"check"}).out, "");
}

TEST(Add, TextGoesOnWithCrLfAndComesBackWithLf)
{
    Volume volume(emptyVolume(50).bytes());
    volume.hostFile("notes.txt", textBytes("one\ntwo\r\nthree\n"));
    ASSERT_EQ(volume.run({"add", "--text", "--date", "1985-03-12"}, {"notes.txt"}).exitStatus, 0);
    RunOptions asWritten;
    asWritten.rawOutput = true;
    const std::string raw = volume.run({"cat"}, {"NOTES.TXT"}, asWritten).out;
    EXPECT_EQ(raw, std::string("one\r\ntwo\r\nthree\r\n") + std::string(512 - 17, '\0'));
    EXPECT_EQ(volume.run({"cat", "--text"}, {"NOTES.TXT"}).out, "one\ntwo\nthree\n");
    EXPECT_NE(volume.run({"list"}).out.find("NOTES.TXT        1  1985-03-12"), std::string::npos);
}

TEST(Add, ANameThatRt11CannotHoldIsAnErrorAndNothingIsWritten)
{
    Volume volume(emptyVolume(50).bytes());
    const Bytes before = volume.bytes();
    for (const char* name : {"toolongname.txt", "a.text", "a-b.txt", "a b.txt", "x.y.z", ".profile"}) {
        SCOPED_TRACE(name);
        volume.hostFile(name, textBytes("x"));
        const ToolRun add = volume.run({"add"}, {name});
        EXPECT_NE(add.err.find("is not an RT-11 name"), std::string::npos) << add.err;
        EXPECT_NE(add.err.find("give one with --name, or let --shorten make one"), std::string::npos) << add.err;
        EXPECT_EQ(add.exitStatus, 1);
        EXPECT_EQ(volume.bytes(), before);
    }
    volume.hostFile("toolongname.txt", textBytes("x"));
    EXPECT_EQ(volume.run({"add", "--name", "LONG.TXT"}, {"toolongname.txt"}).exitStatus, 0);
    RunOptions piped;
    piped.stdinIsPipe = true;
    piped.stdinData = "piped";
    const ToolRun input = volume.run({"add", "--name", "IN.DAT"}, {"-"}, piped);
    EXPECT_EQ(input.exitStatus, 0);
    EXPECT_EQ(volume.run({"cat"}, {"IN.DAT"}).out.substr(0, 5), "piped");
}

// RT-11 V5.5 took a 10-block hole over an earlier 20-block one for a 3-block file, at its
// start, the rest of the hole an empty area right after it.
// --shorten makes an RT-11 name of any host name, as mtools does for FAT, and says each one it
// made; a clash with the volume or with another new name takes a digit.
TEST(Add, ShortenMakesANameOfAnyHostName)
{
    ImageBuilder image(100);
    image.header(1, 0, 1, 0, 8).permanent("NOTES.MAR", 1, 0).empty(91).endOfSegment();
    Volume volume(image.bytes());
    const struct {
        const char* host;
        const char* rt11;  // null: the name is kept
    } names[] = {
        {"notes.markdown", "NOTES1.MAR"},        // the volume has NOTES.MAR
        {"My File.txt", "MYFILE.TXT"},
        {"r\xc3\xa9sum\xc3\xa9.doc", "RSUM.DOC"},  // what is not A-Z, 0-9 or $ goes
        {"a.b.c.txt", "ABC.TXT"},
        {".bashrc", "BASHRC"},                   // a leading full stop starts no type
        {"___", "FILE"},
        {"longfilename1.txt", "LONGFI.TXT"},
        {"longfilename2.txt", "LONGF1.TXT"},     // another new file has LONGFI.TXT
        {"readme", nullptr},
    };
    std::vector<std::string> hosts;
    std::string said;
    for (const auto& name : names) {
        volume.hostFile(name.host, textBytes(name.host));
        hosts.push_back(name.host);
        if (name.rt11 != nullptr)
            said += std::string(name.rt11) + " <- " + name.host + "\n";
    }
    const std::vector<std::string> dryRunArgs = {"add", "--shorten", "--dry-run", "--date", "1999-01-02"};
    const ToolRun dryRun = volume.run(dryRunArgs, hosts);
    EXPECT_EQ(dryRun.out.substr(0, said.size()), said) << "the names come first";
    EXPECT_NE(dryRun.out.find("\nwould add README: 1 blocks at block "), std::string::npos) << dryRun.out;
    const ToolRun add = volume.run({"add", "--shorten", "--date", "1999-01-02"}, hosts);
    EXPECT_EQ(add.out, said);
    EXPECT_EQ(add.err, "");
    EXPECT_EQ(add.exitStatus, 0);
    for (const auto& name : names) {
        const ToolRun cat = volume.run({"cat", "--text"}, {name.rt11 != nullptr ? name.rt11 : "README"});
        EXPECT_EQ(cat.out, name.host);
    }
    EXPECT_EQ(volume.run({"add", "--shorten", "--name", "X.DAT"}, {"readme"}).exitStatus, 2);

    // What extract writes, add --shorten takes back under the same names, and says nothing.
    TempDir out;
    ASSERT_EQ(volume.run({"extract", "-C", out.path()}).exitStatus, 0);
    Volume copy(emptyVolume(100).bytes());
    std::vector<std::string> extracted;
    for (const std::string& name : out.names())
        extracted.push_back(out.file(name));
    const ToolRun back = copy.run({"add", "--shorten", "--date", "1999-01-02"}, extracted);
    EXPECT_EQ(back.out, "");
    EXPECT_EQ(back.exitStatus, 0);
    TempDir again;
    ASSERT_EQ(copy.run({"extract", "-C", again.path()}).exitStatus, 0);
    EXPECT_EQ(again.names(), out.names());
}

// --date none adds a file without a date, which every RT-11 shows as none.
TEST(Add, DateNoneGivesNoDate)
{
    Volume volume(emptyVolume(50).bytes());
    volume.hostFile("a.dat", textBytes("a"));
    const ToolRun add = volume.run({"add", "--date", "none"}, {"a.dat"});
    EXPECT_EQ(add.err, "");
    EXPECT_EQ(add.exitStatus, 0);
    EXPECT_NE(volume.run({"list"}).out.find("A.DAT            1                   8"), std::string::npos)
        << volume.run({"list"}).out;
}

TEST(Add, AFileGoesIntoTheSmallestAreaThatHoldsIt)
{
    ImageBuilder image(100);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, 0).empty(20).permanent("B.DAT", 2, 0).empty(10)
        .permanent("C.DAT", 2, 0).empty(56).endOfSegment();
    Volume volume(image.bytes());
    volume.hostFile("new.dat", patternBytes("new", 3 * 512));
    ASSERT_EQ(volume.run({"add", "--date", "2000-01-01"}, {"new.dat"}).exitStatus, 0);
    const std::string listing = volume.run({"list", "--all"}).out;
    EXPECT_NE(listing.find("B.DAT            2                  30\n"
                           "NEW.DAT          3  2000-01-01      32\n"
                           "<empty>          7                  35\n"
                           "C.DAT"),
              std::string::npos)
        << listing;
}

// With 69 files and an empty area in a segment, one more file splits it: the first 37 entries
// stay, the rest go into segment 2, linked after it.
TEST(Add, AFullSegmentSplitsAndAFullDirectoryRefuses)
{
    ImageBuilder image(200);
    image.header(2, 0, 1, 0, 10);
    for (int i = 0; i < 69; ++i)
        image.permanent("F" + std::to_string(i) + ".DAT", 1, 0);
    image.empty(200 - 10 - 69).endOfSegment();
    Volume volume(image.bytes());
    volume.hostFile("x.dat", textBytes("x"));
    ASSERT_EQ(volume.run({"add"}, {"x.dat"}).exitStatus, 0);
    const std::string json = volume.listing();
    EXPECT_NE(json.find("\"segments\": {\"allocated\": 2, \"highest\": 2, \"extraBytes\": 0, \"read\": 2}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"segment\": 1, \"slot\": 37, \"kind\": \"permanent\", \"status\": 1024, \"name\": \"F36\""),
              std::string::npos);
    EXPECT_NE(json.find("{\"segment\": 2, \"slot\": 1, \"kind\": \"permanent\", \"status\": 1024, \"name\": \"F37\""),
              std::string::npos);
    EXPECT_NE(json.find("{\"segment\": 2, \"slot\": 33, \"kind\": \"permanent\", \"status\": 1024, \"name\": \"X\""),
              std::string::npos);
    EXPECT_EQ(volume.run({"check"}).out, "");

    // Both segments in use: a split that would need a third is refused, and nothing changes.
    std::vector<std::string> more;
    for (int i = 0; i < 40; ++i)
        more.push_back(volume.hostFile("m" + std::to_string(i) + ".dat", textBytes("m")));
    const Bytes before = volume.bytes();
    const ToolRun full = volume.run({"add"}, more);
    EXPECT_NE(full.err.find("the directory is full (all 2 segments are in use); nothing was written"),
              std::string::npos)
        << full.err;
    EXPECT_EQ(full.exitStatus, 1);
    EXPECT_EQ(volume.bytes(), before);
}

TEST(Add, SeventyThreeFilesInOneCommandSplitTheSegment)
{
    Volume volume;
    ASSERT_EQ(volume.run({"init", "--device", "rx50"}).exitStatus, 0);
    std::vector<std::string> names;
    for (int i = 0; i < 73; ++i)
        names.push_back(volume.hostFile("f" + std::to_string(i) + ".dat", patternBytes("f" + std::to_string(i), 600)));
    const ToolRun add = volume.run({"add"}, names);
    EXPECT_EQ(add.err, "");
    EXPECT_EQ(add.exitStatus, 0);
    EXPECT_NE(volume.run({"list"}).out.find("73 files, 146 blocks used"), std::string::npos);
    EXPECT_EQ(volume.run({"check"}).out, "");
    ASSERT_TRUE(makeFolder(volume.file("out")));
    volume.run({"extract", "-C", "out"});
    Bytes expected = patternBytes("f72", 600);
    expected.resize(1024, 0);
    EXPECT_TRUE(sameBytes(expected, readFile(volume.file("out/F72.DAT"))));
}

TEST(Add, ANameOnTheVolumeIsAnErrorUnlessReplaceAndAProtectedOneNeedsForce)
{
    ImageBuilder image(60);
    image.header(1, 0, 1, 0, 8).permanent("OLD.DAT", 2, dateWord(1, 1, 1980)).permanent("KEEP.DAT", 1, 0, ProtectedFile)
        .empty(49).endOfSegment().text(8, "old data ");
    Volume volume(image.bytes());
    volume.hostFile("old.dat", textBytes("new data"));
    volume.hostFile("keep.dat", textBytes("new keep"));
    const Bytes before = volume.bytes();
    const ToolRun again = volume.run({"add"}, {"old.dat"});
    EXPECT_EQ(again.err, volume.report() + "old.dat: OLD.DAT is on the volume already; nothing was written "
                                           "(--replace replaces it)\n");
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(volume.bytes(), before);
    const ToolRun protectedOne = volume.run({"add", "--replace"}, {"keep.dat"});
    EXPECT_EQ(protectedOne.exitStatus, 1);
    EXPECT_EQ(volume.bytes(), before);

    ASSERT_EQ(volume.run({"add", "--replace", "--date", "2001-02-03"}, {"old.dat"}).exitStatus, 0);
    const std::string listing = volume.run({"list", "--all"}).out;
    EXPECT_NE(listing.find("<empty>          2                   8\n"
                           "KEEP.DAT         1                  10  P\n"
                           "OLD.DAT          1  2001-02-03      11\n"),
              std::string::npos)
        << listing;
    EXPECT_EQ(volume.run({"cat"}, {"OLD.DAT"}).out.substr(0, 8), "new data");
    EXPECT_EQ(volume.run({"add", "--replace", "--force"}, {"keep.dat"}).exitStatus, 0);
}

// An image cut short, whose last empty area runs past its end: check says so, and a change
// that writes past the end says how the image grew.
TEST(Add, AShortImageIsANoteAndGrowsWithAWord)
{
    ImageBuilder image(20);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, 0).empty(100).endOfSegment();
    Volume volume(image.bytes());
    const ToolRun check = volume.run({"check"});
    EXPECT_EQ(check.out, "note: the image holds 20 of the volume's 110 blocks; the rest reads as zeros, and a change "
                         "that writes there makes the image longer\n");
    EXPECT_EQ(check.exitStatus, 0);
    volume.hostFile("big.dat", Bytes(15 * 512, 7));
    const ToolRun added = volume.run({"add"}, {"big.dat"});
    EXPECT_EQ(added.err, volume.report() + "the image grew from 10240 to 12800 bytes: the change wrote blocks past its "
                                           "end\n");
    EXPECT_EQ(added.exitStatus, 0);
    EXPECT_EQ(volume.bytes().size(), 25u * 512);
}

TEST(Add, NoRoomInAnyAreaWithRoomInAllSaysThatASqueezeMakesIt)
{
    ImageBuilder image(40);
    image.header(1, 0, 1, 0, 8).empty(10).permanent("A.DAT", 2, 0).empty(10).permanent("B.DAT", 10, 0).endOfSegment();
    Volume volume(image.bytes());
    volume.hostFile("mid.bin", Bytes(15 * 512, 7));
    const ToolRun added = volume.run({"add"}, {"mid.bin"});
    EXPECT_EQ(added.err, volume.report() + "mid.bin: no room for MID.BIN: it needs 15 blocks, the largest empty area "
                                           "has 10; 20 blocks are free in all, which a squeeze makes one area "
                                           "(rt11vol squeeze); nothing was written\n");
    EXPECT_EQ(added.exitStatus, 1);
    ASSERT_EQ(volume.run({"squeeze"}).exitStatus, 0);
    EXPECT_EQ(volume.run({"add"}, {"mid.bin"}).exitStatus, 0);
}

TEST(Add, NoRoomIsAnErrorAndTheDryRunWritesNothing)
{
    Volume volume(emptyVolume(20).bytes());
    const Bytes before = volume.bytes();
    volume.hostFile("big.dat", Bytes(20 * 512, 7));
    const ToolRun big = volume.run({"add"}, {"big.dat"});
    EXPECT_EQ(big.err, volume.report() + "big.dat: no room for BIG.DAT: it needs 20 blocks, the largest empty area "
                                         "has 12; nothing was written\n");
    EXPECT_EQ(big.exitStatus, 1);
    volume.hostFile("small.dat", Bytes(512, 7));
    const ToolRun dry = volume.run({"add", "--dry-run"}, {"small.dat"});
    EXPECT_EQ(dry.out, "would add SMALL.DAT: 1 blocks at block 8\n");
    EXPECT_EQ(dry.exitStatus, 0);
    EXPECT_EQ(volume.bytes(), before);
}

// ---- delete, rename, protect ----

// Deleting a 5-block file between a 20-block empty area and a file leaves one 25-block area;
// the earlier entry stays.
TEST(Delete, AFreedAreaMergesWithItsEmptyNeighbours)
{
    ImageBuilder image(100);
    image.header(1, 0, 1, 0, 8).entryWords(0x0200, rad50("GON"), rad50("E"), rad50("DAT"), 20, 0)
        .permanent("MID.DAT", 5, 0).permanent("LAST.DAT", 3, 0).empty(64).endOfSegment();
    Volume volume(image.bytes());
    const ToolRun deleted = volume.run({"delete", "-v"}, {"mid.dat"});
    EXPECT_EQ(deleted.out, "MID.DAT\n");
    EXPECT_EQ(deleted.exitStatus, 0);
    const std::string json = volume.listing();
    EXPECT_NE(json.find("{\"segment\": 1, \"slot\": 1, \"kind\": \"empty\", \"status\": 512, \"name\": \"GONE\", "
                        "\"type\": \"DAT\", \"blocks\": 25, \"start\": 8"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"segment\": 1, \"slot\": 2, \"kind\": \"permanent\", \"status\": 1024, \"name\": \"LAST\""),
              std::string::npos);

    const ToolRun none = volume.run({"delete"}, {"*.MAC"});
    EXPECT_EQ(none.err, volume.report() + "no file matches \"*.MAC\"; nothing was changed\n");
    EXPECT_EQ(none.exitStatus, 1);
}

TEST(Edit, RenameProtectAndWhatTheyRefuse)
{
    ImageBuilder image(60);
    image.header(1, 0, 1, 0, 8).permanent("A.DAT", 1, 0).permanent("B.DAT", 1, 0).empty(50).endOfSegment();
    Volume volume(image.bytes());
    ASSERT_EQ(volume.run({"rename"}, {"A.DAT", "C.MAC"}).exitStatus, 0);
    EXPECT_EQ(volume.run({"rename"}, {"C.MAC", "B.DAT"}).exitStatus, 1);
    EXPECT_EQ(volume.run({"rename"}, {"C.MAC", "NO GOOD"}).exitStatus, 1);
    ASSERT_EQ(volume.run({"protect"}, {"*.MAC"}).exitStatus, 0);
    EXPECT_NE(volume.run({"list"}).out.find("C.MAC            1                   8  P\n"), std::string::npos);
    const Bytes before = volume.bytes();
    const ToolRun refused = volume.run({"delete"}, {"*"});
    EXPECT_EQ(refused.err, volume.report() + "C.MAC is protected, so it is not deleted; nothing was changed "
                                             "(--force deletes it all the same)\n");
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(volume.bytes(), before);
    ASSERT_EQ(volume.run({"unprotect"}, {"C.MAC"}).exitStatus, 0);
    ASSERT_EQ(volume.run({"delete"}, {"*"}).exitStatus, 0);
    EXPECT_NE(volume.run({"list"}).out.find("0 files, 0 blocks used, 52 blocks free"), std::string::npos);
}

// ---- squeeze ----

// RT-11 V5.5 moved the files of 2, 4, 1 and 3 blocks that came next into a 10-block hole
// before a BAD file, and renamed it FILE.BAD.
TEST(Squeeze, FilesMoveDownAndFillTheHoleBeforeABadFile)
{
    ImageBuilder image(100);
    image.header(4, 0, 1, 0, 14).permanent("A.DAT", 3, 0).empty(10).permanent("BLOCKS.BAD", 2, 0)
        .permanent("B.DAT", 2, 0).empty(5).permanent("C.DAT", 4, 0).permanent("D.DAT", 1, 0).empty(3)
        .permanent("E.DAT", 3, 0).permanent("BIG.DAT", 20, 0).empty(33).endOfSegment();
    image.patternBlocks(14, 86);
    Volume volume(image.bytes());
    ASSERT_TRUE(makeFolder(volume.file("before")));
    volume.run({"extract", "-C", "before"});
    const ToolRun squeeze = volume.run({"squeeze"});
    EXPECT_EQ(squeeze.err, "");
    EXPECT_EQ(squeeze.exitStatus, 0);
    EXPECT_EQ(volume.run({"list", "--all"}).out,
              "Volume volume.dsk\n"
              "Directory: 4 segments allocated, highest in use 1, 1 read, 0 extra bytes per entry\n\n"
              "Name        Blocks  Date         Start  Flags\n"
              "A.DAT            3                  14\n"
              "B.DAT            2                  17\n"
              "C.DAT            4                  19\n"
              "D.DAT            1                  23\n"
              "E.DAT            3                  24\n"
              "FILE.BAD         2                  27\n"
              "BIG.DAT         20                  29\n"
              "<empty>         51                  49\n\n"
              "7 files, 35 blocks used, 51 blocks free\n");
    ASSERT_TRUE(makeFolder(volume.file("after")));
    volume.run({"extract", "-C", "after"});
    for (const char* name : {"A.DAT", "B.DAT", "C.DAT", "D.DAT", "E.DAT", "BIG.DAT"})
        EXPECT_TRUE(sameBytes(readFile(volume.file(std::string("before/") + name)),
                              readFile(volume.file(std::string("after/") + name))))
            << name;
    EXPECT_TRUE(sameBytes(readFile(volume.file("before/BLOCKS.BAD")), readFile(volume.file("after/FILE.BAD"))));
    EXPECT_EQ(volume.run({"check"}).out, "");
}

// The same on an RX01 in physical sector order: the blocks go where RT-11's handler puts them.
TEST(Squeeze, AFloppyInPhysicalOrderIsWrittenInPhysicalOrder)
{
    Volume volume;
    ASSERT_EQ(volume.run({"init", "--format", "rx01"}).exitStatus, 0);
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i)
        names.push_back(volume.hostFile("p" + std::to_string(i) + ".dat", patternBytes("p" + std::to_string(i), 3000)));
    ASSERT_EQ(volume.run({"add", "--date", "1990-01-01"}, names).exitStatus, 0);
    ASSERT_EQ(volume.run({"delete"}, {"P1.DAT", "P3.DAT"}).exitStatus, 0);
    ASSERT_EQ(volume.run({"squeeze"}).exitStatus, 0);
    EXPECT_EQ(volume.bytes().size(), 256256u);
    EXPECT_NE(volume.run({"info"}).out.find("Order: rx01"), std::string::npos);
    EXPECT_NE(volume.run({"list"}).out.find("P5.DAT           6  1990-01-01      26\n"), std::string::npos)
        << volume.run({"list"}).out;
    Bytes expected = patternBytes("p5", 3000);
    expected.resize(3072, 0);
    EXPECT_EQ(volume.run({"cat"}, {"P5.DAT"}).out, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(volume.run({"check"}).out, "");
}

// ---- as RT-11 V5.5 writes: every directory word ----

// The words of segment n, its header and its entries up to the end word, as they lie in the
// image (entries without extra bytes).
std::vector<std::uint16_t> segmentWords(const Bytes& image, int segment)
{
    const std::size_t at = std::size_t(6 + 2 * (segment - 1)) * 512;
    const auto word = [&](std::size_t byte) { return static_cast<std::uint16_t>(image[byte] | image[byte + 1] << 8); };
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < 5; ++i)
        words.push_back(word(at + 2 * i));
    for (std::size_t entry = at + 10; entry + 14 <= at + 1024; entry += 14) {
        words.push_back(word(entry));
        if (words.back() == 0x0800)
            break;
        for (std::size_t i = 1; i < 7; ++i)
            words.push_back(word(entry + 2 * i));
    }
    return words;
}

// The words of an empty area as RT-11 names it, EMPTY.FIL.
ImageBuilder& emptyArea(ImageBuilder& image, std::uint16_t blocks, std::uint16_t date)
{
    return image.entryWords(0x0200, rad50(" EM"), rad50("PTY"), rad50("FIL"), blocks, date);
}

// The volume made an RL02 as RT-11's INIT makes it, with one segment allocated or more, and
// these files added.
void makeRl02(const Volume& volume, const std::vector<std::pair<std::string, std::size_t>>& files,
              const std::string& segments = "31")
{
    EXPECT_EQ(volume.run({"init", "--device", "rl02", "--segments", segments, "--date", "1986-05-01"}).exitStatus, 0);
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(volume.hostFile(file.first, patternBytes(file.first, file.second)));
    if (!names.empty()) {
        const ToolRun add = volume.run({"add", "--date", "1986-05-04"}, names);
        EXPECT_EQ(add.err, "");
        EXPECT_EQ(add.exitStatus, 0);
    }
}

const std::uint16_t Added = dateWord(4, 5, 1986);
const std::uint16_t Inited = dateWord(1, 5, 1986);

// RT-11 V5.5 on an RK05 holding F1.DAT, a tentative F2.DAT of 3 blocks that a write left, and
// F3.DAT (of 6 blocks together): DIR counted 4,756 blocks free, and COPY of a 2-block file
// put it at the tentative entry's start, the rest an empty entry of 1 block that keeps the
// name F2.DAT, and the words the write left in it.
TEST(Add, ATentativeFileIsFreeSpaceThatANewFileTakesAsRt11Does)
{
    const std::uint16_t written = dateWord(2, 5, 1986);
    const std::uint16_t jobChannel = 3;  // the channel that was writing it
    ImageBuilder rk05(4800);
    rk05.header(16, 0, 1, 0, 38).permanent("F1.DAT", 2, Added)
        .entryWords(0x0100, rad50("F2"), 0, rad50("DAT"), 3, written, jobChannel).permanent("F3.DAT", 4, Added);
    emptyArea(rk05, 4753, Inited).endOfSegment().patternBlocks(38, 9);
    Volume volume(rk05.bytes());
    const ToolRun check = volume.run({"check"});
    EXPECT_EQ(check.out, "note: segment 1, slot 2: a tentative file F2.DAT of 3 blocks, left by a write that did "
                         "not finish; its blocks are free\n");
    EXPECT_EQ(check.exitStatus, 0);
    EXPECT_NE(volume.run({"list"}).out.find("\n2 files, 6 blocks used, 4756 blocks free\n"), std::string::npos);

    volume.hostFile("new.dat", patternBytes("new", 1000));
    const ToolRun add = volume.run({"add", "--date", "1986-05-04"}, {"new.dat"});
    EXPECT_EQ(add.err, "");
    EXPECT_EQ(add.exitStatus, 0);
    ImageBuilder expected(4800);
    expected.header(16, 0, 1, 0, 38).permanent("F1.DAT", 2, Added).permanent("NEW.DAT", 2, Added)
        .entryWords(0x0200, rad50("F2"), 0, rad50("DAT"), 1, written, jobChannel).permanent("F3.DAT", 4, Added);
    emptyArea(expected, 4753, Inited).endOfSegment();
    const Bytes image = volume.bytes();
    EXPECT_EQ(segmentWords(image, 1), segmentWords(expected.bytes(), 1));
    Bytes data = patternBytes("new", 1000);
    data.resize(1024, 0);
    EXPECT_TRUE(sameBytes(Bytes(image.begin() + 40 * 512, image.begin() + 42 * 512), data));
    EXPECT_NE(volume.run({"list"}).out.find("\n3 files, 8 blocks used, 4754 blocks free\n"), std::string::npos);
    EXPECT_EQ(volume.run({"check"}).out, "");
}

// The shipped sample holds a tentative file that a write left; it takes every change.
TEST(Writing, TheSampleWithItsTentativeFileTakesChanges)
{
    Volume volume(readFile(SOURCE_DIR "/examples/sample.dsk"));
    volume.hostFile("new.txt", patternBytes("new", 1200));
    const ToolRun add = volume.run({"add", "--date", "1986-05-04"}, {"new.txt"});
    EXPECT_EQ(add.err, "");
    EXPECT_EQ(add.exitStatus, 0);
    const std::string listing = volume.run({"list", "--all"}).out;
    EXPECT_NE(listing.find("NOTES.TXT        1  1984-02-29      19\n"
                           "NEW.TXT          3  1986-05-04      20\n"
                           "<empty>          1                  23\n"),
              std::string::npos) << listing;
    EXPECT_NE(listing.find("\n6 files, 9 blocks used, 107 blocks free\n"), std::string::npos) << listing;
    EXPECT_EQ(volume.run({"check"}).out, "");
    EXPECT_EQ(volume.run({"delete"}, {"LETTER.TXT"}).exitStatus, 0);
    EXPECT_EQ(volume.run({"squeeze"}).exitStatus, 0);
    EXPECT_NE(volume.run({"list"}).out.find("\n5 files, 7 blocks used, 109 blocks free\n"), std::string::npos);
}

// RT-11 V5.5 on an empty RL02: A.DAT (1 block), B.DAT (0) and C.DAT (1) added, B.DAT deleted;
// its entry goes, and so does that of two neighbouring ones.
TEST(Delete, AFileOf0BlocksLeavesNoEntryAsRt11Does)
{
    Volume volume;
    makeRl02(volume, {{"a.dat", 512}, {"b.dat", 0}, {"c.dat", 512}});
    ASSERT_EQ(volume.run({"delete"}, {"B.DAT"}).exitStatus, 0);
    ImageBuilder expected(1);
    expected.header(31, 0, 1, 0, 68).permanent("A.DAT", 1, Added).permanent("C.DAT", 1, Added);
    emptyArea(expected, 20450 - 70, Inited).endOfSegment();
    EXPECT_EQ(segmentWords(volume.bytes(), 1), segmentWords(expected.bytes(), 1));

    Volume two;
    makeRl02(two, {{"a.dat", 512}, {"b.dat", 0}, {"c.dat", 0}, {"d.dat", 512}});
    ASSERT_EQ(two.run({"delete"}, {"B.DAT", "C.DAT"}).exitStatus, 0);
    ImageBuilder both(1);
    both.header(31, 0, 1, 0, 68).permanent("A.DAT", 1, Added).permanent("D.DAT", 1, Added);
    emptyArea(both, 20450 - 70, Inited).endOfSegment();
    EXPECT_EQ(segmentWords(two.bytes(), 1), segmentWords(both.bytes(), 1));
}

// RT-11 V5.5 on an RL02 filled until its directory is full (69 files of a block and the empty
// rest: 70 entries), one file deleted and one added that fits its hole exactly: "Directory
// full" with one segment allocated; with two, segment 1 splits into 37 entries and 33.
TEST(Add, ANewFileNeedsAFreeEntryEvenWhereItFitsExactly)
{
    std::vector<std::pair<std::string, std::size_t>> files;
    for (int i = 1; i <= 69; ++i)
        files.emplace_back("f" + std::to_string(i) + ".dat", 512);
    for (const char* segments : {"1", "2"}) {
        SCOPED_TRACE(std::string("segments allocated: ") + segments);
        Volume volume;
    makeRl02(volume, files, segments);
        if (std::string(segments) == "1") {
            volume.hostFile("more.dat", textBytes("more"));
            EXPECT_NE(volume.run({"add"}, {"more.dat"}).err.find("the directory is full"), std::string::npos);
        }
        ASSERT_EQ(volume.run({"delete"}, {"F10.DAT"}).exitStatus, 0);
        volume.hostFile("x.dat", patternBytes("x", 512));
        const Bytes before = volume.bytes();
        const ToolRun add = volume.run({"add", "--date", "1986-05-04"}, {"x.dat"});
        if (std::string(segments) == "1") {
            EXPECT_EQ(add.err, volume.report() + "x.dat: the directory is full (all 1 segments are in use); nothing "
                                                 "was written\n");
            EXPECT_EQ(add.exitStatus, 1);
            EXPECT_EQ(volume.bytes(), before);
            continue;
        }
        EXPECT_EQ(add.err, "");
        EXPECT_EQ(add.exitStatus, 0);
        const std::uint16_t begin = 6 + 2 * 2;
        ImageBuilder expected(1);
        expected.header(2, 2, 2, 0, begin);
        for (int i = 1; i <= 37; ++i)
            expected.permanent(i == 10 ? "X.DAT" : "F" + std::to_string(i) + ".DAT", 1, Added);
        expected.endOfSegment().segment(2).header(2, 0, 1, 0, begin + 37);
        for (int i = 38; i <= 69; ++i)
            expected.permanent("F" + std::to_string(i) + ".DAT", 1, Added);
        emptyArea(expected, 20450 - begin - 69, Inited).endOfSegment();
        EXPECT_EQ(segmentWords(volume.bytes(), 1), segmentWords(expected.bytes(), 1));
        EXPECT_EQ(segmentWords(volume.bytes(), 2), segmentWords(expected.bytes(), 2));
    }
}

// RT-11 V5.5: A (2 blocks), B.BAD (1), C (5) and D (1), A deleted, SQUEEZE. C does not fit into
// the hole before the BAD file, so the hole stays, an empty area dated 1999-12-31, and D, which
// would fit, goes after C; the BAD file is FILE.BAD, without its date and protection.
TEST(Squeeze, MovesStrictlyInOrderAndRenamesBadFilesAsRt11Does)
{
    Volume volume;
    makeRl02(volume, {{"a.dat", 1024}, {"b.bad", 512}, {"c.dat", 5 * 512}, {"d.dat", 512}});
    ASSERT_EQ(volume.run({"protect"}, {"B.BAD"}).exitStatus, 0);
    ASSERT_EQ(volume.run({"delete"}, {"A.DAT"}).exitStatus, 0);
    const ToolRun squeeze = volume.run({"squeeze", "-v"});
    EXPECT_EQ(squeeze.out, "");
    EXPECT_EQ(squeeze.exitStatus, 0);
    ImageBuilder expected(1);
    expected.header(31, 0, 1, 0, 68);
    emptyArea(expected, 2, 0x33fb).permanent("FILE.BAD", 1, 0).permanent("C.DAT", 5, Added).permanent("D.DAT", 1, Added);
    emptyArea(expected, 20450 - 68 - 9, 0x33fb).endOfSegment();
    EXPECT_EQ(segmentWords(volume.bytes(), 1), segmentWords(expected.bytes(), 1));
    EXPECT_EQ(volume.run({"check"}).out, "");
}

// RT-11 V5.5's RENAME keeps a file's protection, and replaces an unprotected file of the new
// name (its /REPLACE is the default; here it takes --replace): the old file's entry becomes an
// empty area, as a delete leaves it. Onto a protected name it refuses.
TEST(Edit, RenameKeepsProtectionAndReplacesOnlyWithReplace)
{
    Volume volume;
    makeRl02(volume, {{"a.dat", 512}, {"b.dat", 1024}, {"c.dat", 512}});
    ASSERT_EQ(volume.run({"protect"}, {"A.DAT", "C.DAT"}).exitStatus, 0);
    ASSERT_EQ(volume.run({"rename"}, {"A.DAT", "X.DAT"}).exitStatus, 0);
    EXPECT_NE(volume.run({"list"}).out.find("X.DAT            1  1986-05-04      68  P\n"), std::string::npos);

    const Bytes before = volume.bytes();
    const ToolRun taken = volume.run({"rename"}, {"X.DAT", "B.DAT"});
    EXPECT_EQ(taken.err, volume.report() + "B.DAT is on the volume already; nothing was changed\n");
    EXPECT_EQ(taken.exitStatus, 1);
    EXPECT_EQ(volume.bytes(), before);

    ASSERT_EQ(volume.run({"rename", "--replace"}, {"X.DAT", "B.DAT"}).exitStatus, 0);
    ImageBuilder expected(1);
    expected.header(31, 0, 1, 0, 68).permanent("B.DAT", 1, Added, ProtectedFile)
        .entryWords(0x0200, rad50("B"), 0, rad50("DAT"), 2, Added).permanent("C.DAT", 1, Added, ProtectedFile);
    emptyArea(expected, 20450 - 72, Inited).endOfSegment();
    EXPECT_EQ(segmentWords(volume.bytes(), 1), segmentWords(expected.bytes(), 1));

    const Bytes replaced = volume.bytes();
    const ToolRun guarded = volume.run({"rename", "--replace"}, {"B.DAT", "C.DAT"});
    EXPECT_EQ(guarded.err, volume.report() + "C.DAT is protected, so it is not replaced; nothing was changed "
                                             "(--force replaces it all the same)\n");
    EXPECT_EQ(guarded.exitStatus, 1);
    EXPECT_EQ(volume.bytes(), replaced);
    ASSERT_EQ(volume.run({"rename", "--replace", "--force"}, {"B.DAT", "C.DAT"}).exitStatus, 0);
    ImageBuilder forced(1);
    forced.header(31, 0, 1, 0, 68).permanent("C.DAT", 1, Added, ProtectedFile)
        .entryWords(0x0200, rad50("B"), 0, rad50("DAT"), 20450 - 69, Added).endOfSegment();
    EXPECT_EQ(segmentWords(volume.bytes(), 1), segmentWords(forced.bytes(), 1));
}

// ---- what is never written ----

TEST(Writing, NothingIsWrittenToAVolumeWithProblemsOrThatCannotBeChangedInPlace)
{
    ImageBuilder damaged(40);
    damaged.header(2, 1, 1, 0, 10).permanent("A.DAT", 1, 0).endOfSegment();  // a chain that loops
    Volume broken(damaged.bytes());
    broken.hostFile("x.dat", textBytes("x"));
    const ToolRun add = broken.run({"add"}, {"x.dat"});
    EXPECT_NE(add.err.find("the directory has problems, so nothing is written (run rt11vol check)"), std::string::npos)
        << add.err;
    EXPECT_EQ(add.exitStatus, 2);
    EXPECT_EQ(broken.bytes(), damaged.bytes());

    ImageBuilder plain = emptyVolume(40);
    Volume packed;
    writeFile(packed.path(), gzipped(plain.bytes()));
    packed.hostFile("x.dat", textBytes("x"));
    const ToolRun gz = packed.run({"add"}, {"x.dat"});
    EXPECT_EQ(gz.err, packed.report() + "the image is in a gzip container, which cannot be changed in place: "
                                        "unpack it first\n");
    EXPECT_EQ(gz.exitStatus, 2);

    // Windows has no FIFOs to make.
    Volume fifo;
    if (!makeFifo(fifo.path()))
        return;
    RunOptions briefly;
    briefly.timeoutSeconds = 10;
    const ToolRun onFifo = fifo.run({"delete"}, {"A.DAT"}, briefly);
    EXPECT_EQ(onFifo.err, fifo.report() + "not a regular file: only an image file is changed in place\n");
    EXPECT_EQ(onFifo.exitStatus, 2);
}

// ---- one writer at a time ----

// Another rt11vol's lock, held by the test through the same host layer as the tool's.
struct HeldLock {
    explicit HeldLock(const std::string& path, bool exclusive)
    {
        int error = 0;
        EXPECT_EQ(openHostImageForWriting(path.c_str(), image, error), ImageOpening::Opened);
        EXPECT_EQ(lockHostImage(image, exclusive, 0, error), Locking::Locked);
    }
    ~HeldLock() { closeHostImage(image); }
    HostImage image{-1, 0, FileIdentity{false, 0, 0}, -1};
};

TEST(Locks, ASecondWriterIsToldAtOnceAndAReaderWaitsForTheWriter)
{
    Volume volume(emptyVolume(40).bytes());
    volume.hostFile("a.dat", textBytes("a"));
    const Bytes before = volume.bytes();
    {
        HeldLock writer(volume.path(), true);
        const ToolRun second = volume.run({"add"}, {"a.dat"});
        EXPECT_EQ(second.err, volume.report() + "image is in use: another rt11vol is working on it\n");
        EXPECT_EQ(second.exitStatus, 2);
        EXPECT_EQ(volume.bytes(), before);
    }
    {
        // A reader's shared lock keeps writers off too.
        HeldLock reader(volume.path(), false);
        EXPECT_EQ(volume.run({"add"}, {"a.dat"}).exitStatus, 2);
        EXPECT_EQ(volume.run({"list"}).exitStatus, 0);
    }
    // A reader that meets a change waits for it, then reads the whole of it.
    auto writer = std::make_unique<HeldLock>(volume.path(), true);
    std::thread release([&writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writer.reset();
    });
    const auto started = std::chrono::steady_clock::now();
    const ToolRun waiting = volume.run({"list"});
    const auto waited = std::chrono::steady_clock::now() - started;
    release.join();
    EXPECT_EQ(waiting.exitStatus, 0);
    EXPECT_EQ(waiting.err, "");
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_EQ(volume.run({"add"}, {"a.dat"}).exitStatus, 0);
}

} // namespace

// ---- notes never block, and a change stays inside the volume ----

// A volume whose only findings are notes takes changes: an impossible date (a day 0, as on a
// real RT-11 V5.5 volume) and a floppy image that ends before the medium. The date word is
// kept exactly.
TEST(Writing, AVolumeWhoseOnlyFindingsAreNotesTakesAddDeleteAndSqueeze)
{
    ImageBuilder dated(60);
    dated.header(1, 0, 1, 0, 8).permanent("GAME.SAV", 2, 0x2c17).permanent("OLD.DAT", 3, 0).empty(5)
        .permanent("KEEP.DAT", 1, dateWord(1, 1, 1990)).empty(39).endOfSegment().patternBlocks(8, 11);
    const Bytes wholeFloppy = physicalFloppy(ImageBuilder(494).header(1, 0, 1, 0, 8).permanent("GAME.SAV", 2, 0x2c17)
                                                 .permanent("OLD.DAT", 3, 0).empty(481).endOfSegment().bytes(),
                                             Floppy::Rx01);
    const struct {
        const char* name;
        Bytes image;
        const char* note;
    } cases[] = {
        {"an impossible date", dated.bytes(), "note: GAME.SAV (segment 1, slot 1): impossible date word 0x2c17, shown as no date\n"},
        {"a short floppy", Bytes(wholeFloppy.begin(), wholeFloppy.end() - 128 * 26),
         "note: the image ends at byte 252928 of the rx01 floppy's 256256; the rest reads as zeros, as an emulator "
         "reads it\nnote: GAME.SAV (segment 1, slot 1): impossible date word 0x2c17, shown as no date\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Volume volume(c.image);
        const ToolRun check = volume.run({"check"});
        EXPECT_EQ(check.exitStatus, 0) << check.out;
        EXPECT_NE(check.out.find(c.note), std::string::npos) << check.out;
        volume.hostFile("new.dat", patternBytes("new", 700));
        EXPECT_EQ(volume.run({"add"}, {"new.dat"}).exitStatus, 0);
        EXPECT_EQ(volume.run({"delete"}, {"OLD.DAT"}).exitStatus, 0);
        const ToolRun squeezed = volume.run({"squeeze"});
        EXPECT_EQ(squeezed.exitStatus, 0) << squeezed.err;
        const std::string listing = volume.run({"list"}).out;
        EXPECT_EQ(listing.find("OLD.DAT"), std::string::npos) << listing;
        EXPECT_NE(listing.find("NEW.DAT"), std::string::npos) << listing;
        EXPECT_NE(listing.find("GAME.SAV"), std::string::npos) << listing;
        const std::string json = volume.run({"list", "--json"}).out;
        EXPECT_NE(json.find("\"name\": \"GAME\", \"type\": \"SAV\", \"blocks\": 2, \"start\": 8, \"date\": null"),
                  std::string::npos) << json;
        EXPECT_EQ(volume.run({"check"}).exitStatus, 0);
    }
    // The word itself, on the volume in block order.
    Volume volume(dated.bytes());
    volume.hostFile("new.dat", patternBytes("new", 700));
    ASSERT_EQ(volume.run({"add"}, {"new.dat"}).exitStatus, 0);
    ASSERT_EQ(volume.run({"squeeze"}).exitStatus, 0);
    const Bytes bytes = volume.bytes();
    EXPECT_EQ(bytes[6 * 512 + 10 + 12] | bytes[6 * 512 + 10 + 13] << 8, 0x2c17);
}

// An image of 10 blocks whose one segment claims two empty areas of 65,535 blocks: no file is
// placed past the last block a volume can have, and check says what is wrong.
TEST(Writing, NoBlockIsPlacedPastTheLastAVolumeCanHave)
{
    ImageBuilder claims(10);
    claims.header(1, 0, 1, 0, 8).empty(65535).empty(65535).endOfSegment();
    Volume volume(claims.bytes());
    const ToolRun check = volume.run({"check"});
    EXPECT_EQ(check.exitStatus, 1);
    EXPECT_NE(check.out.find("segment 1, slot 1: an empty area runs past block 65534, the last a volume can have"),
              std::string::npos) << check.out;
    volume.hostFile("big.dat", Bytes(65535ull * 512 - 100, 'b'));
    const ToolRun add = volume.run({"add"}, {"big.dat"});
    EXPECT_EQ(add.exitStatus, 2) << add.err;
    EXPECT_EQ(volume.bytes(), claims.bytes());
}

#ifndef _WIN32
// Many large host files onto a small floppy: "no room" from their sizes, none of them read, in
// memory bounded by the work (a 200 MB address space for 20 files of 20 MiB).
TEST(Add, ManyLargeFilesAreRefusedFromTheirSizesUnread)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
#endif
    Volume volume(emptyVolume(494).bytes());
    std::string names;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "big" + std::to_string(i) + ".dat";
        ASSERT_EQ(truncate(volume.hostFile(name, Bytes{}).insert(0, volume.folder.path() + "/").c_str(), 20ll << 20), 0);
        names += " " + name;
    }
    RunOptions options;
    options.workingDirectory = volume.folder.path();
    const ToolRun run = runTool("/bin/sh", {"-c", "ulimit -v 200000; exec " + Rt11vol + " add volume.dsk" + names}, options);
    EXPECT_EQ(run.err, volume.report() + "big0.dat: no room for BIG0.DAT: it needs 40960 blocks, the largest empty "
                                         "area has 486; nothing was written\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(volume.bytes(), emptyVolume(494).bytes());
}
#endif

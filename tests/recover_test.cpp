// SPDX-License-Identifier: MIT
// recover_test.cpp - rt11vol recover, repair, undelete and list --deleted end to end, as a user
// meets them: an RL02 of 473 files in seven segments with a segment zeroed or a link broken,
// every file of the other segments back byte for byte with its name and date, and the zeroed
// segment's data as lost files that hold every block its files held; repair, after which check
// finds the volume clean and recover gives the same files; the exact lines each command prints,
// its exit status and what it leaves in the folder and the image.
#include "image_builder.h"
#include "json_check.h"
#include "media.h"
#include "recovery_volumes.h"
#include "write_support.h"

#include <rt11vol/dates.h>
#include <rt11vol/medium.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The files a folder holds, by name.
std::map<std::string, Bytes> filesIn(const std::string& folder)
{
    std::map<std::string, Bytes> files;
    for (const std::string& name : folderNames(folder))
        files[name] = readFile(folder + "/" + name);
    return files;
}

struct Rl02Damage {
    const char* name;
    void (*damage)(Bytes&);
    int zeroed;  // the segment whose files come back as lost data, or 0
    int status;  // recover's exit status
};

const Rl02Damage Rl02Cases[] = {
    {"segment_2_zeroed", [](Bytes& b) { zeroSegment(b, 2); }, 2, 1},
    {"middle_segment_zeroed", [](Bytes& b) { zeroSegment(b, 4); }, 4, 1},
    {"link_of_segment_1_broken", [](Bytes& b) { setHeaderWord(b, 1, 1, 0); }, 0, 0},
};

class Rl02Test : public ::testing::TestWithParam<int> {};

TEST_P(Rl02Test, RecoverGetsEveryFileBackAndRepairKeepsThem)
{
    const Rl02Damage& damage = Rl02Cases[GetParam()];
    std::vector<BuiltFile> files;
    const Bytes intact = sevenSegmentRl02(&files).bytes();
    Bytes image = intact;
    damage.damage(image);
    Volume volume(image);
    const ToolRun recovered = volume.run({"recover"}, {"out"});
    EXPECT_EQ(recovered.err, "");
    EXPECT_EQ(recovered.exitStatus, damage.status);
    const std::map<std::string, Bytes> out = filesIn(volume.file("out"));

    // Every file outside the zeroed segment, byte for byte, dated noon of its day; the zeroed
    // segment's files in the lost files, which hold exactly their blocks.
    Bytes lostBlocks;
    std::size_t named = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const BuiltFile& file = files[i];
        const Bytes bytes(intact.begin() + std::ptrdiff_t(file.start) * 512,
                          intact.begin() + std::ptrdiff_t(file.start + file.blocks) * 512);
        if (damage.zeroed != 0 && int(i / 68) + 1 == damage.zeroed) {
            lostBlocks.insert(lostBlocks.end(), bytes.begin(), bytes.end());
            continue;
        }
        const auto found = out.find(file.name);
        ASSERT_NE(found, out.end()) << file.name;
        EXPECT_EQ(found->second, bytes) << file.name;
        const rt11vol::VolumeDate date = rt11vol::decodeVolumeDate(file.date);
        EXPECT_EQ(fileTimes(volume.file("out/" + file.name)).modification,
                  utcNoon(date.date.year, date.date.month, date.date.day))
            << file.name;
        ++named;
    }
    Bytes lost;
    for (const auto& file : out)
        if (file.first.compare(0, 4, "LOST") == 0)
            lost.insert(lost.end(), file.second.begin(), file.second.end());
    EXPECT_EQ(lost, lostBlocks);
    EXPECT_EQ(out.size(), named + (damage.zeroed != 0 ? 1 : 0));
    EXPECT_EQ(named, damage.zeroed != 0 ? 405u : 473u);

    // The repair, then check finds nothing, and recover gives the same files, the lost ones
    // now named by the directory.
    const ToolRun repaired = volume.run({"repair", "--yes"});
    EXPECT_EQ(repaired.err, "");
    EXPECT_EQ(repaired.exitStatus, 0);
    const ToolRun check = volume.run({"check"});
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.exitStatus, 0);
    EXPECT_EQ(volume.run({"recover"}, {"again"}).exitStatus, 0);
    std::map<std::string, Bytes> again = filesIn(volume.file("again"));
    if (damage.zeroed != 0) {
        ASSERT_EQ(again.count("LOST01.DAT"), 1u);
        again["LOST0001.DAT"] = again["LOST01.DAT"];
        again.erase("LOST01.DAT");
    }
    EXPECT_TRUE(again == out);
    EXPECT_EQ(volume.run({"repair"}).out, "the volume needs no repair\n");
}

std::string rl02Name(const ::testing::TestParamInfo<int>& info) { return Rl02Cases[info.param].name; }

INSTANTIATE_TEST_SUITE_P(Damage, Rl02Test, ::testing::Range(0, int(sizeof Rl02Cases / sizeof Rl02Cases[0])), rl02Name);

// Three segments allocated, data from block 12:
//   1: A.TXT 2 blocks of text, B.SAV 2 (a .SAV image)
//   2: C.TXT 1 of text, D.DAT 2 of bytes
//   3: E.DAT 1, F.DAT 2, <empty> 38
ImageBuilder threeSegments()
{
    ImageBuilder image(60);
    const BuiltFile files[] = {{"A.TXT", 12, 2, dateWord(12, 3, 1985)}, {"B.SAV", 14, 2, dateWord(1, 4, 1986)},
                               {"C.TXT", 16, 1, dateWord(2, 5, 1987)}, {"D.DAT", 17, 2, dateWord(3, 6, 1988)},
                               {"E.DAT", 19, 1, dateWord(4, 7, 1989)}, {"F.DAT", 20, 2, dateWord(5, 8, 1990)}};
    image.header(3, 2, 3, 0, 12).permanent("A.TXT", 2, files[0].date).permanent("B.SAV", 2, files[1].date).endOfSegment();
    image.segment(2).header(3, 3, 3, 0, 16).permanent("C.TXT", 1, files[2].date).permanent("D.DAT", 2, files[3].date)
        .endOfSegment();
    image.segment(3).header(3, 0, 3, 0, 19).permanent("E.DAT", 1, files[4].date).permanent("F.DAT", 2, files[5].date)
        .empty(38).endOfSegment();
    textFile(image, files[0], 700);
    savFile(image, files[1]);
    textFile(image, files[2], 300);
    binaryFile(image, files[3]);
    binaryFile(image, files[4]);
    binaryFile(image, files[5]);
    return image;
}

// Segment 2 zeroed, and E.DAT's status word garbled.
Bytes damagedThreeSegments()
{
    Bytes image = threeSegments().bytes();
    zeroSegment(image, 2);
    setEntryWord(image, 3, 0, 0, 0x1000);
    return image;
}

TEST(Recover, SaysWhereEachFileCameFromAndHowSure)
{
    Volume volume(damagedThreeSegments());
    const Bytes before = volume.bytes();
    const ToolRun run = volume.run({"recover"}, {"out"});
    EXPECT_EQ(run.out,
              "Name          Blocks  Date        From\n"
              "A.TXT              2  1985-03-12  segment 1, slot 1\n"
              "B.SAV              2  1986-04-01  segment 1, slot 2\n"
              "LOST0001.DAT       1              block 16, lost: their entries were in segment 2, which is all zeros\n"
              "LOST0002.DAT       2              blocks 17 to 18, lost: their entries were in segment 2, which is all zeros\n"
              "E.DAT              1  1989-07-04  segment 3, slot 1, found off the chain, uncertain: its status word 0x1000 "
              "has no known class\n"
              "F.DAT              2  1990-08-05  segment 3, slot 2, found off the chain\n"
              "\n"
              "recovered 6 files (4 by name, 2 of lost data), 10 blocks of the 10 in use\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(volume.folder.names(), (std::vector<std::string>{"out", "volume.dsk"}));
    EXPECT_EQ(folderNames(volume.file("out")),
              (std::vector<std::string>{"A.TXT", "B.SAV", "E.DAT", "F.DAT", "LOST0001.DAT", "LOST0002.DAT"}));
    EXPECT_EQ(readFile(volume.file("out/LOST0002.DAT")), threeSegments().blocks(17, 2));
    EXPECT_EQ(volume.bytes(), before) << "recover wrote the image";

    // Again into the same folder: every file is in the way.
    const ToolRun again = volume.run({"recover"}, {"out"});
    EXPECT_NE(again.err.find("A.TXT: exists; not replaced (--force replaces it)\n"), std::string::npos) << again.err;
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(volume.run({"recover", "--force", "--lower"}, {"out"}).exitStatus, 1);
    EXPECT_TRUE(fileExists(volume.file("out/lost0001.dat")));

    // A dry run writes nothing, not even the folder; JSON says the same.
    const ToolRun dry = volume.run({"recover", "--dry-run"}, {"dry"});
    EXPECT_NE(dry.out.find("would recover 6 files (4 by name, 2 of lost data), 10 blocks of the 10 in use; nothing was "
                           "written\n"),
              std::string::npos)
        << dry.out;
    EXPECT_FALSE(fileExists(volume.file("dry")));
    const ToolRun json = volume.run({"recover", "--json", "--dry-run"}, {"dry"});
    EXPECT_TRUE(isValidJson(json.out)) << json.out;
    EXPECT_NE(json.out.find("{\"name\": \"E.DAT\", \"blocks\": 1, \"start\": 19, \"date\": \"1989-07-04\", \"from\": "
                            "\"found\", \"segment\": 3, \"slot\": 1, \"sure\": \"uncertain\", \"why\": \"its status word "
                            "0x1000 has no known class\", \"written\": false}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"recovered\": {\"files\": 6, \"byName\": 4, \"lost\": 2, \"blocks\": 10},\n \"blocksInUse\": 10}"),
              std::string::npos)
        << json.out;
}

TEST(Recover, ASoundVolumeComesOutAsExtractWritesItAndBadInputIsRefused)
{
    Volume volume(threeSegments().bytes());
    const ToolRun run = volume.run({"recover"}, {"out"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    makeFolder(volume.file("extracted"));
    EXPECT_EQ(volume.run({"extract", "-C", "extracted"}).exitStatus, 0);
    EXPECT_EQ(filesIn(volume.file("out")), filesIn(volume.file("extracted")));

    Volume none(Bytes(40 * 512, 0x41));
    const ToolRun nothing = none.run({"recover"}, {"out"});
    EXPECT_EQ(nothing.err, none.report() + "the sector order is a guess: no order makes sense of the directory, so it is "
                                           "read in logical order; a floppy in physical order needs --format\n" +
                               none.report() + "no RT-11 directory: no segment of one can be found; rt11vol dump --block "
                                               "shows the blocks as they are\n");
    EXPECT_EQ(nothing.exitStatus, 2);
    const ToolRun usage = none.run({"recover"});
    EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')), "rt11vol: recover needs an image and the folder to write into");
    EXPECT_EQ(usage.exitStatus, 2);
}

TEST(Repair, SaysEachFixAndMakesThemOnlyWithYes)
{
    Volume volume(damagedThreeSegments());
    const Bytes before = volume.bytes();
    const std::string fixes =
        "segment 1: its next segment is 2, which is all zeros; should be 3. Relink? %\n"
        "blocks 16 to 18 belong to no entry: their entries were in segment 2, which is all zeros. Enter them as LOST01.DAT "
        "and LOST02.DAT? %\n"
        "segment 3 is off the chain, but its entries fit blocks 19 to 59, after segment 1's files. Link it in? %\n"
        "segment 3, slot 1: E.DAT has the status 0x1000, of no known class. Make it a permanent file? %\n";
    auto answered = [&](const char* answer) {
        std::string text = fixes;
        for (std::size_t at; (at = text.find('%')) != std::string::npos;)
            text.replace(at, 1, answer);
        return text;
    };
    const ToolRun dry = volume.run({"repair"});
    EXPECT_EQ(dry.out, answered("no") + "\n4 fixes; nothing was written (rt11vol repair --yes makes them)\n");
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(dry.exitStatus, 1);
    EXPECT_EQ(volume.run({"repair", "--yes", "--dry-run"}).out, dry.out);
    EXPECT_EQ(volume.bytes(), before);

    const ToolRun made = volume.run({"repair", "--yes"});
    EXPECT_EQ(made.out, answered("yes") + "\n4 fixes made; check finds the volume clean\n");
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(made.exitStatus, 0);
    EXPECT_FALSE(fileExists(volume.file("volume.dsk.rt11vol-journal")));
    EXPECT_EQ(volume.run({"check"}).out, "");
    const ToolRun list = volume.run({"list"});
    EXPECT_NE(list.out.find("LOST01.DAT       1                  16\nLOST02.DAT       2                  17\n"), std::string::npos)
        << list.out;
    EXPECT_EQ(volume.run({"cat"}, {"LOST02.DAT"}).out, std::string(reinterpret_cast<const char*>(threeSegments().blocks(17, 2).data()), 1024));

    // Freed instead, the lost blocks are an empty area.
    Volume freed(damagedThreeSegments());
    const ToolRun free = freed.run({"repair", "--yes", "--free-lost"});
    EXPECT_NE(free.out.find("blocks 16 to 18 belong to no entry: their entries were in segment 2, which is all zeros. Make "
                            "them an empty area? yes\n"),
              std::string::npos)
        << free.out;
    EXPECT_EQ(freed.run({"check"}).exitStatus, 0);
    const ToolRun freeList = freed.run({"list", "--all"});
    EXPECT_NE(freeList.out.find("<empty>          3                  16\n"), std::string::npos) << freeList.out;
}

// Volumes that one repair mends whole, so that a second finds nothing to do: two empty copies
// of a segment on one block, the one left out numbered below the highest in use; and a last
// segment whose first data block word is wrong and whose empty area runs over a segment found
// off the chain, with another segment off the chain before where it begins; and a segment 1 that
// makes no sense, with nothing after the directory, written anew rather than said to need
// nothing.
struct OneRepairCase {
    const char* name;
    ImageBuilder (*image)();
    const char* listed;  // a line that list shows after the repair
};

const OneRepairCase OneRepairCases[] = {
    {"two_empty_copies_of_a_segment",
     [] {
         ImageBuilder image(40);
         image.segment(2).header(4, 0, 4, 0, 30).endOfSegment();
         image.segment(3).header(4, 0, 4, 0, 30).endOfSegment();
         image.segment(4).header(4, 0, 4, 0, 20).endOfSegment();
         return image;
     },
     "0 files, 0 blocks used, 16 blocks free\n"},
    {"a_segment_found_in_the_last_ones_empty_area",
     [] {
         ImageBuilder image(100);
         image.segment(1).header(4, 4, 4, 0, 14).permanent("A.DAT", 6, dateWord(1, 2, 1980)).endOfSegment();
         image.segment(2).header(4, 0, 4, 0, 15).permanent("C.DAT", 5, dateWord(1, 2, 1981)).endOfSegment();
         image.segment(3).header(4, 0, 4, 0, 60).permanent("D.DAT", 5, dateWord(1, 2, 1982)).endOfSegment();
         image.segment(4).header(4, 0, 4, 0, 12).permanent("B.DAT", 4, dateWord(1, 2, 1983)).empty(76).endOfSegment();
         image.patternBlocks(60, 5);
         return image;
     },
     "D.DAT            5  1982-02-01      60\n"},
    {"a_first_segment_that_makes_no_sense",
     [] {
         ImageBuilder image(20);
         image.header(1, 33, 1, 0, 40).entryWords(0x1000, 1, 2, 3, 4, 0).endOfSegment();
         return image;
     },
     "0 files, 0 blocks used, 0 blocks free\n"},
};

class OneRepairTest : public ::testing::TestWithParam<int> {};

TEST_P(OneRepairTest, LeavesAVolumeThatNeedsNoSecond)
{
    const OneRepairCase& shape = OneRepairCases[GetParam()];
    Volume volume(shape.image().bytes());
    const ToolRun made = volume.run({"repair", "--yes"});
    EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
    EXPECT_NE(made.out.find("; check finds the volume clean\n"), std::string::npos) << made.out;
    const ToolRun again = volume.run({"repair"});
    EXPECT_EQ(again.out, "the volume needs no repair\n");
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(volume.run({"check"}).exitStatus, 0);
    EXPECT_NE(volume.run({"list"}).out.find(shape.listed), std::string::npos) << volume.run({"list"}).out;
}

std::string oneRepairName(const ::testing::TestParamInfo<int>& info) { return OneRepairCases[info.param].name; }

INSTANTIATE_TEST_SUITE_P(Shapes, OneRepairTest,
                         ::testing::Range(0, int(sizeof OneRepairCases / sizeof OneRepairCases[0])), oneRepairName);

TEST(Check, SaysAZeroedSegmentInOneLineAndWhatLooksIntactBeyond)
{
    Volume volume(damagedThreeSegments());
    const ToolRun check = volume.run({"check"});
    EXPECT_EQ(check.out,
              "segment 2 is all zeros: its files cannot be listed; `rt11vol recover` can get the rest\n"
              "note: the chain breaks after segment 1; 1 segment beyond it looks intact: `rt11vol recover` gets their "
              "files, and `rt11vol repair` links them in\n"
              "segment 1: the highest segment in use is 3, but the chain reaches segment 2\n");
    EXPECT_EQ(check.exitStatus, 1);

    // A segment that an ImageDisk file cannot read: recover reads around it; repair cannot write
    // into the container.
    const Bytes floppy = physicalFloppy(threeSegments().bytes(), Floppy::Rx01);
    std::vector<SectorAt> unreadable;
    for (std::uint32_t sector = 8 * 4; sector < 10 * 4; ++sector) {
        const std::uint64_t at = rt11vol::physicalOffset(rt11vol::SectorOrder::Rx01, sector);
        unreadable.push_back(SectorAt{int(at / (26 * 128)), int(at % (26 * 128) / 128) + 1});
    }
    Volume disk(imageDiskFile(floppy, shapeOf(Floppy::Rx01), "a bad segment", unreadable));
    const ToolRun bad = disk.run({"check"});
    EXPECT_NE(bad.out.find("segment 2: cannot be read: the image gave a read error; its files cannot be listed; `rt11vol "
                           "recover` can get the rest\n"),
              std::string::npos)
        << bad.out;
    const ToolRun recovered = disk.run({"recover"}, {"out"});
    EXPECT_EQ(recovered.exitStatus, 1);
    EXPECT_NE(recovered.out.find("LOST0002.DAT       2              blocks 17 to 18, lost: their entries were in segment 2, "
                                 "which cannot be read\n"),
              std::string::npos)
        << recovered.out;
    EXPECT_EQ(folderNames(disk.file("out")),
              (std::vector<std::string>{"A.TXT", "B.SAV", "E.DAT", "F.DAT", "LOST0001.DAT", "LOST0002.DAT"}));
    const ToolRun refused = disk.run({"repair", "--yes"});
    EXPECT_EQ(refused.err, disk.report() + "the image is in a imd container, which cannot be changed in place: unpack it "
                                           "first\n");
    EXPECT_EQ(refused.exitStatus, 2);
}

// A: a file; B.DAT deleted after it, older than it; NEW.DAT entered over OLD.DAT's first blocks
// since it was deleted; X.DAT deleted, and a file of its name there now.
ImageBuilder deletedFiles()
{
    const Rad50Name b = rad50Name("B.DAT");
    const Rad50Name old = rad50Name("OLD.DAT");
    const Rad50Name x = rad50Name("X.DAT");
    ImageBuilder image(80);
    image.header(1, 0, 1, 0, 8)
        .permanent("A.DAT", 2, dateWord(1, 2, 1980))
        .entryWords(0x0200, b.name0, b.name1, b.type, 3, dateWord(5, 6, 1985))
        .permanent("NEW.DAT", 2, dateWord(1, 1, 1990))
        .entryWords(0x0200, old.name0, old.name1, old.type, 4, dateWord(3, 3, 1988))
        .permanent("X.DAT", 1, dateWord(1, 1, 1981))
        .entryWords(0x0200, x.name0, x.name1, x.type, 2, 0)
        .empty(58)
        .endOfSegment()
        .patternBlocks(8, 14);
    return image;
}

TEST(Undelete, BringsBackWhatNoLaterFileMayHoldAndSaysWhyNotOfTheRest)
{
    Volume volume(deletedFiles().bytes());
    const ToolRun listed = volume.run({"list", "--deleted"});
    EXPECT_EQ(listed.out, "Volume volume.dsk\n"
                          "Deleted files whose entries still hold a name:\n"
                          "\n"
                          "Name        Blocks  Date         Start  Restorable\n"
                          "B.DAT            3  1985-06-05      10  yes\n"
                          "OLD.DAT          4  1988-03-03      15  no: NEW.DAT may hold its first blocks\n"
                          "X.DAT            2                  20  no: a file of its name is on the volume\n"
                          "\n"
                          "3 deleted files, 9 blocks\n");
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_TRUE(isValidJson(volume.run({"list", "--deleted", "--json"}).out));

    const Bytes before = volume.bytes();
    const ToolRun none = volume.run({"undelete"}, {"B.DAT", "NONE.*"});
    EXPECT_EQ(none.err, volume.report() + "no deleted file matches \"NONE.*\"; nothing was changed (rt11vol list --deleted "
                                          "lists them)\n");
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_EQ(volume.run({"undelete", "--dry-run"}, {"*.DAT"}).out, "would bring back B.DAT\n");
    EXPECT_EQ(volume.bytes(), before);
    // A name that brings back no file fails the change: exit status 1 leaves the volume as it was.
    const ToolRun refused = volume.run({"undelete", "-v"}, {"B.DAT", "OLD.DAT"});
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, volume.report() + "OLD.DAT may have lost its first blocks to NEW.DAT, entered after it was "
                                             "deleted; not brought back (rt11vol dump --block 15-18 shows its blocks as "
                                             "they are)\n" +
                               volume.report() + "no deleted file that \"OLD.DAT\" matches can come back; nothing was "
                                                 "changed\n");
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(volume.bytes(), before);

    const ToolRun run = volume.run({"undelete", "-v"}, {"*.DAT"});
    EXPECT_EQ(run.out, "B.DAT\n");
    EXPECT_EQ(run.err, volume.report() + "OLD.DAT may have lost its first blocks to NEW.DAT, entered after it was deleted; "
                                         "not brought back (rt11vol dump --block 15-18 shows its blocks as they are)\n" +
                           volume.report() + "X.DAT is on the volume already; not brought back\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(volume.run({"cat"}, {"B.DAT"}).out,
              std::string(reinterpret_cast<const char*>(deletedFiles().blocks(10, 3).data()), 3 * 512));
    EXPECT_EQ(volume.run({"check"}).exitStatus, 0);
    EXPECT_NE(volume.run({"list", "--deleted"}).out.find("2 deleted files, 6 blocks\n"), std::string::npos);

    // A deleted file that runs past the end of a short image would come back as zeros, and
    // leave a volume that check finds fault with.
    const Rad50Name cut = rad50Name("CUT.DAT");
    ImageBuilder shortImage(12);
    shortImage.header(1, 0, 1, 0, 8).permanent("A.DAT", 2, dateWord(1, 2, 1980))
        .entryWords(0x0200, cut.name0, cut.name1, cut.type, 6, dateWord(5, 6, 1985)).endOfSegment();
    Volume past(shortImage.bytes());
    EXPECT_NE(past.run({"list", "--deleted"}).out.find("CUT.DAT          6  1985-06-05      10  no: it runs past the end "
                                                       "of the image\n"),
              std::string::npos)
        << past.run({"list", "--deleted"}).out;
    const ToolRun refusedPast = past.run({"undelete"}, {"CUT.DAT"});
    EXPECT_EQ(refusedPast.err, past.report() + "CUT.DAT runs past the end of the image, which has 12 blocks; not brought "
                                               "back\n" +
                                   past.report() + "no deleted file that \"CUT.DAT\" matches can come back; nothing was "
                                                   "changed\n");
    EXPECT_EQ(refusedPast.exitStatus, 1);
    EXPECT_EQ(past.bytes(), shortImage.bytes());
    EXPECT_EQ(past.run({"check"}).exitStatus, 0);
}

} // namespace

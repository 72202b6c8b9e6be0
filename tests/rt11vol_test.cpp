// SPDX-License-Identifier: MIT
// rt11vol_test.cpp - rt11vol list, check and cat run as a user runs them: exact standard output
// and standard error, and the exit status.
#include "harness.h"
#include "image_builder.h"
#include "rt11vol_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A folder with the image in it as volume.dsk.
struct Scene {
    // EXPECT_TRUE rather than ASSERT_TRUE, because GoogleTest's fatal assertions return from the
    // function and cannot stand in a constructor. A failed write therefore marks the test as
    // failed, but its body still runs. The member dir is built before this body, so the folder is
    // there to write to.
    explicit Scene(const ImageBuilder& image) { EXPECT_TRUE(image.writeTo(dir.file("volume.dsk"))); }
    // Runs in the scene's folder, so tests name the image as plain volume.dsk and the expected
    // messages carry that name, not the path of a temporary folder.
    ToolRun run(const std::vector<std::string>& args) const { return rt11volRun(dir.path(), args); }
    TempDir dir;
};

// The totals come from wholeVolume(): five permanent files of 3, 1, 2, 1 and 2 blocks make 9 used;
// the 2 empty blocks and the tentative file's 1 make 3 free. The block of the status 0 entry
// counts in neither, so blocks 20 to 32 are 13 = 9 + 3 + 1. A start is the segment's data start
// plus the lengths before it: FOO is at 20 + 3 + 2 = 25, though the empty entry between has no
// row.
const std::string WholeListing =
    "Volume volume.dsk\n"
    "Directory: 4 segments allocated, highest in use 3, 3 read, 0 extra bytes per entry\n"
    "\n"
    "Name        Blocks  Date         Start  Flags\n"
    "SWAP.SYS         3  1985-03-12      20  P\n"
    "FOO              1  2010-07-04      25\n"
    "LETTER.TXT       2  2099-12-31      26  R\n"
    "A.B.DAT          1                  29\n"
    "DIR.SAV          2  1999-01-01      31  PR\n"
    "\n"
    "5 files, 9 blocks used, 3 blocks free\n";

// Segment 3's file must come before those of segment 2: the walk follows the links 1, 3, 2 and
// does not go by segment number.
TEST(Rt11volList, ShowsEveryFileOfTheWholeChainInChainOrder)
{
    const Scene scene(wholeVolume());
    const ToolRun run = scene.run({"list", "volume.dsk"});
    EXPECT_EQ(run.out, WholeListing);
    // The finding goes to standard error and leaves the listing whole: DIR.SAV, which follows the
    // unknown entry in the same segment, is still listed at block 31, so the unknown entry's
    // length was counted.
    EXPECT_EQ(run.err, "rt11vol: volume.dsk: segment 2, slot 2: unknown status 0x0000\n");
    EXPECT_EQ(run.exitStatus, 1) << "the entry of unknown class is a problem";
}

// The three added rows fill the gaps in the plain listing's starts: 23 for the empty blocks, 28
// for NEW.DAT and 30 for the unknown entry. The totals stay as they are without --all, since the
// option changes what is shown and not what is counted.
TEST(Rt11volList, AllAddsTentativeEmptyAndUnknownEntries)
{
    const Scene scene(wholeVolume());
    const ToolRun run = scene.run({"list", "--all", "volume.dsk"});
    EXPECT_EQ(run.out,
              "Volume volume.dsk\n"
              "Directory: 4 segments allocated, highest in use 3, 3 read, 0 extra bytes per entry\n"
              "\n"
              "Name        Blocks  Date         Start  Flags\n"
              "SWAP.SYS         3  1985-03-12      20  P\n"
              "<empty>          2                  23\n"
              "FOO              1  2010-07-04      25\n"
              "LETTER.TXT       2  2099-12-31      26  R\n"
              "NEW.DAT          1  2000-01-01      28  tentative\n"
              "A.B.DAT          1                  29\n"
              "<unknown>        1                  30  status 0x0000\n"
              "DIR.SAV          2  1999-01-01      31  PR\n"
              "\n"
              "5 files, 9 blocks used, 3 blocks free\n");
    EXPECT_EQ(run.exitStatus, 1) << "the entry of unknown class is a problem";
}

// Entries of the four kinds appear here without --all. The text is compared byte for byte, so the
// order of the keys and the line breaks are part of what is held fixed.
TEST(Rt11volList, JsonHoldsEveryEntryWithItsExactFields)
{
    const Scene scene(wholeVolume());
    const ToolRun run = scene.run({"list", "--json", "volume.dsk"});
    // The status is the whole status word in decimal: 33792 is 0x8400, permanent (0x0400) with the
    // protected bit 0x8000; 17408 is 0x4400, permanent with the read-only bit 0x4000; 50176 is
    // 0xC400, with both. Name and type stay apart, so the dot inside A.B cannot be taken for the
    // one before DAT. A date word of 0 gives null.
    EXPECT_EQ(run.out,
              "{\"image\": \"volume.dsk\",\n"
        " \"layout\": {\"container\": \"none\", \"order\": \"logical\", \"partition\": 0, \"blocks\": 36},\n"
              " \"segments\": {\"allocated\": 4, \"highest\": 3, \"extraBytes\": 0, \"read\": 3},\n"
              " \"entries\": [\n"
              "  {\"segment\": 1, \"slot\": 1, \"kind\": \"permanent\", \"status\": 33792, \"name\": \"SWAP\", \"type\": \"SYS\", \"blocks\": 3, \"start\": 20, \"date\": \"1985-03-12\", \"protected\": true, \"readOnly\": false},\n"
              "  {\"segment\": 1, \"slot\": 2, \"kind\": \"empty\", \"status\": 512, \"name\": \"\", \"type\": \"\", \"blocks\": 2, \"start\": 23, \"date\": null, \"protected\": false, \"readOnly\": false},\n"
              "  {\"segment\": 1, \"slot\": 3, \"kind\": \"permanent\", \"status\": 1024, \"name\": \"FOO\", \"type\": \"\", \"blocks\": 1, \"start\": 25, \"date\": \"2010-07-04\", \"protected\": false, \"readOnly\": false},\n"
              "  {\"segment\": 3, \"slot\": 1, \"kind\": \"permanent\", \"status\": 17408, \"name\": \"LETTER\", \"type\": \"TXT\", \"blocks\": 2, \"start\": 26, \"date\": \"2099-12-31\", \"protected\": false, \"readOnly\": true},\n"
              "  {\"segment\": 3, \"slot\": 2, \"kind\": \"tentative\", \"status\": 256, \"name\": \"NEW\", \"type\": \"DAT\", \"blocks\": 1, \"start\": 28, \"date\": \"2000-01-01\", \"protected\": false, \"readOnly\": false},\n"
              "  {\"segment\": 2, \"slot\": 1, \"kind\": \"permanent\", \"status\": 1024, \"name\": \"A.B\", \"type\": \"DAT\", \"blocks\": 1, \"start\": 29, \"date\": null, \"protected\": false, \"readOnly\": false},\n"
              "  {\"segment\": 2, \"slot\": 2, \"kind\": \"unknown\", \"status\": 0, \"name\": \"\", \"type\": \"\", \"blocks\": 1, \"start\": 30, \"date\": null, \"protected\": false, \"readOnly\": false},\n"
              "  {\"segment\": 2, \"slot\": 3, \"kind\": \"permanent\", \"status\": 50176, \"name\": \"DIR\", \"type\": \"SAV\", \"blocks\": 2, \"start\": 31, \"date\": \"1999-01-01\", \"protected\": true, \"readOnly\": true}\n"
              " ],\n"
              " \"files\": 5, \"usedBlocks\": 9, \"freeBlocks\": 3,\n"
              " \"problems\": [\n"
              "  \"segment 2, slot 2: unknown status 0x0000\"\n"
              " ]}\n");
    EXPECT_EQ(run.exitStatus, 1) << "the entry of unknown class is a problem";
}

TEST(Rt11volList, JsonStringsAreValidWhateverBytesThePathHolds)
{
    // A folder of its own instead of a Scene, which would name the image volume.dsk; here the name
    // is what is tested.
    TempDir dir;
    // A quote, a backslash, a tab, a valid two-byte letter (e-acute) and a lone byte 0xFF.
    const std::string name = "a\"b\\c\td\xC3\xA9\xFF.dsk";
    // Eight blocks are the least that hold a directory: its first segment takes blocks 6 and 7.
    ImageBuilder image(8);
    // The header's numbers are segments allocated, next segment (0 ends the chain), highest in
    // use, extra bytes per entry, and first data block. Data from block 8, right behind the
    // directory and at the end of the image, leave a sound volume without entries.
    image.header(1, 0, 1, 0, 8).endOfSegment();
    // A name that the host refuses says nothing about rt11vol, so the test is skipped, not failed.
    if (!image.writeTo(dir.file(name)))
        GTEST_SKIP() << "the file system takes no such name (Windows refuses quotes, backslashes and tabs)";
    const ToolRun run = rt11volRun(dir.path(), {"list", "--json", name});
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "{\"image\": \"a\\\"b\\\\c\\u0009d\xC3\xA9\\ufffd.dsk\",");
    // Empty lists close on the line that opens them, unlike the filled ones of the test before.
    EXPECT_NE(run.out.find(" \"entries\": [],\n"), std::string::npos);
    EXPECT_NE(run.out.find(" \"problems\": []}\n"), std::string::npos);
}

TEST(Rt11volList, AWalkThatStopsEarlyListsWhatItReadAndExitsWith1)
{
    // Segment 1 leads to 2, and 2 leads back to 1. The data starts, 14 and 15, follow on from each
    // other, so the loop is the only thing wrong.
    ImageBuilder image(16);
    image.header(2, 2, 2, 0, 14).permanent("A.DAT", 1, dateWord(1, 2, 1980)).endOfSegment()
        .segment(2).header(2, 1, 0, 0, 15).permanent("B.DAT", 1, 0).endOfSegment();
    const Scene scene(image);
    const ToolRun run = scene.run({"list", "volume.dsk"});
    // Both rows in one string: this shows that they are adjacent and that neither segment was
    // listed a second time before the loop was noticed.
    EXPECT_NE(run.out.find("A.DAT            1  1980-02-01      14\nB.DAT            1                  15\n"),
              std::string::npos);
    EXPECT_EQ(run.err,
              "rt11vol: volume.dsk: segment 2: its next segment, 1, was read already: the chain loops\n");
    EXPECT_EQ(run.exitStatus, 1);
}

// A cross-check against a second program reading the same image: both listings are cut down to
// "NAME.TYP blocks start" and compared as lists, so the order of the files counts too.
TEST(Rt11volList, TheSampleShowsTheFilesThatKelmShows)
{
    // Runs in the source tree's examples folder, not in a temporary one; list only reads the
    // image.
    const ToolRun listed = rt11volRun(SOURCE_DIR "/examples", {"list", "sample.dsk"});
    const ToolRun kelm = runTool(KELM_BINARY, {SOURCE_DIR "/examples/sample.dsk"});
    // Fatal, since rows cut from a failed listing would only add confusing mismatches below.
    ASSERT_EQ(listed.exitStatus, 0);
    // kelm's rows of permanent files: " NAME  .TYP  size  start  date".
    std::vector<std::string> fromKelm;
    // The length is tested first, so that the indexes behind it are in range. A row of a file has
    // a blank in column 0, the name in 1 to 6, the dot in 7 and the type in 8 to 10; a '<' in
    // column 1 marks a row that is not a permanent file.
    for (const std::string& line : linesOf(kelm.out))
        if (line.size() > 12 && line[0] == ' ' && line[1] != '<' && line[7] == '.') {
            std::string name;
            // Drops the padding between name and dot, so that "SWAP  .SYS" would become
            // "SWAP.SYS", the form that rt11vol prints.
            for (char c : line.substr(1, 10))
                if (c != ' ')
                    name += c;
            // std::stoi skips the blanks that right-align a number, and the way back through
            // std::to_string gives both programs' numbers one spelling whatever their column
            // widths.
            fromKelm.push_back(name + " " + std::to_string(std::stoi(line.substr(12, 5))) + " " +
                               std::to_string(std::stoi(line.substr(17, 6))));
        }
    std::vector<std::string> fromRt11vol;
    // Rows are told from the rest by their first letter and by length: the totals begin with a
    // digit, and the three heading lines by their own words. The search is case-sensitive, so a
    // file called VOLUME.DAT would still count as a row.
    for (const std::string& line : linesOf(listed.out))
        if (line.size() > 36 && line[0] >= 'A' && line[0] <= 'Z' && line.find("Volume") != 0 &&
            line.find("Directory") != 0 && line.find("Name ") != 0) {
            const std::string name = line.substr(0, line.find(' '));
            // Fixed columns, not words: a file without a date leaves that column blank, which
            // would shift a count of words. Blocks end in column 17 and the start in column 37, as
            // in WholeListing.
            fromRt11vol.push_back(name + " " + std::to_string(std::stoi(line.substr(12, 6))) + " " +
                                  std::to_string(std::stoi(line.substr(32, 6))));
        }
    EXPECT_EQ(fromRt11vol, fromKelm);
    // Two empty lists would be equal as well. The count makes the test fail if kelm did not run or
    // its rows no longer pass the filter.
    EXPECT_EQ(fromKelm.size(), 5u);
}

// One volume and what check must say of it. The last two members have defaults, so a row of the
// table can stop after its findings.
struct CheckCase {
    const char* what;
    ImageBuilder image;
    // Standard output, exactly: problems and notes alike, each ending in a line break.
    std::string findings;
    // A case whose findings are only notes must give 0 here, because the default takes any text in
    // findings for a problem.
    int status = -1;  // -1: 1 when there are findings, else 0
    // Filled only where the image cannot be read as a volume at all; then findings is empty and
    // the status 2.
    std::string err = "";
};

// An image this small could be a floppy in physical order; when its directory makes no sense
// in any order, check says that the order is a guess.
const std::string GuessNote = "note: the sector order is a guess: the image could be a floppy in physical order, but "
                              "no order makes sense of its directory; it is read in logical order\n";

// Most volumes here are built to be sound but for one thing, so that a finding can be traced to
// its cause. The cases on the chain and the header come with GuessNote where the directory as a
// whole makes no sense.
std::vector<CheckCase> checkCases()
{
    std::vector<CheckCase> cases;
    // The one segment ends at block 7 and the data start at 14; the unused blocks between them are
    // no finding.
    cases.push_back({"a clean volume", ImageBuilder(20).header(1, 0, 1, 0, 14).permanent("A.DAT", 2, 0).endOfSegment(), ""});
    // RT-11 packs a date as month, day and year since 1972: February 29, 1985 is 2 * 1024 + 29 *
    // 32 + 13 = 2989, or 0x0bad, and 1985 was no leap year. The unknown status makes the exit
    // status 1; the date alone would not, as the last case shows. Problems are printed before
    // notes.
    cases.push_back({"unknown statuses and impossible dates",
                     ImageBuilder(20).header(1, 0, 1, 0, 14).entryWords(0x0600, 0, 0, 0, 1, 0)
                         .permanent("FEB.DAT", 1, dateWord(29, 2, 1985)).endOfSegment(),
                     "segment 1, slot 1: unknown status 0x0600\n"
                     "note: FEB.DAT (segment 1, slot 2): impossible date word 0x" "0bad" ", shown as no date\n" + GuessNote});
    // Blocks 14 to 23 are 14 + 10 - 1 at the end, while the last block of the image is 19.
    cases.push_back({"a file past the end of the image",
                     ImageBuilder(20).header(1, 0, 1, 0, 14).permanent("LONG.DAT", 10, 0).endOfSegment(),
                     "segment 1, slot 1: LONG.DAT runs past the end of the image: it takes blocks 14 to 23, the image has 20\n"});
    // Segment 1's data end at 14 + 1 = 15, so segment 2 should start there; 17 leaves two blocks
    // that no entry accounts for.
    cases.push_back({"a segment whose data do not follow the last one's",
                     ImageBuilder(20).header(2, 2, 2, 0, 14).permanent("A.DAT", 1, 0).endOfSegment()
                         .segment(2).header(2, 0, 0, 0, 17).permanent("B.DAT", 1, 0).endOfSegment(),
                     "segment 2: its data start at block 17, but segment 1's end at block 15\n"});
    // A next of 0 ends the chain at segment 1 while the header names 3 as the highest in use.
    cases.push_back({"a highest segment that the chain does not reach",
                     ImageBuilder(20).header(4, 0, 3, 0, 14).permanent("A.DAT", 1, 0).endOfSegment(),
                     "segment 1: the highest segment in use is 3, but the chain reaches segment 1\n"});
    // The names are compared across segments. The second file is the one reported, with the place
    // of the first. Segment 2's data start at 15, just where segment 1's end, so that no other
    // finding mixes in.
    cases.push_back({"two files of one name",
                     ImageBuilder(20).header(2, 2, 2, 0, 14).permanent("A.DAT", 1, 0).endOfSegment()
                         .segment(2).header(2, 0, 0, 0, 15).permanent("A.DAT", 1, 0).endOfSegment(),
                     "segment 2, slot 1: A.DAT has the same name as the file at segment 1, slot 1\n"});
    // A RADIX-50 word is a * 1600 + b * 40 + c with codes from 0 to 39. 29 * 1600 = 46400 puts
    // code 29, which stands for no character in RT-11 names, in the first place. 64000 is 40 *
    // 1600, one more than the largest word that three codes can make, 63999.
    cases.push_back({"names with RADIX-50 codes that RT-11 never writes",
                     ImageBuilder(20).header(1, 0, 1, 0, 14).entryWords(0x0400, 29 * 1600, 0, 0, 1, 0)
                         .entryWords(0x0400, 64000, 0, 1, 1, 0).endOfSegment(),
                     "segment 1, slot 1: the name words 46400, 0 and 0 hold RADIX-50 codes that RT-11 never writes\n"
                     "segment 1, slot 2: the name words 64000, 0 and 1 hold RADIX-50 codes that RT-11 never writes\n"});
    // Status 0 is given outright: the findings are not empty, but a note is no problem.
    cases.push_back({"a tentative file: free space, a note",
                     ImageBuilder(20).header(1, 0, 1, 0, 14).entryWords(0x0100, rad50("NEW"), 0, rad50("DAT"), 2, 0)
                         .endOfSegment(),
                     "note: segment 1, slot 1: a tentative file NEW.DAT of 2 blocks, left by a write that did not "
                     "finish; its blocks are free\n", 0});
    // The same clash as with the two A.DAT files above, but the type BAD turns it from a problem
    // into a note, with status 0.
    cases.push_back({"two files over bad blocks of one name, as RT-11 names them: a note",
                     ImageBuilder(20).header(1, 0, 1, 0, 14).permanent("FILE.BAD", 1, 0).permanent("A.DAT", 1, 0)
                         .permanent("FILE.BAD", 1, 0).endOfSegment(),
                     "note: segment 1, slot 3: FILE.BAD has the same name as the file at segment 1, slot 1, as RT-11 "
                     "names files over bad blocks\n", 0});
    // The shortest loop: segment 1 names itself as the next.
    cases.push_back({"a loop", ImageBuilder(20).header(2, 1, 1, 0, 14).endOfSegment(),
                     "segment 1: its next segment, 1, was read already: the chain loops\n" + GuessNote});
    // 3 is a possible segment number, but only 2 are allocated; the next case goes beyond what any
    // directory can have.
    cases.push_back({"a next beyond the segments allocated", ImageBuilder(20).header(2, 3, 1, 0, 14).endOfSegment(),
                     "segment 1: its next segment, 3, is beyond the segments allocated\n" + GuessNote});
    // 40 is beyond both the 31 allocated and the limit of 31, and the message speaks of the limit.
    // 31 segments of two blocks from block 6 on end at 67, hence data from 68.
    cases.push_back({"a next beyond 31", ImageBuilder(20).header(31, 40, 1, 0, 68).endOfSegment(),
                     "segment 1: its next segment, 40, is outside 1 to 31\n" + GuessNote});
    // Segment n begins at block 6 + 2 * (n - 1), so segment 4 takes blocks 12 and 13, and an image
    // of 8 blocks holds only segment 1.
    cases.push_back({"a segment past the end of the image", ImageBuilder(8).header(4, 4, 1, 0, 14).endOfSegment(),
                     "segment 4: the image ends before the whole segment\n" + GuessNote});
    // The directory is made of 16-bit words, so an entry cannot grow by an odd number of bytes.
    cases.push_back({"extra bytes that cannot be", ImageBuilder(20).header(1, 0, 1, 7, 14).endOfSegment(),
                     "segment 1: the extra bytes per entry, 7, are an odd number\n" + GuessNote});
    // An RT-11 home block says that the volume is one, only its directory is not.
    ImageBuilder rt11Home(20);
    // Writes the system name into block 1, the home block: it begins at byte 512, and the field at
    // octal 0760, which is 496, within it. Eight characters are copied, without the zero that ends
    // the literal.
    for (int i = 0; i < 8; ++i)
        rt11Home.byte(512 + 0760 + std::size_t(i), std::uint8_t("DECRT11A"[i]));
    // Here the command stops with status 2 and prints no findings. With the home block present the
    // message says that the directory is missing, not that this is no RT-11 image, which is the
    // next case.
    cases.push_back({"a segment count out of range: no RT-11 directory", rt11Home.header(40, 0, 1, 0, 14).endOfSegment(),
                     "", 2,
                     "rt11vol: volume.dsk: no RT-11 directory: segment 1 claims 40 segments allocated, outside 1 to 31\n"});
    // No header is written, so the count of segments reads as 0, and there is no home block to
    // speak for the image either.
    cases.push_back({"no segments allocated, and no home block: no RT-11 image", ImageBuilder(20).endOfSegment(), "", 2,
                     "rt11vol: volume.dsk: not an RT-11 image: segment 1 claims 0 segments allocated, outside 1 to 31, "
                     "and block 1 is no RT-11 home block\n"});
    // Four segments take blocks 6 to 13, even though only the first is in use, so data from block
    // 12 overlap the last one.
    cases.push_back({"data that start inside the directory",
                     ImageBuilder(20).header(4, 0, 1, 0, 12).permanent("A.DAT", 1, 0).endOfSegment(),
                     "segment 1: its data start at block 12, inside the directory (blocks 6 to 13)\n" + GuessNote});
    // The two RADIX-50 words differ, but with the spaces dropped both names are AB, and on the
    // host the files would collide.
    cases.push_back({"two names that differ by an inner space, one on the host",
                     ImageBuilder(20).header(1, 0, 1, 0, 14).entryWords(0x0400, rad50("AB "), 0, 0, 1, 0)
                         .entryWords(0x0400, rad50("A B"), 0, 0, 1, 0).endOfSegment(),
                     "segment 1, slot 2: AB has the same name as the file at segment 1, slot 1\n"});
    // The same date as in the second case, now alone: the note stays, but the status is 0 and
    // there is no note on the sector order.
    cases.push_back({"only an impossible date: a note", ImageBuilder(20).header(1, 0, 1, 0, 14)
                         .permanent("FEB.DAT", 1, dateWord(29, 2, 1985)).endOfSegment(),
                     "note: FEB.DAT (segment 1, slot 1): impossible date word 0x0bad, shown as no date\n", 0});
    return cases;
}

TEST(Rt11volCheck, PrintsEachProblemOnALineWithItsSegmentAndSlot)
{
    // Each case gets a folder of its own, and the trace names the case in a failure message, since
    // the assertions are the same lines for the whole table.
    for (const CheckCase& c : checkCases()) {
        SCOPED_TRACE(c.what);
        const Scene scene(c.image);
        const ToolRun run = scene.run({"check", "volume.dsk"});
        EXPECT_EQ(run.out, c.findings);
        EXPECT_EQ(run.err, c.err);
        // A status given in the table wins; otherwise it is 0 without findings and 1 with them.
        // The tentative file has findings and status 0, which is why it must give its own.
        EXPECT_EQ(run.exitStatus, c.status >= 0 ? c.status : c.findings.empty() ? 0 : 1);
    }
}

// A sound volume: silence for a script, but "no problems" when asked with -v; a note is said.
TEST(Rt11volCheck, SaysNoProblemsWhenAskedAndNothingOtherwise)
{
    // The entries fill the image exactly: 14 + 1 + 5 = 20.
    const Scene sound(ImageBuilder(20).header(1, 0, 1, 0, 14).permanent("A.DAT", 1, 0).empty(5).endOfSegment());
    EXPECT_EQ(sound.run({"check", "volume.dsk"}).out, "");
    const ToolRun verbose = sound.run({"check", "-v", "volume.dsk"});
    EXPECT_EQ(verbose.out, "no problems\n");
    EXPECT_EQ(verbose.exitStatus, 0);
    // With -v a note takes the place of "no problems", though a note does not count as a problem
    // for the exit status.
    const Scene noted(ImageBuilder(20).header(1, 0, 1, 0, 14).permanent("FEB.DAT", 1, dateWord(29, 2, 1985)).endOfSegment());
    EXPECT_EQ(noted.run({"check", "-v", "volume.dsk"}).out,
              "note: FEB.DAT (segment 1, slot 1): impossible date word 0x0bad, shown as no date\n");
}

TEST(Rt11volCat, WritesTheFirstFileOfThatNameExactly)
{
    // The builder is kept next to the scene, as the file's expected bytes are taken from it.
    ImageBuilder image = wholeVolume();
    const Scene scene(image);
    // The name is given in small letters and must still find LETTER.TXT.
    const ToolRun run = scene.run({"cat", "volume.dsk", "letter.txt"});
    // LETTER.TXT is blocks 26 and 27. The pattern names each block, so a read from a wrong place
    // would differ. The bytes are taken by the string's length, not up to a first zero byte.
    EXPECT_TRUE(sameBytes(image.blocks(26, 2), Bytes(run.out.begin(), run.out.end())));
    // The warning must not reach standard output, where it would end up inside the file's content.
    EXPECT_EQ(run.err, "rt11vol: volume.dsk: segment 2, slot 2: unknown status 0x0000\n");
    EXPECT_EQ(run.exitStatus, 1) << "the entry of unknown class is a problem";
    // FOO has one block, hence 512 bytes; a file is written in whole blocks.
    EXPECT_EQ(scene.run({"cat", "volume.dsk", "foo"}).out.size(), 512u) << "a file without a type by its name";
}

TEST(Rt11volCat, BlocksBeyondTheEndAreZerosAndReported)
{
    ImageBuilder image(20);
    // The file claims blocks 18 to 21. The image is cut to 19 * 512 + 100 = 9828 bytes after the
    // pattern is written, so block 18 is whole and only 100 bytes of block 19 remain.
    image.header(1, 0, 1, 0, 18).permanent("CUT.DAT", 4, 0).endOfSegment().patternBlocks(18, 2).resize(19 * 512 + 100);
    const Scene scene(image);
    const ToolRun run = scene.run({"cat", "volume.dsk", "CUT.DAT"});
    EXPECT_TRUE(sameBytes(image.blocks(18, 4), Bytes(run.out.begin(), run.out.end())));
    // The message counts blocks within the file from 0: block 0 is the volume's 18, and block 1 is
    // 19, which counts as beyond the end because it is not there whole.
    EXPECT_EQ(run.err,
              "rt11vol: volume.dsk: CUT.DAT: blocks 1 to 3 of its 4 lie beyond the end of the image; written as zeros\n");
    EXPECT_EQ(run.exitStatus, 1);
}

// The usage lines of every command, as an error before a command is known ends with them.
std::string usageText()
{
    // The text is written out here rather than taken from the program, so a change to a command's
    // options must be made here too, and in usageOf() where that command has an entry.
    return
        "usage: rt11vol list [--all] [--deleted] [--json] [VOLUME] IMAGE\n"
        "       rt11vol extract [-C DIR] [--lower] [--text] [--force] [-v] [VOLUME] IMAGE [NAME...]\n"
        "       rt11vol cat [--text] [VOLUME] IMAGE NAME\n"
        "       rt11vol check [-v] [VOLUME] IMAGE\n"
        "       rt11vol info [--json] [VOLUME] IMAGE\n"
        "       rt11vol init [--device rx01|rx02|rx50|rk05|rl01|rl02 | --blocks N] [--format ORDER] [--segments N]\n"
        "                    [--extra-bytes N] [--volume-id TEXT] [--owner TEXT] [--date DATE] [--force] IMAGE\n"
        "       rt11vol add [--name NAME | --shorten] [--date DATE|today|file|none] [--text] [--replace] [--force]\n"
        "                   [--dry-run] [-v] [VOLUME] IMAGE FILE...\n"
        "       rt11vol delete [--force] [--dry-run] [-v] [VOLUME] IMAGE NAME...\n"
        "       rt11vol rename [--replace] [--force] [VOLUME] IMAGE OLD NEW\n"
        "       rt11vol protect|unprotect [VOLUME] IMAGE NAME...\n"
        "       rt11vol squeeze [--dry-run] [-v] [VOLUME] IMAGE\n"
        "       rt11vol mount [-o ro|rw|commit=SECONDS|text[=TYPES]] [-f] [--lower] [VOLUME] IMAGE DIR\n"
        "       rt11vol convert [--to FORM] [--trailer] [--force] [--into-partition N] [VOLUME] IMAGE OUT\n"
        "       rt11vol dump [--hex | --bytes] [VOLUME] IMAGE (NAME... | --block N[-M])\n"
        "       rt11vol boot [--handler NAME] [VOLUME] IMAGE MONITOR\n"
        "       rt11vol recover [--json] [--dry-run] [--lower] [--force] [VOLUME] IMAGE DIR\n"
        "       rt11vol undelete [--dry-run] [-v] [VOLUME] IMAGE NAME...\n"
        "       rt11vol repair [--dry-run] [--yes] [--free-lost] [VOLUME] IMAGE\n"
        "       rt11vol --help | --version\n"
        "VOLUME: [--format logical|rx01|rx02|rx50] [--partition N] [--member NAME]\n";
}

// The usage of one command, as an error in its command line ends with it.
std::string usageOf(const std::string& command)
{
    // Indented to stand below the usage line, unlike the same line at the end of usageText().
    const std::string volume = "       VOLUME: [--format logical|rx01|rx02|rx50] [--partition N] [--member NAME]\n";
    if (command == "list")
        return "usage: rt11vol list [--all] [--deleted] [--json] [VOLUME] IMAGE\n" + volume;
    if (command == "extract")
        return "usage: rt11vol extract [-C DIR] [--lower] [--text] [--force] [-v] [VOLUME] IMAGE [NAME...]\n" + volume;
    if (command == "cat")
        return "usage: rt11vol cat [--text] [VOLUME] IMAGE NAME\n" + volume;
    // No VOLUME line: init makes an image, so it does not take the options that pick a volume
    // inside an existing one.
    if (command == "init")
        return "usage: rt11vol init [--device rx01|rx02|rx50|rk05|rl01|rl02 | --blocks N] [--format ORDER] [--segments N]\n"
               "                    [--extra-bytes N] [--volume-id TEXT] [--owner TEXT] [--date DATE] [--force] IMAGE\n";
    if (command == "add")
        return "usage: rt11vol add [--name NAME | --shorten] [--date DATE|today|file|none] [--text] [--replace] [--force]\n"
               "                   [--dry-run] [-v] [VOLUME] IMAGE FILE...\n" +
               volume;
    if (command == "squeeze")
        return "usage: rt11vol squeeze [--dry-run] [-v] [VOLUME] IMAGE\n" + volume;
    if (command == "mount")
        return "usage: rt11vol mount [-o ro|rw|commit=SECONDS|text[=TYPES]] [-f] [--lower] [VOLUME] IMAGE DIR\n" + volume;
    if (command == "dump")
        return "usage: rt11vol dump [--hex | --bytes] [VOLUME] IMAGE (NAME... | --block N[-M])\n" + volume;
    // A command without an entry gets an empty text, so a test that expects its usage would
    // compare against the bare message; add the command above first.
    return "";
}

TEST(Rt11vol, ExitStatusesAndWhereTheWordsGo)
{
    const Scene scene(wholeVolume());
    // One byte less than 8 * 512 = 4096: the first segment, blocks 6 and 7, lacks its last byte.
    // Fatal, as the case for short.dsk depends on the file.
    ASSERT_TRUE(writeFile(scene.dir.file("short.dsk"), Bytes(4095, 0)));
    const std::string usage = usageText();
    // The text that ends an error depends on how far the command line was understood: the whole
    // usage before a command is known, that command's usage once it is, and none when the command
    // line was sound but the image or the file was not.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;  // exactly; or, when it ends in "...", what it begins with
    } cases[] = {
        {{}, 2, "rt11vol: no command given\n" + usage},
        {{"lsit", "volume.dsk"}, 2, "rt11vol: unknown command \"lsit\"\n" + usage},
        {{"list", "--bogus", "volume.dsk"}, 2, "rt11vol: unknown option \"--bogus\"\n" + usageOf("list")},
        {{"list"}, 2, "rt11vol: no image given\n" + usageOf("list")},
        {{"list", "volume.dsk", "more"}, 2, "rt11vol: one operand too many: \"more\"\n" + usageOf("list")},
        {{"cat", "volume.dsk"}, 2, "rt11vol: cat needs an image and a file's name\n" + usageOf("cat")},
        {{"extract", "volume.dsk", "-C"}, 2, "rt11vol: -C needs a folder\n" + usageOf("extract")},
        {{"check", "missing.dsk"}, 2, "rt11vol: missing.dsk: cannot open: No such file or directory\n"},
        {{"list", "short.dsk"}, 2,
         "rt11vol: short.dsk: no RT-11 directory: the image does not hold its first segment (blocks 6 and 7) whole\n"},
        {{"cat", "volume.dsk", "NONE.DAT"}, 1, "rt11vol: volume.dsk: segment 2, slot 2: unknown status 0x0000\n"
                                               "rt11vol: volume.dsk: no file matches \"NONE.DAT\"\n"},
        {{"--version"}, 0, ""},
        {{"--help"}, 0, ""},
        {{"list", "--help"}, 0, ""},
    };
    for (const auto& c : cases) {
        // The first case has no arguments, so both indexes are guarded; reading args[0] of an
        // empty vector would be undefined.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const ToolRun run = scene.run(c.args);
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_EQ(run.err, c.err);
        // Only status 2 promises an empty standard output; --help and --version print there, and
        // their text is tested below.
        if (c.status == 2) {
            EXPECT_EQ(run.out, "");
        }
    }
    // Adjacent literals are joined by the compiler, so RT11VOL_VERSION must be defined as a quoted
    // string.
    EXPECT_EQ(scene.run({"--version"}).out, "rt11vol " RT11VOL_VERSION "\n");
    // Only the beginning is compared, since the help goes on after the usage.
    EXPECT_EQ(scene.run({"--help"}).out.compare(0, usage.size(), usage), 0);
    // A command's help is its own: its usage, then what it and its options do.
    const std::string listHelp = scene.run({"list", "--help"}).out;
    EXPECT_EQ(listHelp.compare(0, usageOf("list").size(), usageOf("list")), 0) << listHelp;
    // The name of another command would mean that the general help was printed in place of list's
    // own.
    EXPECT_EQ(listHelp.find("extract"), std::string::npos) << listHelp;
    EXPECT_EQ(scene.run({"list", "--", "volume.dsk"}).out, WholeListing) << "-- ends the options";
}

// The command line is read by the table of commands and options: an option of another command,
// or a value an option cannot take, is a usage error before anything is opened.
TEST(Rt11volOptions, AnOptionOfAnotherCommandOrAValueItCannotTakeIsAUsageError)
{
    // volume.dsk is a readable image here, so a refusal in the rows that name it cannot come from
    // a missing file.
    const Scene scene(wholeVolume());
    const std::string usage = usageText();
    // Several values lie just outside what is allowed: 32 segments where 31 is the limit, a commit
    // of 0 where 1 is the least, February 29 in 2001, which is no leap year. The years end at 2099
    // because RT-11's date word has seven bits for them: 1972 + 127.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        // An option of another command is refused, not ignored: no volume is made.
        {{"init", "--member", "x", "--partition", "3", "--device", "rx01", "new.dsk"}, 2,
         "rt11vol: init does not take the option \"--member\"\n" + usageOf("init")},
        {{"list", "--force", "volume.dsk"}, 2, "rt11vol: list does not take the option \"--force\"\n" + usageOf("list")},
        {{"list", "--all=yes", "volume.dsk"}, 2, "rt11vol: unknown option \"--all=yes\"\n" + usageOf("list")},
        {{"init", "--segments", "32", "--device", "rx01", "new.dsk"}, 2,
         "rt11vol: --segments needs a number in its range\n" + usageOf("init")},
        {{"list", "--partition=-1", "volume.dsk"}, 2,
         "rt11vol: a partition is a number from 0 on, not \"-1\"\n" + usageOf("list")},
        {{"squeeze", "--format"}, 2, "rt11vol: --format needs an order: logical, rx01, rx02 or rx50\n" + usageOf("squeeze")},
        // A date is one, in the years RT-11 dates, before anything is read.
        {{"add", "--date", "2026-13-45", "volume.dsk", "x"}, 2,
         "rt11vol: --date 2026-13-45 is not a date: YYYY-MM-DD, today, file or none\n" + usageOf("add")},
        {{"add", "--date", "2001-02-29", "volume.dsk", "x"}, 2,
         "rt11vol: --date 2001-02-29 is not a date: YYYY-MM-DD, today, file or none\n" + usageOf("add")},
        {{"init", "--date", "file", "--blocks", "40", "new.dsk"}, 2,
         "rt11vol: --date file is not a date: YYYY-MM-DD, today\n" + usageOf("init")},
        {{"add", "--date", "1960-01-01", "volume.dsk", "x"}, 2,
         "rt11vol: --date 1960-01-01 is outside 1972 to 2099, the years that RT-11 dates\n" + usageOf("add")},
        // Mount options are checked before anything is mounted.
        {{"mount", "-o", "ro,sync", "volume.dsk", "m"}, 2,
         "rt11vol: unknown mount option \"sync\": ro, rw, commit=SECONDS (1 to 86400) or text[=TYPES]\n" + usageOf("mount")},
        {{"mount", "-o", "commit=0", "volume.dsk", "m"}, 2,
         "rt11vol: unknown mount option \"commit=0\": ro, rw, commit=SECONDS (1 to 86400) or text[=TYPES]\n" + usageOf("mount")},
        {{"mount", "-o", "text=TXT:MACRO", "volume.dsk", "m"}, 2,
         "rt11vol: mount option \"text=TXT:MACRO\": each type is 0 to 3 letters, digits or $, with colons between "
         "(text=TXT:MAC)\n" + usageOf("mount")},
        {{"mount", "volume.dsk"}, 2, "rt11vol: mount needs an image and the folder to mount it on\n" + usageOf("mount")},
        {{"dump", "volume.dsk"}, 2, "rt11vol: dump needs the names of files, or --block N[-M]: one of them\n" + usageOf("dump")},
        {{"dump", "--block", "1", "volume.dsk", "X.DAT"}, 2,
         "rt11vol: dump needs the names of files, or --block N[-M]: one of them\n" + usageOf("dump")},
        {{"dump", "--hex", "--bytes", "volume.dsk", "X.DAT"}, 2,
         "rt11vol: --hex and --bytes are two forms: give one of them\n" + usageOf("dump")},
        {{"mount", "--json", "volume.dsk", "m"}, 2, "rt11vol: mount does not take the option \"--json\"\n" + usageOf("mount")},
    };
    for (const auto& c : cases) {
        // Every row has at least two arguments, so there is no need for the guards of the table
        // before.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ToolRun run = scene.run(c.args);
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    // The init rows name new.dsk; that it is missing afterwards shows that they were refused
    // before anything was created.
    EXPECT_FALSE(fileExists(scene.dir.file("new.dsk")));
}

#ifndef RT11VOL_CAN_MOUNT
// A build without FUSE (Windows, or Linux without libfuse3) says why it cannot mount.
TEST(Rt11vol, ABuildWithoutFuseSaysItCannotMount)
{
    const Scene scene(wholeVolume());
    // The mount point exists, so the only thing left to complain about is the missing support for
    // mounting.
    makeFolder(scene.dir.file("m"));
    const ToolRun run = scene.run({"mount", "volume.dsk", "m"});
#ifdef _WIN32
    EXPECT_EQ(run.err, "rt11vol: mount is not available on Windows\n");
#else
    EXPECT_EQ(run.err, "rt11vol: this build of rt11vol cannot mount: it was built without libfuse3\n");
#endif
    // The same status as for a usage error: the command could not be carried out at all.
    EXPECT_EQ(run.exitStatus, 2);
}
#endif

} // namespace

// SPDX-License-Identifier: MIT
// volume_directory_test.cpp - the walk over the whole directory: segments along their chain,
// entries with class, flags and start blocks, dates with their age bits, and every problem.
#include "harness.h"
#include "image_builder.h"
#include "detail/volume_directory.h"

#include <rt11vol/rt11vol.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace rt11vol;

namespace {

// The letter that stands for an entry's class in entryText. The switch has no default, so a
// compiler that checks enum switches can point out a kind that is not handled; such a kind would
// give an empty string.
const char* kindLetter(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Permanent:
        return "P";
    case EntryKind::Tentative:
        return "T";
    case EntryKind::Empty:
        return "E";
    case EntryKind::Unknown:
        return "?";
    }
    return "";
}

// The word that opens a problem's text in recordOf. The tests compare these words literally, so
// changing one here means changing it in each expected list that uses it.
const char* problemName(ProblemKind kind)
{
    switch (kind) {
    case ProblemKind::NextOutOfRange:
        return "next-out-of-range";
    case ProblemKind::SegmentRevisited:
        return "revisited";
    case ProblemKind::SegmentMissing:
        return "missing";
    case ProblemKind::SegmentUnreadable:
        return "unreadable";
    case ProblemKind::BadExtraBytes:
        return "bad-extra-bytes";
    case ProblemKind::BadSegmentCount:
        return "bad-segment-count";
    case ProblemKind::NoEndOfSegment:
        return "no-end";
    case ProblemKind::DataOverDirectory:
        return "data-over-directory";
    case ProblemKind::UnknownStatus:
        return "unknown-status";
    case ProblemKind::ImpossibleDate:
        return "impossible-date";
    }
    return "";
}

// What a read of the directory holds, as short words that a test can compare whole:
// an entry is "segment:slot kind NAME.TYP@start+length", with "p" and "r" for its flags.
struct WalkRecord {
    // Copied whole from the directory, so that tests can check counts and the complete flag beside
    // the texts.
    VolumeSummary summary;
    std::vector<std::string> entries;
    std::vector<std::string> problems;
    // The end is the first block behind the segment's last entry: begin 14 with lengths 5 and 5
    // gives "1:14-24".
    std::vector<std::string> segments;  // "segment:first-end"
};

// Builds one line such as "1:0 P PROT.SAV@14+1 p". The flags come last and are left out when
// unset, so an entry without flags ends with its length.
std::string entryText(const VolumeEntry& entry)
{
    char name[NameBufferSize];
    formatDisplayName(entry.name[0], entry.name[1], entry.type, name);
    std::string text = std::to_string(entry.segment) + ":" + std::to_string(entry.slot) + " " +
                       kindLetter(entry.kind) + " ";
    // Padding blanks are dropped, so a short name reads "A.DAT", and an entry whose name and type
    // words are all zero is left with just the dot.
    for (const char* c = name; *c != '\0'; ++c)
        if (*c != ' ')
            text += *c;
    text += "@" + std::to_string(entry.startBlock) + "+" + std::to_string(entry.length);
    if (entry.isProtected)
        text += " p";
    if (entry.isReadOnly)
        text += " r";
    return text;
}

// Reads the directory through any kind of image and turns it into text. The walk helpers and the
// failing-reader test both end up here, so each source of bytes is judged by the same rules.
WalkRecord recordOf(const Image& image)
{
    // One static directory serves all calls and is written again by each, so the record takes
    // copies and keeps no pointer or reference into it.
    static VolumeDirectory directory;
    readVolumeDirectory(image, directory);
    WalkRecord record{};
    record.summary = directory.summary;
    for (int k = 0; k < directory.segmentCount; ++k) {
        const VolumeSegment& segment = directory.segments[k];
        record.segments.push_back(std::to_string(segment.number) + ":" + std::to_string(segment.header.begin) + "-" +
                                  std::to_string(segment.endBlock));
        // Cross-checks two views of the same entries: those reached through a segment must carry
        // that segment's number. The loop further down takes them all in walk order, which is
        // chain order and not block order.
        for (const VolumeEntry& entry : entriesOf(directory, segment))
            EXPECT_EQ(entry.segment, segment.number);
    }
    for (const VolumeEntry& entry : entriesOf(directory))
        record.entries.push_back(entryText(entry));
    for (int i = 0; i < directory.problemCount; ++i) {
        const Problem& problem = directory.problems[i];
        // The form is "kind segment:slot value". Slot -1 marks a problem of the segment as a
        // whole, and the value is the offending number in decimal, such as the bad link, status or
        // date word.
        record.problems.push_back(std::string(problemName(problem.kind)) + " " + std::to_string(problem.segment) +
                                  ":" + std::to_string(problem.slot) + " " + std::to_string(problem.value));
    }
    return record;
}

// Writes the image to a scratch file and reads it back through the stream. The file is closed only
// after recordOf has returned, since the image reads from it; the record itself no longer needs
// the file.
WalkRecord walkStream(const Bytes& image)
{
    std::FILE* file = scratchStream();
    writeBytes(file, image);
    const WalkRecord record = recordOf(imageOfStream(file));
    std::fclose(file);
    return record;
}

// Reads the directory from bytes and from a stream; both must give the same.
WalkRecord walk(const ImageBuilder& image)
{
    // The checks below are EXPECTs, so a difference between the two sources is reported and the
    // calling test still gets the record read from bytes.
    const WalkRecord fromBytes = recordOf(imageOfBytes(image.bytes().data(), image.bytes().size()));
    const WalkRecord fromStream = walkStream(image.bytes());
    EXPECT_EQ(fromBytes.entries, fromStream.entries);
    EXPECT_EQ(fromBytes.problems, fromStream.problems);
    EXPECT_EQ(fromBytes.segments, fromStream.segments);
    EXPECT_EQ(fromBytes.summary.segmentsRead, fromStream.summary.segmentsRead);
    EXPECT_EQ(fromBytes.summary.complete, fromStream.summary.complete);
    return fromBytes;
}

using Words = std::vector<std::string>;

TEST(VolumeDirectory, FollowsTheChainOutOfBlockOrder)
{
    // Segments 1, 3 and 2 in that order, each going on where the last one ended.
    ImageBuilder image(64);
    // The header arguments are segments allocated, next segment, highest in use, extra bytes and
    // first data block. Four segments of two blocks from block 6 on end at 14, hence the start
    // there. Segments 2 and 3 give 0 as highest in use, yet the summary must say 3, the value from
    // segment 1.
    image.header(4, 3, 3, 0, 14).permanent("FIRST.DAT", 5, 0).empty(5).endOfSegment();
    image.segment(3).header(4, 2, 0, 0, 24).permanent("SECOND.DAT", 2, 0).endOfSegment();
    image.segment(2).header(4, 0, 0, 0, 26).tentative(3).permanent("THIRD.DAT", 1, 0).endOfSegment();
    const WalkRecord record = walk(image);
    // Words lists with several items need the outer parentheses: the preprocessor splits macro
    // arguments at commas inside braces.
    EXPECT_EQ(record.entries, (Words{"1:0 P FIRST.DAT@14+5", "1:1 E .@19+5", "3:0 P SECOND.DAT@24+2",
                                     "2:0 T .@26+3", "2:1 P THIRD.DAT@29+1"}));
    EXPECT_EQ(record.segments, (Words{"1:14-24", "3:24-26", "2:26-30"}));
    EXPECT_EQ(record.problems, Words{});
    EXPECT_TRUE(record.summary.firstSegmentRead);
    EXPECT_TRUE(record.summary.complete);
    EXPECT_EQ(record.summary.segmentsRead, 3);
    EXPECT_EQ(record.summary.highestRead, 3);
    EXPECT_EQ(record.summary.segmentsAllocated, 4);
    EXPECT_EQ(record.summary.highestInUse, 3);
}

TEST(VolumeDirectory, ExtraBytesWidenEveryEntryAndAreIgnored)
{
    // Four extra bytes per entry, filled with words that must not be read as anything.
    ImageBuilder image(32);
    image.entryBytes(18).header(2, 2, 2, 4, 14).permanent("A.DAT", 1, 0).permanent("B.DAT", 2, 0).endOfSegment();
    // The first extra word of each entry holds 0x0800, the end-of-segment status. A walk that
    // stepped by 14 bytes instead of 18 would take the one behind A.DAT for the end and lose
    // B.DAT.
    for (std::size_t slot = 0; slot < 2; ++slot)
        image.word(3072 + 10 + 18 * slot + 14, 0x0800).word(3072 + 10 + 18 * slot + 16, 0xFFFF);
    image.segment(2).header(2, 0, 0, 0xEEEE, 17).permanent("C.DAT", 3, 0).endOfSegment();
    const WalkRecord record = walk(image);
    EXPECT_EQ(record.entries, (Words{"1:0 P A.DAT@14+1", "1:1 P B.DAT@15+2", "2:0 P C.DAT@17+3"}));
    EXPECT_EQ(record.problems, Words{}) << "segment 2's own extra-bytes word is not used";
    EXPECT_EQ(record.summary.extraBytes, 4);
}

// A header of 10 bytes and 72 entries of 14 bytes come to 1018, so the end word still fits in the
// 1024 bytes of a segment. The test guards against stopping one entry early or asking for a whole
// entry where just the status word is left.
TEST(VolumeDirectory, FullSegmentEndsWithItsStatusWordAtByte1018)
{
    ImageBuilder image(16);
    image.header(2, 2, 2, 0, 20);
    for (int slot = 0; slot < 72; ++slot)
        image.empty(1);
    image.endOfSegment();
    image.segment(2).header(2, 0, 0, 0, 92).permanent("LAST.DAT", 1, 0).endOfSegment();
    // Checks the built image before the walk: 0x0800, low byte first, has to lie at byte 1018, or
    // the test would not exercise this edge.
    ASSERT_EQ(image.bytes()[3072 + 1018], 0x00);
    ASSERT_EQ(image.bytes()[3072 + 1019], 0x08);
    const WalkRecord record = walk(image);
    ASSERT_EQ(record.entries.size(), 73u);
    EXPECT_EQ(record.entries[71], "1:71 E .@91+1");
    EXPECT_EQ(record.entries[72], "2:0 P LAST.DAT@92+1");
    EXPECT_EQ(record.problems, Words{});
}

// The entries end at 10 + 63 * 16 = 1018, where a status word still fits but another entry does
// not. The word found there, 0x0400 or 1024, becomes the problem's value. The chain itself is
// sound, so the walk still counts as complete.
TEST(VolumeDirectory, ASegmentWithoutItsEndWordIsAProblemButTheWalkGoesOn)
{
    // 63 entries of 16 bytes fill segment 1; the word behind them is no end mark.
    ImageBuilder image(16);
    image.entryBytes(16).header(2, 2, 2, 2, 20);
    for (int slot = 0; slot < 63; ++slot)
        image.empty(1);
    image.entryWords(0x0400, 0, 0, 0, 0, 0);
    image.segment(2).header(2, 0, 0, 0, 83).permanent("NEXT.DAT", 1, 0).endOfSegment();
    const WalkRecord record = walk(image);
    EXPECT_EQ(record.entries.size(), 64u);
    EXPECT_EQ(record.problems, Words{"no-end 1:-1 1024"});
    EXPECT_TRUE(record.summary.complete);
}

// An entry with an unknown status keeps its length in the running start block: lengths 2, 3 and 4
// from block 18 put AFTER.DAT at 27. Status 0x0410 shows that further low bits do not stop an
// entry from being permanent.
TEST(VolumeDirectory, ClassesFlagsAndUnknownStatuses)
{
    ImageBuilder image(40);
    image.header(1, 0, 1, 0, 14)
        .permanent("PROT.SAV", 1, 0, ProtectedFile)
        .permanent("READ.SAV", 1, 0, ReadOnlyFile)
        .permanent("BOTH.SAV", 1, 0, ProtectedFile | ReadOnlyFile)
        .entryWords(0x0410, rad50("PRE"), 0, rad50("SAV"), 1, 0)
        .entryWords(0x0000, 0, 0, 0, 2, 0)
        .entryWords(0x0600, 0, 0, 0, 3, 0)
        .entryWords(0x8000, 0, 0, 0, 4, 0)
        .permanent("AFTER.DAT", 1, 0)
        .endOfSegment();
    const WalkRecord record = walk(image);
    EXPECT_EQ(record.entries, (Words{"1:0 P PROT.SAV@14+1 p", "1:1 P READ.SAV@15+1 r",
                                     "1:2 P BOTH.SAV@16+1 p r", "1:3 P PRE.SAV@17+1", "1:4 ? .@18+2",
                                     "1:5 ? .@20+3", "1:6 ? .@23+4 p", "1:7 P AFTER.DAT@27+1"}));
    EXPECT_EQ(record.problems,
              (Words{"unknown-status 1:4 0", "unknown-status 1:5 1536", "unknown-status 1:6 32768"}));
}

// Header and lengths are 16-bit words, but their sum may pass 65535: 65530 + 10 must give 65540,
// where 16-bit arithmetic would give 4.
TEST(VolumeDirectory, StartBlocksDoNotWrap)
{
    ImageBuilder image(16);
    image.header(1, 0, 1, 0, 65530).empty(10).permanent("PAST.DAT", 1, 0).endOfSegment();
    EXPECT_EQ(walk(image).entries, (Words{"1:0 E .@65530+10", "1:1 P PAST.DAT@65540+1"}));
}

// The word 0x3420, decimal 13344, stands in slot 2 and again in slot 3. It is reported just for
// slot 3, the permanent file. 1985 is no leap year, so 29 February fails there and passes in 1984.
TEST(VolumeDirectory, ImpossibleDatesOfFilesAreProblems)
{
    ImageBuilder image(16);
    image.header(1, 0, 1, 0, 14)
        .permanent("GOOD.DAT", 1, dateWord(29, 2, 1984))
        .permanent("FEB.DAT", 1, dateWord(29, 2, 1985))
        .entryWords(0x0200, 0, 0, 0, 1, 0x3420)  // an empty area's date is nobody's
        .permanent("MONTH.DAT", 1, 0x3420)
        .endOfSegment();
    EXPECT_EQ(walk(image).problems,
              (Words{"impossible-date 1:1 " + std::to_string(dateWord(29, 2, 1985)), "impossible-date 1:3 13344"}));
}

// The year is 1972 plus the low five bits plus 32 for each age step. 0x0D8D holds month 3, day 12
// and year 13, so 1985; age 1, as in 0x4D8D, makes that 2017. Word 0 means no date, while 0x4000,
// with nothing but an age, is impossible.
TEST(VolumeDirectory, DatesCarryTheirAgeAndTheCalendar)
{
    const struct {
        std::uint16_t word;
        DateState state;
        int year, month, day;
    } cases[] = {
        {0, DateState::None, 0, 0, 0},
        {0x0D8D, DateState::Valid, 1985, 3, 12},
        {0x4D8D, DateState::Valid, 2017, 3, 12},   // age 1
        {0x8D8D, DateState::Valid, 2049, 3, 12},   // age 2
        {0xCD8D, DateState::Valid, 2081, 3, 12},   // age 3
        {0xF3FF, DateState::Valid, 2099, 12, 31},  // the last day a word holds
        {0x0421, DateState::Valid, 1973, 1, 1},
        {dateWord(29, 2, 2000), DateState::Valid, 2000, 2, 29},
        {dateWord(29, 2, 2100 - 32), DateState::Valid, 2068, 2, 29},
        {dateWord(29, 2, 2001), DateState::Impossible, 0, 0, 0},
        {dateWord(31, 4, 1990), DateState::Impossible, 0, 0, 0},
        {dateWord(0, 5, 1990), DateState::Impossible, 0, 0, 0},
        {0x0020, DateState::Impossible, 0, 0, 0},  // month 0
        {0x3420, DateState::Impossible, 0, 0, 0},  // month 13
        {0x4000, DateState::Impossible, 0, 0, 0},  // only the age
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const VolumeDate date = decodeVolumeDate(c.word);
        EXPECT_EQ(date.state, c.state);
        // Year, month and day are compared for valid dates alone; the zeros in the other rows are
        // fillers and no promise about what the decoder leaves there.
        if (c.state == DateState::Valid) {
            EXPECT_EQ(date.date.year, c.year);
            EXPECT_EQ(date.date.month, c.month);
            EXPECT_EQ(date.date.day, c.day);
        }
    }
}

// A broken link is filed under the segment that holds it, with the link as value: "revisited 2:-1
// 1" is segment 2 pointing back to 1. A missing segment is filed under its own number. In each
// case the entries read so far stay and complete is false.
TEST(VolumeDirectory, BrokenChainsEndTheWalkAndKeepWhatWasRead)
{
    const struct {
        const char* what;
        ImageBuilder image;
        Words problems;
        int segmentsRead;
    } cases[] = {
        {"a loop back to segment 1",
         ImageBuilder(16).header(3, 2, 2, 0, 14).permanent("A.DAT", 1, 0).endOfSegment()
             .segment(2).header(3, 1, 0, 0, 15).permanent("B.DAT", 1, 0).endOfSegment(),
         {"revisited 2:-1 1"}, 2},
        {"a segment that names itself",
         ImageBuilder(16).header(3, 1, 1, 0, 14).permanent("A.DAT", 1, 0).endOfSegment(),
         {"revisited 1:-1 1"}, 1},
        {"a next beyond the segments allocated",
         ImageBuilder(16).header(2, 3, 3, 0, 14).permanent("A.DAT", 1, 0).endOfSegment()
             .segment(3).header(2, 0, 0, 0, 15).permanent("B.DAT", 1, 0).endOfSegment(),
         {"next-out-of-range 1:-1 3"}, 1},
        {"a next beyond 31",
         ImageBuilder(16).header(31, 32, 1, 0, 68).permanent("A.DAT", 1, 0).endOfSegment(),
         {"next-out-of-range 1:-1 32"}, 1},
        {"a segment past the end of the image",
         ImageBuilder(8).header(4, 2, 2, 0, 14).permanent("A.DAT", 1, 0).endOfSegment(),
         {"missing 2:-1 2"}, 1},
        {"a segment cut short by the end of the image",
         ImageBuilder(8).header(4, 2, 2, 0, 14).permanent("A.DAT", 1, 0).endOfSegment().resize(9 * 512 + 100),
         {"missing 2:-1 2"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WalkRecord record = walk(c.image);
        EXPECT_EQ(record.problems, c.problems);
        EXPECT_EQ(record.summary.segmentsRead, c.segmentsRead);
        EXPECT_FALSE(record.summary.complete);
        // An ASSERT, because the next line takes the first entry. Only its first 12 characters are
        // compared, as the start block differs between the cases: 14 in most, 68 with 31 segments.
        ASSERT_FALSE(record.entries.empty());
        EXPECT_EQ(record.entries[0].substr(0, 12), "1:0 P A.DAT@");
    }
}

// Odd sizes are refused, and so are those that leave no room for one entry and the end word. 1000
// is the first even size too large: 10 + 14 + 1000 fills all 1024 bytes. 998 ends at 1022, with
// two bytes left for the end word.
TEST(VolumeDirectory, ExtraBytesThatCannotBeStopTheWalkBeforeAnyEntry)
{
    for (int extra : {3, 999, 1000, 65534}) {
        SCOPED_TRACE(extra);
        ImageBuilder image(16);
        image.header(1, 0, 1, static_cast<std::uint16_t>(extra), 14).permanent("A.DAT", 1, 0).endOfSegment();
        const WalkRecord record = walk(image);
        EXPECT_EQ(record.problems, Words{"bad-extra-bytes 1:-1 " + std::to_string(extra)});
        EXPECT_EQ(record.entries, Words{});
        EXPECT_FALSE(record.summary.complete);
    }
    // 998 extra bytes leave room for one entry of 1012 bytes, and the end word behind it.
    ImageBuilder image(16);
    image.entryBytes(1012).header(1, 0, 1, 998, 14).permanent("ONE.DAT", 1, 0).endOfSegment();
    EXPECT_EQ(walk(image).entries, Words{"1:0 P ONE.DAT@14+1"});
}

// The count must lie from 1 to 31, and 0 and 32 are its nearest misses. Segment 2 is well formed
// and linked, so the empty entry list shows that the walk stops at the count, before any entry is
// taken.
TEST(VolumeDirectory, SegmentCountOutsideItsRangeIsNoDirectory)
{
    for (const std::uint16_t segs : {std::uint16_t(0), std::uint16_t(32), std::uint16_t(65535)}) {
        SCOPED_TRACE(segs);
        ImageBuilder image(16);
        image.header(segs, 2, 2, 0, 14).permanent("A.DAT", 1, 0).endOfSegment()
            .segment(2).header(segs, 0, 0, 0, 15).permanent("B.DAT", 1, 0).endOfSegment();
        const WalkRecord record = walk(image);
        EXPECT_EQ(record.problems, Words{"bad-segment-count 1:-1 " + std::to_string(segs)});
        EXPECT_EQ(record.entries, Words{});
        EXPECT_FALSE(record.summary.complete);
    }
}

// Each segment's own first data block is checked against the end of the directory, here 14. The
// problem does not stop the walk: the entries keep the start blocks as stored, and complete stays
// true.
TEST(VolumeDirectory, DataThatStartInsideTheDirectoryAreAProblem)
{
    // Four segments take blocks 6 to 13: data from 13 would overwrite segment 4.
    ImageBuilder image(32);
    image.header(4, 2, 2, 0, 13).permanent("A.DAT", 1, 0).endOfSegment();
    image.segment(2).header(4, 0, 0, 0, 2).permanent("B.DAT", 1, 0).endOfSegment();
    const WalkRecord record = walk(image);
    EXPECT_EQ(record.problems, (Words{"data-over-directory 1:-1 13", "data-over-directory 2:-1 2"}));
    EXPECT_EQ(record.entries, (Words{"1:0 P A.DAT@13+1", "2:0 P B.DAT@2+1"}));
    EXPECT_TRUE(record.summary.complete);
}

TEST(VolumeDirectory, ASegmentThatCannotBeReadIsAProblem)
{
    ImageBuilder image(16);
    image.header(4, 2, 2, 0, 14).permanent("A.DAT", 1, 0).endOfSegment()
        .segment(2).header(4, 0, 0, 0, 15).permanent("B.DAT", 1, 0).endOfSegment();
    // Blocks 8 and 9, segment 2, give a read error; the rest reads as stored.
    struct Failing {
        // Reaches the reader through its context pointer, as the lambda captures nothing. It has
        // to live until recordOf returns.
        const Bytes& bytes;
    } failing{image.bytes()};
    const ImageReader reader = [](void* context, std::uint64_t offset, void* buffer, std::size_t count) {
        const Bytes& bytes = static_cast<Failing*>(context)->bytes;
        // Only the start of a read is tested, which is enough for reads that begin inside segment
        // 2. The memcpy below needs offset and count to stay within the size given to
        // imageOfReader.
        if (offset >= 8 * 512 && offset < 10 * 512)
            return Transfer{0, EIO};
        std::memcpy(buffer, bytes.data() + offset, count);
        return Transfer{count, 0};
    };
    // The full image size is passed, so segment 2 lies inside the image and its failure is
    // reported as unreadable, not as missing.
    const WalkRecord record = recordOf(imageOfReader(reader, &failing, image.bytes().size()));
    EXPECT_EQ(record.problems, Words{"unreadable 2:-1 2"});
    EXPECT_EQ(record.entries, Words{"1:0 P A.DAT@14+1"});
    EXPECT_FALSE(record.summary.complete);
}

// The first segment ends at byte 6 * 512 + 1024 = 4096. Size 3072 has none of it and 4095 lacks
// one byte; the last check, with all eight blocks and no entries, shows that 4096 is enough.
TEST(VolumeDirectory, AnImageWithoutAWholeFirstSegmentIsNotRead)
{
    for (std::size_t size : {std::size_t(0), std::size_t(3072), std::size_t(4095)}) {
        SCOPED_TRACE(size);
        const WalkRecord record = walk(ImageBuilder(8).header(1, 0, 1, 0, 14).resize(size));
        EXPECT_FALSE(record.summary.firstSegmentRead);
        EXPECT_EQ(record.entries, Words{});
    }
    EXPECT_TRUE(walk(ImageBuilder(8).header(1, 0, 1, 0, 14).endOfSegment()).summary.firstSegmentRead);
}

// The largest directory: 31 segments of 72 entries give 2232, which MaxVolumeEntries must hold
// exactly. The image stops at block 68, where the files' data would start, so the walk has to
// manage with the directory blocks alone.
TEST(VolumeDirectory, AllThirtyOneSegmentsOfAFullVolume)
{
    ImageBuilder image(6 + 62);
    for (int segment = 1; segment <= 31; ++segment) {
        // Each segment links to the next and the last one has 0, which ends the chain. With 72
        // files of one block per segment, segment 31 starts at 68 + 72 * 30 = 2228 and its slot 71
        // at 2299.
        image.segment(segment).header(31, static_cast<std::uint16_t>(segment == 31 ? 0 : segment + 1), 31, 0,
                                      static_cast<std::uint16_t>(68 + 72 * (segment - 1)));
        for (int slot = 0; slot < 72; ++slot)
            image.permanent("F" + std::to_string(segment * 100 + slot) + ".DAT", 1, 0);
        image.endOfSegment();
    }
    const WalkRecord record = walk(image);
    EXPECT_EQ(record.entries.size(), std::size_t(MaxVolumeEntries));
    EXPECT_EQ(record.entries.back(), "31:71 P F3171.DAT@2299+1");
    EXPECT_EQ(record.summary.segmentsRead, 31);
    EXPECT_TRUE(record.summary.complete);
}

} // namespace

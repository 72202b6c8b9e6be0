// SPDX-License-Identifier: MIT
// recovery_test.cpp - the scan and the repair of damaged volumes, on a table of damage done in
// code to a volume that the image builder makes: for each, the files that come back by name
// (byte for byte), the blocks that come back as lost files (byte for byte) and what is lost;
// then the repair, after which check finds the volume clean and a scan of it gives the same
// files. Also the deleted files that can be brought back, and those whose blocks a later file
// may have taken.
#include "image_builder.h"
#include "recovery_volumes.h"

#include <rt11vol/rt11vol.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace rt11vol;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Blocks that the image gives a read error for, as a bad sector would.
std::set<std::uint64_t> unreadable;
// The reader that readFailing passes its calls on to, with their context unchanged. Stores sets
// it, so a Stores must be made before readFailing is called.
ImageReader memoryReader = nullptr;

// Gives the bytes before the first unreadable block and then EIO, as a short read does. With
// blocks 8 and 9 unreadable, a read of 2048 bytes at offset 3072 covers blocks 6 to 9 and returns
// 1024 bytes and the error.
Transfer readFailing(void* context, std::uint64_t offset, void* buffer, std::size_t count)
{
    // The first step goes only to the next block boundary, so a read that starts inside a block
    // still looks at each block it touches: from offset 700 the step is 512 - 188 = 324, to 1024.
    for (std::uint64_t at = offset; at < offset + count; at += std::uint64_t(BlockSize) - at % std::uint64_t(BlockSize))
        if (unreadable.count(at / std::uint64_t(BlockSize)) != 0) {
            // When the first block is the bad one there is nothing before it to read, and the
            // count is 0.
            const Transfer before = at > offset ? memoryReader(context, offset, buffer, std::size_t(at - offset)) : Transfer{0, 0};
            return Transfer{before.bytes, EIO};
        }
    return memoryReader(context, offset, buffer, count);
}

// Holds one image and its journal in memory across several opens, so what one volume commits is
// there for the next one opened from the same object.
struct Stores {
    explicit Stores(const Bytes& bytes)
    {
        memory.bytes = bytes;
        stores = memoryStores(memory, journal);
        // The reader has to be saved before it is replaced, or readFailing would call itself
        // without end.
        memoryReader = stores.file.reader;
        stores.file.reader = readFailing;
    }
    // A failed open is recorded as a test failure but does not stop the test; the caller gets
    // whatever Volume::open left in the pointer, so it has to check for null before using it.
    std::unique_ptr<Volume> open(Access access)
    {
        std::unique_ptr<Volume> volume;
        const Status status = Volume::open(stores, OpenRequest{AnyMedium, access, false}, volume);
        EXPECT_TRUE(status.ok()) << describeStatus(status);
        return volume;
    }
    MemoryImage memory;
    MemoryJournal journal;
    VolumeStores stores;
};

// Writes runs of start and count as first and last block: {14, 3} and {17, 8} become "14-16
// 17-24", and a run of one block is its number alone. Runs that touch are not joined, so the text
// shows where one lost file ends and the next begins.
std::string ranges(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs)
{
    std::string text;
    for (const auto& run : runs)
        text += (text.empty() ? "" : " ") + std::to_string(run.first) +
                (run.second > 1 ? "-" + std::to_string(run.first + run.second - 1) : "");
    return text.empty() ? "none" : text;
}

// Both cuts at the end of the image share one wording, so an expected outcome does not tell them
// apart. The default also serves EntryDamage::None, which outcomeOf passes for an undamaged entry
// whose name, start or size does not match a built file.
const char* damageName(EntryDamage damage)
{
    switch (damage) {
    case EntryDamage::BadStatus:
        return "bad status";
    case EntryDamage::SizeFromNeighbours:
        return "size from its neighbours";
    case EntryDamage::CutAtNext:
        return "cut at the next segment";
    case EntryDamage::CutAtLastBlock:
        return "cut at the image's end";
    case EntryDamage::CutAtImageEnd:
        return "cut at the image's end";
    default:
        return "damaged";
    }
}

// What a scan gives back of the intact volume's files: how many by name, byte for byte; the
// blocks of the lost files, each byte for byte what the volume held there; the files whose
// names are gone or that did not come out whole; and the blocks of zeros left free.
std::string outcomeOf(const VolumeScan& scan, const Medium& medium, const Bytes& intact,
                      const std::vector<BuiltFile>& files)
{
    // The map points into the caller's vector, which must stay unchanged while the map is in use.
    std::map<std::string, const BuiltFile*> byName;
    for (const BuiltFile& file : files)
        byName[file.name] = &file;
    std::set<std::string> named;
    std::string uncertain;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lost;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> free;
    for (const RecoveredFile& file : scan.files) {
        // A file of which nothing is there is gone.
        if (file.blocks == 0)
            continue;
        Bytes bytes(std::size_t(file.blocks) * BlockSize);
        readBlocks(medium.volume, file.start, file.blocks, bytes.data());
        // The comparison is with the volume before the damage, at the same block numbers, so a
        // file has to lie inside the intact image for these iterators to be valid.
        const Bytes there(intact.begin() + std::ptrdiff_t(file.start) * BlockSize,
                          intact.begin() + std::ptrdiff_t(file.start + file.blocks) * BlockSize);
        EXPECT_EQ(bytes, there) << "the blocks of a file at " << file.start << " are not the volume's";
        // A lost file is told by its blocks alone and leaves the loop here, before file.entry is
        // used as an index.
        if (file.origin == FileOrigin::Lost) {
            lost.emplace_back(file.start, file.blocks);
            continue;
        }
        const ScannedEntry& entry = scan.entries[std::size_t(file.entry)];
        FileName name;
        hostNameOf(entry.words, false, name);
        const auto built = byName.find(name);
        // A name alone is not enough: the file must also start where it was built and have its
        // full length.
        const bool whole = built != byName.end() && built->second->start == file.start && built->second->blocks == file.blocks;
        const bool dated = whole && built->second->date == entry.words.date;
        // Only a file with the right name, place, size and date and an undamaged entry counts as
        // named; one that fails in any of these is listed as uncertain, with its block count and
        // the reason.
        if (dated && entry.damage == EntryDamage::None)
            named.insert(name);
        else
            uncertain += std::string(uncertain.empty() ? "" : ", ") + name + " " + std::to_string(file.blocks) + " (" +
                         (whole && entry.damage == EntryDamage::None ? "its date lost" : damageName(entry.damage)) + ")";
    }
    // Pieces numbered 0 are those that were not made into lost files.
    for (const LostPiece& piece : scan.pieces)
        if (piece.number == 0)
            free.emplace_back(piece.start, piece.blocks);
    std::string gone;
    // A name in the uncertain text is followed by a space and its block count, as in "I.DAT 2 (",
    // so the search includes that space. What is found neither there nor among the named files is
    // gone.
    for (const BuiltFile& file : files)
        if (named.count(file.name) == 0 && uncertain.find(file.name + " ") == std::string::npos)
            gone += (gone.empty() ? "" : " ") + file.name;
    return "named " + std::to_string(named.size()) + "; uncertain " + (uncertain.empty() ? "none" : uncertain) +
           "; lost " + ranges(lost) + "; free " + ranges(free) + "; gone " + (gone.empty() ? "none" : gone);
}

// The files a scan gives back, as bytes in block order: a named file's under its name, the
// lost ones under one name each, in turn, so that two scans compare.
std::vector<std::pair<std::string, Bytes>> filesOf(const VolumeScan& scan, const Medium& medium)
{
    // The bytes are copied out, so the result outlives the medium and can be compared after the
    // image has been rewritten.
    std::vector<std::pair<std::string, Bytes>> out;
    int lost = 0;
    for (const RecoveredFile& file : scan.files) {
        if (file.blocks == 0)
            continue;
        Bytes bytes(std::size_t(file.blocks) * BlockSize);
        readBlocks(medium.volume, file.start, file.blocks, bytes.data());
        // The count goes up for every file and is taken back below for one that has a name, so the
        // lost files are numbered 1, 2, 3 without gaps.
        std::string name = "lost " + std::to_string(++lost);
        if (file.origin != FileOrigin::Lost) {
            --lost;
            FileName host;
            hostNameOf(scan.entries[std::size_t(file.entry)].words, false, host);
            name = host;
        }
        out.emplace_back(name, bytes);
    }
    return out;
}

// A repaired volume's files: the lost ones are files LOST01.DAT on, named by the chain.
std::vector<std::pair<std::string, Bytes>> repairedFilesOf(const VolumeScan& scan, const Medium& medium)
{
    // After a repair the lost blocks have directory entries and come out of filesOf under their
    // file names. Renaming them "lost 1", "lost 2" in list order makes them equal to the names
    // that the scan before the repair gave; none of the built volume's own names begins with these
    // letters.
    std::vector<std::pair<std::string, Bytes>> out = filesOf(scan, medium);
    int lost = 0;
    for (auto& file : out)
        if (file.first.compare(0, 4, "LOST") == 0 || file.first.compare(0, 3, "LOS") == 0)
            file.first = "lost " + std::to_string(++lost);
    return out;
}

// One row of the table: damage changes the image bytes, unreadable lists blocks whose reads fail
// while the bytes stay intact, and outcome is the exact text that outcomeOf must return.
struct DamageCase {
    const char* name;
    void (*damage)(Bytes&);
    std::set<std::uint64_t> unreadable;
    const char* outcome;
};

// The volume has 53 files in 400 blocks. In half_a_segment, block 11 is the second half of segment
// 3: after 5 header words and 35 entries of 7 words, T34.TXT's entry starts at word 250, so its
// first six words survive and its date, the seventh, is zeroed. In size_past_the_end, M.DAT starts
// at block 87 and is cut to 400 - 87 = 313 blocks, which swallows N.TXT.
const DamageCase Cases[] = {
    {"first_segment_zeroed", [](Bytes& b) { zeroSegment(b, 1); }, {},
     "named 49; uncertain none; lost 14-16 17-24; free none; gone A.TXT B.SAV C.DAT D.TXT"},
    {"middle_segment_zeroed", [](Bytes& b) { zeroSegment(b, 2); }, {},
     "named 49; uncertain none; lost 25-26 27-35; free none; gone E.TXT F.SAV G.DAT H.MAC"},
    {"last_segment_zeroed", [](Bytes& b) { zeroSegment(b, 4); }, {},
     "named 51; uncertain none; lost 87-91; free 92-399; gone M.DAT N.TXT"},
    {"middle_segment_unreadable", [](Bytes&) {}, {8, 9},
     "named 49; uncertain none; lost 25-26 27-35; free none; gone E.TXT F.SAV G.DAT H.MAC"},
    {"half_a_segment", [](Bytes& b) { zeroBlocks(b, 11, 1); }, {},
     "named 45; uncertain T34.TXT 1 (its date lost); lost 75 76 77 78 79 80-86; free none; gone T35.TXT T36.TXT T37.TXT "
     "T38.TXT T39.TXT K.SAV L.DAT"},
    {"broken_link", [](Bytes& b) { setHeaderWord(b, 1, 1, 0); }, {},
     "named 53; uncertain none; lost none; free none; gone none"},
    {"link_out_of_range", [](Bytes& b) { setHeaderWord(b, 2, 1, 0177777); }, {},
     "named 53; uncertain none; lost none; free none; gone none"},
    {"link_loop", [](Bytes& b) { setHeaderWord(b, 3, 1, 2); }, {},
     "named 53; uncertain none; lost none; free none; gone none"},
    {"garbled_segments_allocated", [](Bytes& b) { setHeaderWord(b, 1, 0, 0); }, {},
     "named 53; uncertain none; lost none; free none; gone none"},
    {"garbled_first_data_block", [](Bytes& b) { setHeaderWord(b, 3, 4, 012345); }, {},
     "named 53; uncertain none; lost none; free none; gone none"},
    {"bad_status_word", [](Bytes& b) { setEntryWord(b, 2, 1, 0, 0x1000); }, {},
     "named 52; uncertain F.SAV 3 (bad status); lost none; free none; gone none"},
    {"nameless_bad_status", [](Bytes& b) { setEntryWord(b, 2, 2, 0, 0); setEntryWord(b, 2, 2, 1, 0); setEntryWord(b, 2, 2, 2, 0); }, {},
     "named 52; uncertain none; lost 30-34; free none; gone G.DAT"},
    {"size_into_next_file", [](Bytes& b) { setEntryWord(b, 2, 2, 4, 5000); }, {},
     "named 52; uncertain G.DAT 5 (size from its neighbours); lost none; free none; gone none"},
    {"size_past_the_end", [](Bytes& b) { setEntryWord(b, 4, 0, 4, 0177777); }, {},
     "named 51; uncertain M.DAT 313 (cut at the image's end); lost none; free none; gone N.TXT"},
    {"home_block_overwritten", [](Bytes& b) { std::fill(b.begin() + 512, b.begin() + 1024, std::uint8_t(0x5a)); }, {},
     "named 53; uncertain none; lost none; free none; gone none"},
    {"image_cut_short", [](Bytes& b) { b.resize(38 * 512); }, {},
     "named 8; uncertain I.DAT 2 (cut at the image's end); lost none; free none; gone T00.TXT T01.TXT T02.TXT T03.TXT "
     "T04.TXT T05.TXT T06.TXT T07.TXT T08.TXT T09.TXT T10.TXT T11.TXT T12.TXT T13.TXT T14.TXT T15.TXT T16.TXT T17.TXT "
     "T18.TXT T19.TXT T20.TXT T21.TXT T22.TXT T23.TXT T24.TXT T25.TXT T26.TXT T27.TXT T28.TXT T29.TXT T30.TXT T31.TXT "
     "T32.TXT T33.TXT T34.TXT T35.TXT T36.TXT T37.TXT T38.TXT T39.TXT K.SAV L.DAT M.DAT N.TXT"},
};

// The unreadable blocks are shared by the whole program, so they are cleared after each case, even
// one that an ASSERT ended early; otherwise reads would fail in the tests that follow.
class DamageTest : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { unreadable.clear(); }
};

// The plan is made from the scan of the damaged image, written through a second volume opened for
// repair, and judged through a third opened afresh, so the last checks see only what the commit
// left in the stores.
TEST_P(DamageTest, TheScanGivesBackWhatTheVolumeStillHoldsAndTheRepairKeepsIt)
{
    const DamageCase& damage = Cases[GetParam()];
    std::vector<BuiltFile> files;
    const Bytes intact = fourSegmentVolume(&files).bytes();
    // The damage goes into a copy; intact stays as the reference for outcomeOf.
    Bytes image = intact;
    damage.damage(image);
    // Set before the volume is opened, so that opening it meets the read errors too. The blocks
    // stay unreadable through the repair and the scan after it, so the repaired chain has to do
    // without them.
    unreadable = damage.unreadable;
    Stores stores(image);
    auto volume = stores.open(Access::Read);
    ASSERT_NE(volume, nullptr);
    auto scan = std::make_unique<VolumeScan>();
    scanVolume(volume->medium(), *scan);
    EXPECT_EQ(outcomeOf(*scan, volume->medium(), intact, files), damage.outcome);
    // Taken while the first volume is still open, since the files' bytes are read through its
    // medium.
    const auto recovered = filesOf(*scan, volume->medium());
    volume.reset();

    // The repair: check finds nothing, and a scan gives back the same files.
    auto repairing = stores.open(Access::Repair);
    ASSERT_NE(repairing, nullptr);
    RepairPlan plan;
    // With false the lost blocks are entered in the directory as files; with true they become
    // empty areas. The scan is still usable although the volume it was made from is closed.
    ASSERT_TRUE(planRepair(repairing->medium(), *scan, false, plan).ok());
    // Even damage that loses no file, such as the overwritten home block, must give at least one
    // fix.
    EXPECT_FALSE(plan.fixes.empty());
    EXPECT_EQ(plan.problemsLeft, 0);
    // The block count is the byte count divided by BlockSize, so each write has to be made of
    // whole blocks.
    for (const BlockWrite& write : plan.writes)
        ASSERT_TRUE(repairing->overwrite(write.block, std::uint32_t(write.bytes.size() / BlockSize), write.bytes.data()).ok());
    const Status committed = repairing->commit();
    ASSERT_TRUE(committed.ok()) << describeStatus(committed);
    repairing.reset();
    auto repaired = stores.open(Access::Read);
    std::string findings;
    // The callback captures nothing, so the text to append to travels through the context pointer.
    // Notes are left out, and the kind numbers show in a failure message what was found.
    repaired->check([](void* context, const Finding& finding) {
        if (!finding.isNote)
            *static_cast<std::string*>(context) += std::to_string(int(finding.kind)) + " ";
    }, &findings);
    EXPECT_EQ(findings, "");
    auto again = std::make_unique<VolumeScan>();
    scanVolume(repaired->medium(), *again);
    EXPECT_EQ(again->chainEnd, ChainEnd::Whole);
    // The lists are compared in order, names and bytes together, so a file that moved, changed or
    // took another's name fails here.
    EXPECT_EQ(repairedFilesOf(*again, repaired->medium()), recovered);
    // A second repair finds nothing to do.
    RepairPlan second;
    ASSERT_TRUE(planRepair(repaired->medium(), *again, false, second).ok());
    // The message is built only when the expectation fails, and then fixes has a first element to
    // describe.
    EXPECT_TRUE(second.fixes.empty()) << repairProblemWords(second.fixes[0]);
}

// The row's name becomes part of the test's name, so it may hold only letters, digits and
// underscores and must be unique in the table.
std::string caseName(const ::testing::TestParamInfo<int>& info) { return Cases[info.param].name; }

// The range is computed from the size of the table, so a new row is run without a change here.
INSTANTIATE_TEST_SUITE_P(Table, DamageTest, ::testing::Range(0, int(sizeof Cases / sizeof Cases[0])), caseName);

// The counterpart of the damage table: without damage, the plan must hold neither a fix nor a
// write.
TEST(Repair, ASoundVolumeNeedsNoFix)
{
    Stores stores(fourSegmentVolume().bytes());
    auto volume = stores.open(Access::Read);
    auto scan = std::make_unique<VolumeScan>();
    scanVolume(volume->medium(), *scan);
    EXPECT_EQ(scan->chainEnd, ChainEnd::Whole);
    EXPECT_EQ(scan->lostFiles, 0);
    RepairPlan plan;
    ASSERT_TRUE(planRepair(volume->medium(), *scan, false, plan).ok());
    EXPECT_TRUE(plan.fixes.empty());
    EXPECT_TRUE(plan.writes.empty());
}

// Only the plan is looked at; none of its writes is carried out. The four fixes are expected in
// the order in which the chain is put together: segment 1 linked on to 3, the blocks between them
// dealt with, then segments 3 and 4 taken in.
TEST(Repair, FreeingTheLostRunsMakesThemEmptyAreas)
{
    Bytes image = fourSegmentVolume().bytes();
    zeroSegment(image, 2);
    Stores stores(image);
    auto volume = stores.open(Access::Repair);
    auto scan = std::make_unique<VolumeScan>();
    scanVolume(volume->medium(), *scan);
    RepairPlan plan;
    // With true, the 11 blocks of segment 2's four files (2, 3, 5 and 1 blocks) are one empty
    // area, 25 to 35, and not the two lost files that the table expects for the same damage.
    ASSERT_TRUE(planRepair(volume->medium(), *scan, true, plan).ok());
    std::string words;
    for (const RepairFix& fix : plan.fixes)
        words += repairProblemWords(fix) + ". " + repairFixWords(fix) + "?\n";
    EXPECT_EQ(words, "segment 1: its next segment is 2, which is all zeros; should be 3. Relink?\n"
                     "blocks 25 to 35 belong to no entry: their entries were in segment 2, which is all zeros. Make them "
                     "an empty area?\n"
                     "segment 3 is off the chain, but its entries fit blocks 36 to 86, after segment 1's files. Link it in?\n"
                     "segment 4 is off the chain, but its entries fit blocks 87 to 399, after segment 3's files. Link it in?\n");
    EXPECT_EQ(plan.problemsLeft, 0);
}

// Deleted files: B.DAT deleted after A.DAT, older than it, comes back; OLD.DAT was deleted
// and NEW.DAT entered over its first blocks since; X.DAT has the name of a file there now.
TEST(Undelete, ADeletedFileComesBackUnlessALaterFileMayHoldItsBlocks)
{
    const Rad50Name b = rad50Name("B.DAT");
    const Rad50Name old = rad50Name("OLD.DAT");
    const Rad50Name x = rad50Name("X.DAT");
    ImageBuilder builder(80);
    // The entries lie one after another from block 8: A.DAT at 8, B.DAT at 10 to 12, NEW.DAT at
    // 13, OLD.DAT at 15 to 18, X.DAT at 19 and the deleted X.DAT at 20. The dates decide: A.DAT of
    // 1980 is older than B.DAT of 1985 and cannot have been entered over it, while NEW.DAT of 1990
    // is later than OLD.DAT of 1988.
    builder.header(1, 0, 1, 0, 8)
        .permanent("A.DAT", 2, dateWord(1, 2, 1980))
        .entryWords(Empty, b.name0, b.name1, b.type, 3, dateWord(5, 6, 1985))
        .permanent("NEW.DAT", 2, dateWord(1, 1, 1990))
        .entryWords(Empty, old.name0, old.name1, old.type, 4, dateWord(3, 3, 1988))
        .permanent("X.DAT", 1, dateWord(1, 1, 1981))
        .entryWords(Empty, x.name0, x.name1, x.type, 2, dateWord(1, 1, 1979))
        .empty(66)
        .endOfSegment()
        .patternBlocks(8, 14);
    Stores stores(builder.bytes());
    auto volume = stores.open(Access::Change);
    std::vector<DeletedFile> deleted;
    findDeletedFiles(volume->entries(), deleted);
    std::string found;
    for (const DeletedFile& file : deleted) {
        FileName name;
        // The dash stays when no file stands in the way.
        FileName by = "-";
        hostNameOf(*file.entry, false, name);
        if (file.takenBy != nullptr)
            hostNameOf(*file.takenBy, false, by);
        found += std::string(name) + ":" + by + " ";
    }
    EXPECT_EQ(found, "B.DAT:- OLD.DAT:NEW.DAT X.DAT:X.DAT ");
    // The id is taken before the change and is used again after the commit to find the same entry.
    const EntryId restored = volume->idOf(*deleted[0].entry);
    ASSERT_TRUE(volume->restore(restored).ok());
    // A refused restore leaves the volume usable: the one made before it is still committed below.
    EXPECT_EQ(volume->restore(volume->idOf(*deleted[2].entry)).code, StatusCode::Exists);
    EXPECT_EQ(volume->restore(volume->find("A.DAT")).code, StatusCode::NotDeleted);
    ASSERT_TRUE(volume->commit().ok());
    EXPECT_EQ(volume->entry(restored)->kind, EntryKind::Permanent);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(volume->read(volume->find("B.DAT"), false, bytes).ok());
    // A second builder fills only blocks 10 to 12, so equality shows both that B.DAT has its old
    // place and length and that its data was left alone.
    EXPECT_EQ(bytes, ImageBuilder(80).patternBlocks(10, 3).blocks(10, 3));
    EXPECT_EQ(volume->check(nullptr, nullptr), 0);
    // A finished commit leaves no journal behind.
    EXPECT_FALSE(stores.journal.exists);
}

} // namespace

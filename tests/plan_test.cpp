// SPDX-License-Identifier: MIT
// plan_test.cpp - the planner's rules, straight on the directory model: best fit at the start
// of the smallest free area, tentative files used as free space, an exact fit that still takes
// a free slot, where RT-11 puts a file of 0 blocks, a merge that keeps the earlier entry, a
// deleted file of 0 blocks that goes, the split at 70 entries that keeps 37, the full
// directory, and squeeze strictly in directory order around BAD files, with the words it
// writes as RT-11 V5.5 writes them.
#include "image_builder.h"
#include "detail/layout.h"
#include "detail/volume_directory.h"

#include "detail/transaction.h"

#include <rt11vol/rt11vol.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace rt11vol;

namespace {

// The model of the image's directory, read whole.
std::unique_ptr<DirectoryPlan> planOfImage(const ImageBuilder& image)
{
    auto directory = std::make_unique<VolumeDirectory>();
    const std::vector<std::uint8_t>& bytes = image.bytes();
    readVolumeDirectory(imageOfBytes(bytes.data(), bytes.size()), *directory);
    auto plan = std::make_unique<DirectoryPlan>();
    EXPECT_TRUE(planOf(*directory, bytes.size() / 512, *plan));
    return plan;
}

// Each segment's entries, "NAME:blocks" for a file, "-:blocks" for an empty area (with its
// name when it is not EMPTY.FIL), "~:blocks" for a tentative one (with its name, if any);
// segments apart by " | ".
std::string layoutOf(const DirectoryPlan& plan)
{
    std::string text;
    for (int k = 0; k < plan.segmentCount; ++k) {
        if (k > 0)
            text += " | ";
        for (int slot = 0; slot < plan.segments[k].count; ++slot) {
            const PlannedEntry& entry = plan.segments[k].entries[slot];
            FileName name;
            hostNameOf(entry, false, name);
            if (slot > 0)
                text += ' ';
            switch (kindOf(entry.status)) {
            case EntryKind::Empty:
                text += entry.name[0] == EmptyName0 && entry.name[1] == EmptyName1 ? "-" : std::string("-") + name;
                break;
            case EntryKind::Tentative:
                text += std::string("~") + name;
                break;
            default:
                text += name;
            }
            text += ":" + std::to_string(entry.length);
        }
    }
    return text;
}

// How many entries each segment holds, "37 33".
std::string countsOf(const DirectoryPlan& plan)
{
    std::string text;
    for (int k = 0; k < plan.segmentCount; ++k)
        text += (k > 0 ? " " : "") + std::to_string(plan.segments[k].count);
    return text;
}

PlannedEntry fileOf(const std::string& name, std::uint16_t blocks)
{
    const Rad50Name words = rad50Name(name);
    return newEntry(DirectoryEntry{Permanent, {words.name0, words.name1}, words.type, blocks, 0, 0});
}

// A volume of one segment, of segments allocated, whose entries are the areas given in the
// layout's own words: "A.DAT:2 -:5 ~F2.DAT:3 -OLD:1" is a file, an empty area, a tentative
// entry and an empty area with a name.
ImageBuilder volumeOf(const std::string& areas, std::uint16_t segments)
{
    std::vector<std::pair<std::string, std::uint16_t>> entries;
    std::istringstream text(areas);
    const auto begin = static_cast<std::uint16_t>(6 + 2 * segments);
    std::size_t blocks = begin;
    for (std::string word; text >> word;) {
        const std::size_t colon = word.rfind(':');
        const auto length = static_cast<std::uint16_t>(std::stoi(word.substr(colon + 1)));
        entries.emplace_back(word.substr(0, colon), length);
        blocks += length;
    }
    ImageBuilder image(blocks);
    image.header(segments, 0, 1, 0, begin);
    for (const auto& entry : entries) {
        const char kind = entry.first.empty() ? ' ' : entry.first[0];
        const std::string name = kind == '-' || kind == '~' ? entry.first.substr(1) : entry.first;
        const Rad50Name words = name.empty() ? Rad50Name{EmptyName0, EmptyName1, EmptyType} : rad50Name(name);
        const std::uint16_t status = kind == '-' ? Empty : kind == '~' ? Tentative : Permanent;
        image.entryWords(status, words.name0, words.name1, words.type, entry.second, 0);
    }
    image.endOfSegment();
    return image;
}

// A segment at its most entries, 70: 68 files of a block with a hole of a block in their middle
// (a file deleted), and the empty rest.
std::string fullSegmentWithAHole()
{
    std::string areas;
    for (int i = 0; i < 68; ++i)
        areas += "F" + std::to_string(i) + ":1 " + (i == 33 ? "-:1 " : "");
    return areas + "-:100";
}

struct PlanCase {
    const char* name;
    std::string areas;
    std::function<void(DirectoryPlan&)> change;
    const char* layout;           // null: only the counts are compared
    std::uint16_t segments = 1;   // allocated
    const char* counts = nullptr; // entries to a segment, when given
};

void enter(DirectoryPlan& plan, const char* name, std::uint16_t blocks)
{
    EntryPlace place{};
    ASSERT_EQ(planEnter(plan, fileOf(name, blocks), place), PlanResult::Done);
}

EntryPlace placeOf(const DirectoryPlan& plan, const char* name)
{
    const Rad50Name words = rad50Name(name);
    EntryPlace place{-1, -1};
    EXPECT_TRUE(findReadFile(plan, {words.name0, words.name1}, words.type, place)) << name;
    return place;
}

void removeFiles(DirectoryPlan& plan, const std::vector<const char*>& names)
{
    std::vector<EntryPlace> places;
    for (const char* name : names)
        places.push_back(placeOf(plan, name));
    planRemoveAll(plan, places);
}

void squeeze(DirectoryPlan& plan)
{
    std::vector<BlockMove> moves;
    planSqueeze(plan, moves);
}

const PlanCase PlanCases[] = {
    {"best_fit_at_the_start_of_the_smallest_hole", "-:10 F1:1 -:5 F2:1 -:7",
     [](DirectoryPlan& plan) { enter(plan, "NEW", 4); }, "-:10 F1:1 NEW:4 -:1 F2:1 -:7"},
    {"an_exact_fit_leaves_no_empty_entry", "-:10 F1:1 -:5 F2:1 -:7",
     [](DirectoryPlan& plan) { enter(plan, "NEW", 5); }, "-:10 F1:1 NEW:5 F2:1 -:7"},
    {"of_equal_holes_the_first", "-:6 F1:1 -:6", [](DirectoryPlan& plan) { enter(plan, "NEW", 2); },
     "NEW:2 -:4 F1:1 -:6"},
    {"a_delete_merges_with_both_neighbours", "F1:2 -:3 F2:4 -:5", [](DirectoryPlan& plan) { removeFiles(plan, {"F2"}); },
     "F1:2 -:12"},
    {"a_delete_between_files_stays_alone", "F1:2 F2:3 F3:4", [](DirectoryPlan& plan) { removeFiles(plan, {"F2"}); },
     "F1:2 -F2:3 F3:4"},
    {"a_file_of_0_blocks_with_100_and_60", "-:100 F1:1 -:60", [](DirectoryPlan& plan) { enter(plan, "NEW", 0); },
     "-:100 F1:1 NEW:0 -:60"},
    {"a_file_of_0_blocks_with_100_and_40", "-:100 F1:1 -:40", [](DirectoryPlan& plan) { enter(plan, "NEW", 0); },
     "NEW:0 -:100 F1:1 -:40"},
    {"a_file_of_0_blocks_with_30_60_and_76", "-:30 F1:1 -:60 F2:1 -:76",
     [](DirectoryPlan& plan) { enter(plan, "NEW", 0); }, "-:30 F1:1 NEW:0 -:60 F2:1 -:76"},
    {"a_file_of_0_blocks_with_30_20_and_116", "-:30 F1:1 -:20 F2:1 -:116",
     [](DirectoryPlan& plan) { enter(plan, "NEW", 0); }, "-:30 F1:1 -:20 F2:1 NEW:0 -:116"},
    {"a_file_of_0_blocks_with_5_3_and_158", "-:5 F1:1 -:3 F2:1 -:158",
     [](DirectoryPlan& plan) { enter(plan, "NEW", 0); }, "-:5 F1:1 -:3 F2:1 NEW:0 -:158"},
    {"a_file_of_0_blocks_with_100_100_and_2", "-:100 F1:1 -:100 F2:1 -:2",
     [](DirectoryPlan& plan) { enter(plan, "NEW", 0); }, "NEW:0 -:100 F1:1 -:100 F2:1 -:2"},
    {"a_file_of_0_blocks_with_100_50_50_and_2", "-:100 F1:1 -:50 F2:1 -:50 F3:1 -:2",
     [](DirectoryPlan& plan) { enter(plan, "NEW", 0); }, "-:100 F1:1 NEW:0 -:50 F2:1 -:50 F3:1 -:2"},
    {"a_file_of_0_blocks_with_100_51_51_and_2", "-:100 F1:1 -:51 F2:1 -:51 F3:1 -:2",
     [](DirectoryPlan& plan) { enter(plan, "NEW", 0); }, "-:100 F1:1 NEW:0 -:51 F2:1 -:51 F3:1 -:2"},
    {"a_file_of_0_blocks_with_60_120_and_2", "-:60 F1:1 -:120 F2:1 -:2",
     [](DirectoryPlan& plan) { enter(plan, "NEW", 0); }, "NEW:0 -:60 F1:1 -:120 F2:1 -:2"},

    // A tentative entry that a write left is free space: RT-11 V5.5's COPY of a 2-block file
    // onto F1.DAT, a tentative F2.DAT of 3 blocks and F3.DAT put it at the tentative entry's
    // start, the rest an empty entry that keeps the name F2.DAT.
    {"a_tentative_area_takes_a_file_and_its_rest_keeps_the_name", "F1.DAT:2 ~F2.DAT:3 F3.DAT:4 -:4753",
     [](DirectoryPlan& plan) { enter(plan, "NEW.DAT", 2); }, "F1.DAT:2 NEW.DAT:2 -F2.DAT:1 F3.DAT:4 -:4753"},
    {"a_tentative_area_used_up_exactly", "F1:1 ~F2:3 F3:1 -:10", [](DirectoryPlan& plan) { enter(plan, "NEW", 3); },
     "F1:1 NEW:3 F3:1 -:10"},
    {"a_tentative_area_is_the_smallest_that_holds_it", "-:6 F1:1 ~:4 F2:1 -:20",
     [](DirectoryPlan& plan) { enter(plan, "NEW", 3); }, "-:6 F1:1 NEW:3 -:1 F2:1 -:20"},
    // Nothing measured says that a delete merges into a tentative entry: it stays as written.
    {"a_delete_beside_a_tentative_area_leaves_it_as_it_is", "F1:1 ~F2:3 F3:2 -:4",
     [](DirectoryPlan& plan) { removeFiles(plan, {"F1", "F3"}); }, "-F1:1 ~F2:3 -F3:6"},
    {"squeeze_merges_a_tentative_area_with_the_free_blocks", "F1:1 ~F2:3 F3:2 -:4",
     [](DirectoryPlan& plan) { squeeze(plan); }, "F1:1 F3:2 -:7"},

    // RT-11 removes the entry of a deleted file of 0 blocks, but for a segment's first.
    {"a_deleted_file_of_0_blocks_goes", "A.DAT:1 B.DAT:0 C.DAT:1 -:20",
     [](DirectoryPlan& plan) { removeFiles(plan, {"B.DAT"}); }, "A.DAT:1 C.DAT:1 -:20"},
    {"two_neighbouring_deleted_files_of_0_blocks_go", "A:1 B:0 C:0 D:1 -:20",
     [](DirectoryPlan& plan) { removeFiles(plan, {"B", "C"}); }, "A:1 D:1 -:20"},
    {"a_deleted_file_of_0_blocks_first_in_its_segment_stays_empty", "B:0 C:1 -:20",
     [](DirectoryPlan& plan) { removeFiles(plan, {"B"}); }, "-B:0 C:1 -:20"},
    {"a_deleted_file_of_0_blocks_takes_the_empty_area_after_it", "A:1 B:0 -:20",
     [](DirectoryPlan& plan) { removeFiles(plan, {"B"}); }, "A:1 -B:20"},

    // A new file takes a new entry even where it uses an area up: on a segment of 70 entries,
    // RT-11 said the directory was full with one segment allocated, and split it with two.
    {"an_exact_fit_in_a_full_segment_with_no_segment_left_is_refused", fullSegmentWithAHole(),
     [](DirectoryPlan& plan) {
         EntryPlace place{};
         EXPECT_EQ(planEnter(plan, fileOf("NEW", 1), place), PlanResult::DirectoryFull);
     },
     nullptr, 1, "70"},
    {"an_exact_fit_in_a_full_segment_splits_it", fullSegmentWithAHole(),
     [](DirectoryPlan& plan) { enter(plan, "NEW", 1); }, nullptr, 2, "37 33"},

    // SQUEEZE renames every BAD file FILE.BAD and moves files strictly in directory order: a
    // file that does not fit into the hole before a BAD file leaves the hole empty.
    {"squeeze_renames_every_bad_file", "A:2 B.BAD:1 -:3 C:1 X.BAD:1 -:5", [](DirectoryPlan& plan) { squeeze(plan); },
     "A:2 FILE.BAD:1 C:1 -:3 FILE.BAD:1 -:5"},
    {"squeeze_leaves_the_hole_before_a_bad_file_when_the_next_file_does_not_fit", "-A:2 B.BAD:1 C:5 D:1 -:10",
     [](DirectoryPlan& plan) { squeeze(plan); }, "-:2 FILE.BAD:1 C:5 D:1 -:10"},
    {"squeeze_dates_the_hole_before_a_bad_file_and_undates_and_unprotects_it", "-A:2 B.BAD:1 C:5 D:1 -:10",
     [](DirectoryPlan& plan) {
         entryAt(plan, placeOf(plan, "B.BAD")).status |= ProtectedBit;
         entryAt(plan, placeOf(plan, "B.BAD")).date = dateWord(1, 2, 1983);
         squeeze(plan);
         const PlannedSegment& segment = plan.segments[0];
         EXPECT_EQ(segment.entries[0].date, SqueezedAreaDate);
         EXPECT_EQ(segment.entries[1].status, Permanent);
         EXPECT_EQ(segment.entries[1].date, 0);
     },
     "-:2 FILE.BAD:1 C:5 D:1 -:10"},
    {"squeeze_fills_the_hole_before_a_bad_file_in_order", "A:3 -:10 BLOCKS.BAD:2 B:2 -:5 C:4 D:1 -:3 E:3 BIG:20 -:33",
     [](DirectoryPlan& plan) { squeeze(plan); }, "A:3 B:2 C:4 D:1 E:3 FILE.BAD:2 BIG:20 -:51"},
    {"squeeze_puts_a_file_that_does_not_fit_and_all_after_it_past_the_bad_file", "A:1 -:3 B:1 X.BAD:1 C:4 D:1 -:5",
     [](DirectoryPlan& plan) { squeeze(plan); }, "A:1 B:1 -:3 FILE.BAD:1 C:4 D:1 -:5"},

    // RENAME onto a file's name frees that file's entry as a delete does.
    {"a_rename_that_replaces_frees_the_old_file", "A:2 B:3 C:1 -:5",
     [](DirectoryPlan& plan) {
         const EntryPlace old = placeOf(plan, "C");
         PlannedEntry& renamed = entryAt(plan, placeOf(plan, "A"));
         renamed.name[0] = rad50("C");
         planRemove(plan, old);
     },
     "C:2 B:3 -C:6"},
};

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, LaysTheDirectoryOutAsRt11Does)
{
    const PlanCase& plan = GetParam();
    auto model = planOfImage(volumeOf(plan.areas, plan.segments));
    plan.change(*model);
    if (plan.layout != nullptr) {
        EXPECT_EQ(layoutOf(*model), plan.layout);
    }
    if (plan.counts != nullptr) {
        EXPECT_EQ(countsOf(*model), plan.counts);
    }
    EXPECT_EQ(planProblem(*model), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanTest, ::testing::ValuesIn(PlanCases),
                         [](const ::testing::TestParamInfo<PlanCase>& param) { return std::string(param.param.name); });

// 69 files of a block and the empty rest: a segment of 70 entries, as many as it takes.
ImageBuilder fullSegment(std::uint16_t segmentsAllocated)
{
    ImageBuilder image(200);
    const auto begin = static_cast<std::uint16_t>(6 + 2 * segmentsAllocated);
    image.header(segmentsAllocated, 0, 1, 0, begin);
    for (int i = 0; i < 69; ++i)
        image.permanent("F" + std::to_string(i), 1, 0);
    image.empty(static_cast<std::uint16_t>(200 - begin - 69)).endOfSegment();
    return image;
}

TEST(Plan, ASegmentOf70EntriesSplitsAndKeeps37)
{
    auto plan = planOfImage(fullSegment(2));
    EntryPlace place{};
    ASSERT_EQ(planEnter(*plan, fileOf("NEW", 2), place), PlanResult::Done);
    ASSERT_EQ(plan->segmentCount, 2);
    EXPECT_EQ(plan->segments[0].count, 37);
    EXPECT_EQ(plan->segments[1].number, 2);
    EXPECT_EQ(plan->segments[1].count, 34);
    EXPECT_EQ(plan->highestInUse, 2);
    // The new segment's data start where the first one's end.
    EXPECT_EQ(plan->segments[1].header.begin, 10 + 37);
    EXPECT_EQ(place.chainIndex, 1);
    EXPECT_EQ(startOf(*plan, place), 10u + 69);
    EXPECT_EQ(planProblem(*plan), nullptr);
}

TEST(Plan, ADirectoryWithEverySegmentInUseIsFull)
{
    auto plan = planOfImage(fullSegment(1));
    EntryPlace place{};
    EXPECT_EQ(planEnter(*plan, fileOf("NEW", 2), place), PlanResult::DirectoryFull);
    // An exact fit takes a new entry too, before the area is used up.
    EXPECT_EQ(planEnter(*plan, fileOf("NEW", 200 - 8 - 69), place), PlanResult::DirectoryFull);
    EXPECT_EQ(planEnter(*plan, fileOf("MORE", 200), place), PlanResult::NoRoom);
}

TEST(Plan, SqueezeMovesAroundBadFilesRenamesThemAndDatesTheAreasItLeaves)
{
    ImageBuilder image(60);
    image.header(1, 0, 1, 0, 8).permanent("A", 2, 0).empty(3).permanent("B", 1, 0)
        .permanent("BLOCKS.BAD", 1, dateWord(2, 3, 1984), ProtectedFile).empty(4).permanent("C", 4, 0).tentative(2)
        .permanent("D", 1, 0).empty(34).endOfSegment();
    auto plan = planOfImage(image);
    std::vector<BlockMove> moves;
    planSqueeze(*plan, moves);
    // C does not fit into the hole before the BAD file, so D, which would, goes after it too.
    EXPECT_EQ(layoutOf(*plan), "A:2 B:1 -:3 FILE.BAD:1 C:4 D:1 -:40");
    std::string moved;
    for (const BlockMove& move : moves)
        moved += std::to_string(move.from) + ">" + std::to_string(move.to) + " ";
    EXPECT_EQ(moved, "13>10 19>15 25>19 ");
    const PlannedSegment& segment = plan->segments[0];
    EXPECT_EQ(segment.entries[2].date, SqueezedAreaDate) << "the hole before a BAD file, 1999-12-31";
    EXPECT_EQ(segment.entries[3].status, Permanent) << "FILE.BAD, unprotected";
    EXPECT_EQ(segment.entries[3].date, 0) << "FILE.BAD, undated";
    EXPECT_EQ(segment.entries[segment.count - 1].date, SqueezedAreaDate) << "the area at the end, 1999-12-31";
    EXPECT_EQ(SqueezedAreaDate, dateWord(31, 12, 1999));
    EXPECT_EQ(planProblem(*plan), nullptr);
}

TEST(Plan, SqueezeWritesTheHighestSegmentInUseInSegment1Alone)
{
    // 40 files and a hole in each of two segments; squeezed, 81 entries take two segments.
    ImageBuilder image(8 + 10 + 82 + 10);
    image.header(4, 2, 2, 0, 14);
    for (int i = 0; i < 40; ++i)
        image.permanent("A" + std::to_string(i), 1, 0);
    image.empty(1).endOfSegment();
    image.segment(2).header(4, 0, 9, 0, 14 + 41);
    for (int i = 0; i < 40; ++i)
        image.permanent("B" + std::to_string(i), 1, 0);
    image.empty(static_cast<std::uint16_t>(110 - 14 - 41 - 40)).endOfSegment();
    const std::vector<std::uint8_t> bytes = image.bytes();
    auto plan = planOfImage(image);
    std::vector<BlockMove> moves;
    planSqueeze(*plan, moves);
    ASSERT_EQ(plan->segmentCount, 2);
    EXPECT_EQ(plan->segments[0].count, 72);
    EXPECT_EQ(plan->highestInUse, 2);

    static SegmentBytesRead read;
    for (int n = 1; n <= 2; ++n)
        std::memcpy(read[n - 1], bytes.data() + (6 + 2 * (n - 1)) * 512, 1024);
    std::uint8_t segment[1024];
    std::memcpy(segment, read[0], sizeof segment);
    encodeSegment(*plan, 0, read, segment);
    EXPECT_EQ(wordAt(segment + HighestInUseAt), 2);
    EXPECT_EQ(wordAt(segment + NextSegmentAt), 2);
    std::memcpy(segment, read[1], sizeof segment);
    encodeSegment(*plan, 1, read, segment);
    EXPECT_EQ(wordAt(segment + HighestInUseAt), 9) << "segment 2 keeps the word it had";
    EXPECT_EQ(wordAt(segment + NextSegmentAt), 0);
    EXPECT_EQ(wordAt(segment + FirstDataBlockAt), 14 + 72);
}

} // namespace

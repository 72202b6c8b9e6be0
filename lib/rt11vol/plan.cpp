// SPDX-License-Identifier: MIT
// plan.cpp - a change planned on a model of the directory, as RT-11 V5.5 makes it: a file goes
// into the smallest free area that holds it, a full segment splits, a deleted file's area
// merges with its empty neighbours, squeeze packs everything down; then the plan is checked
// and encoded.
#include "detail/layout.h"

#include "detail/plan.h"
#include "detail/volume_directory.h"

#include <algorithm>
#include <cstring>

namespace rt11vol {

namespace {

bool isEmpty(const PlannedEntry& entry) { return kindOf(entry.status) == EntryKind::Empty; }
bool isPermanent(const PlannedEntry& entry) { return kindOf(entry.status) == EntryKind::Permanent; }
bool isTentative(const PlannedEntry& entry) { return kindOf(entry.status) == EntryKind::Tentative; }
// A tentative entry that no program of ours is writing (the writer's lock sees to that) is left
// by a write that never finished: free space, as RT-11 counts and uses it.
bool isFree(const PlannedEntry& entry) { return isEmpty(entry) || isTentative(entry); }
bool isBadFile(const PlannedEntry& entry) { return isPermanent(entry) && entry.type == BadType; }

// The name that squeeze gives every BAD file.
constexpr Rad50Word BadFileName0 = 9972;  // FIL
constexpr Rad50Word BadFileName1 = 8000;  // E

int entryBytesOf(const DirectoryPlan& plan) { return EntryBytes + plan.extraBytes; }
int fitOf(const DirectoryPlan& plan) { return entriesThatFit(entryBytesOf(plan)); }

// A segment splits before it is quite full: two slots stay free. Of a split, about half stays.
int mostEntries(const DirectoryPlan& plan) { return fitOf(plan) - 2; }
int entriesKept(const DirectoryPlan& plan) { return (fitOf(plan) + 2) / 2; }

std::uint32_t segmentEnd(const PlannedSegment& segment)
{
    std::uint32_t end = segment.header.begin;
    for (int slot = 0; slot < segment.count; ++slot)
        end += segment.entries[slot].length;
    return end;
}

void recountEmpties(PlannedSegment& segment)
{
    segment.emptyCount = 0;
    for (int slot = 0; slot < segment.count; ++slot)
        segment.emptyCount += isFree(segment.entries[slot]) ? 1 : 0;
}

void insertEntry(PlannedSegment& segment, int slot, const PlannedEntry& entry)
{
    std::memmove(&segment.entries[slot + 1], &segment.entries[slot],
                 sizeof(PlannedEntry) * std::size_t(segment.count - slot));
    segment.entries[slot] = entry;
    ++segment.count;
}

void eraseEntry(PlannedSegment& segment, int slot)
{
    std::memmove(&segment.entries[slot], &segment.entries[slot + 1],
                 sizeof(PlannedEntry) * std::size_t(segment.count - slot - 1));
    --segment.count;
}

// Splits the segment: the first entries stay, the rest move, from the next file on, into a
// new segment linked right after it. False when every segment allocated is in use.
bool splitSegment(DirectoryPlan& plan, int index)
{
    if (!segmentCanSplit(plan))
        return false;
    PlannedSegment& old = plan.segments[index];
    int from = entriesKept(plan);
    while (from < old.count && !isPermanent(old.entries[from]))
        ++from;
    if (from >= old.count)
        from = entriesKept(plan);
    std::memmove(&plan.segments[index + 2], &plan.segments[index + 1],
                 sizeof(PlannedSegment) * std::size_t(plan.segmentCount - index - 1));
    ++plan.segmentCount;
    PlannedSegment& moved = plan.segments[index + 1];
    moved.number = ++plan.highestInUse;
    moved.header = old.header;
    moved.keepsHighWord = false;
    moved.header.begin = static_cast<std::uint16_t>(startOf(plan, EntryPlace{index, from}));
    moved.count = old.count - from;
    std::memcpy(moved.entries, &old.entries[from], sizeof(PlannedEntry) * std::size_t(moved.count));
    old.count = from;
    recountEmpties(old);
    recountEmpties(moved);
    return true;
}

} // namespace

bool planOf(const VolumeDirectory& directory, std::uint64_t volumeBlocks, DirectoryPlan& plan)
{
    const VolumeSummary& summary = directory.summary;
    if (!summary.firstSegmentRead || !summary.complete || directory.segmentCount == 0)
        return false;
    plan.segmentsAllocated = summary.segmentsAllocated;
    plan.extraBytes = summary.extraBytes;
    plan.highestInUse = summary.highestInUse;
    plan.volumeBlocks = volumeBlocks;
    plan.segmentCount = directory.segmentCount;
    for (int k = 0; k < directory.segmentCount; ++k) {
        const VolumeSegment& read = directory.segments[k];
        PlannedSegment& segment = plan.segments[k];
        segment.number = read.number;
        segment.header = read.header;
        segment.keepsHighWord = false;
        segment.count = 0;
        for (const VolumeEntry& entry : entriesOf(directory, read)) {
            if (segment.count == EntrySlots)
                return false;
            segment.entries[segment.count++] = PlannedEntry{entry, false, entry.segment, entry.slot};
        }
        recountEmpties(segment);
    }
    return true;
}

std::uint32_t startOf(const DirectoryPlan& plan, EntryPlace place)
{
    const PlannedSegment& segment = plan.segments[place.chainIndex];
    std::uint32_t start = segment.header.begin;
    for (int slot = 0; slot < place.slot; ++slot)
        start += segment.entries[slot].length;
    return start;
}

bool findReadFile(const DirectoryPlan& plan, const Rad50Word (&name)[2], Rad50Word type, EntryPlace& place)
{
    for (int k = 0; k < plan.segmentCount; ++k)
        for (int slot = 0; slot < plan.segments[k].count; ++slot) {
            const PlannedEntry& entry = plan.segments[k].entries[slot];
            if (isPermanent(entry) && entry.fromSegment >= 0 && entry.name[0] == name[0] &&
                entry.name[1] == name[1] && entry.type == type) {
                place = EntryPlace{k, slot};
                return true;
            }
        }
    return false;
}

bool findReadEntry(const DirectoryPlan& plan, int segment, int slot, EntryPlace& place)
{
    for (int k = 0; k < plan.segmentCount; ++k)
        for (int at = 0; at < plan.segments[k].count; ++at) {
            const PlannedEntry& entry = plan.segments[k].entries[at];
            if (entry.fromSegment == segment && entry.fromSlot == slot && isPermanent(entry)) {
                place = EntryPlace{k, at};
                return true;
            }
        }
    return false;
}

void placesOfReadEntries(const DirectoryPlan& plan, const VolumeDirectory& directory, std::vector<EntryPlace>& places)
{
    places.assign(std::size_t(directory.entryCount), EntryPlace{-1, -1});
    int firstOf[MaxSegments + 1];
    for (int& first : firstOf)
        first = -1;
    for (int k = 0; k < directory.segmentCount; ++k)
        firstOf[directory.segments[k].number] = directory.segments[k].firstEntry;
    for (int k = 0; k < plan.segmentCount; ++k)
        for (int slot = 0; slot < plan.segments[k].count; ++slot) {
            const PlannedEntry& entry = plan.segments[k].entries[slot];
            if (entry.fromSegment < 1 || entry.fromSegment > MaxSegments || firstOf[entry.fromSegment] < 0)
                continue;
            const std::size_t index = std::size_t(firstOf[entry.fromSegment] + entry.fromSlot);
            if (index < places.size())
                places[index] = EntryPlace{k, slot};
        }
}

std::uint32_t largestEmpty(const DirectoryPlan& plan)
{
    std::uint32_t largest = 0;
    for (int k = 0; k < plan.segmentCount; ++k)
        for (int slot = 0; slot < plan.segments[k].count; ++slot) {
            const PlannedEntry& entry = plan.segments[k].entries[slot];
            if (isFree(entry) && entry.length > largest)
                largest = entry.length;
        }
    return largest;
}

std::uint32_t emptyBlocks(const DirectoryPlan& plan)
{
    std::uint32_t blocks = 0;
    for (int k = 0; k < plan.segmentCount; ++k)
        for (int slot = 0; slot < plan.segments[k].count; ++slot)
            if (isFree(plan.segments[k].entries[slot]))
                blocks += plan.segments[k].entries[slot].length;
    return blocks;
}

std::uint32_t roomForEntries(const DirectoryPlan& plan)
{
    const int most = mostEntries(plan);
    std::uint32_t room = std::uint32_t(plan.segmentsAllocated - plan.segmentCount) * std::uint32_t(most > 0 ? most : 0);
    for (int k = 0; k < plan.segmentCount; ++k)
        if (plan.segments[k].count < most)
            room += std::uint32_t(most - plan.segments[k].count);
    return room;
}

namespace {

// The free area that a file goes into, or chainIndex -1 when none holds it.
EntryPlace areaFor(const DirectoryPlan& plan, std::uint16_t blocks)
{
    // A file of 0 blocks is one of unknown size to RT-11: of the largest and the second-largest
    // area, found in one pass, the second when it holds half the largest, else the largest.
    EntryPlace largest{-1, -1};
    EntryPlace second{-1, -1};
    // Otherwise the smallest area that holds the file; of equal ones, the first.
    EntryPlace best{-1, -1};
    for (int k = 0; k < plan.segmentCount; ++k)
        for (int slot = 0; slot < plan.segments[k].count && plan.segments[k].emptyCount > 0; ++slot) {
            const PlannedEntry& entry = plan.segments[k].entries[slot];
            if (!isFree(entry))
                continue;
            const EntryPlace here{k, slot};
            if (blocks == 0) {
                if (largest.chainIndex < 0 || entry.length >= entryAt(plan, largest).length) {
                    second = largest;
                    largest = here;
                } else if (second.chainIndex < 0 || entry.length > entryAt(plan, second).length) {
                    second = here;
                }
                continue;
            }
            if (entry.length >= blocks && (best.chainIndex < 0 || entry.length < entryAt(plan, best).length))
                best = here;
        }
    if (blocks != 0)
        return best;
    if (second.chainIndex >= 0 && entryAt(plan, second).length >= entryAt(plan, largest).length / 2)
        return second;
    return largest;
}

// Whether the file can go into the area: the segment needs room for one more entry, or must
// split first, which needs a segment allocated that is not in use.
PlanResult entryFits(const DirectoryPlan& plan, EntryPlace area)
{
    if (area.chainIndex < 0)
        return PlanResult::NoRoom;
    if (plan.segments[area.chainIndex].count + 1 > mostEntries(plan) && !segmentCanSplit(plan))
        return PlanResult::DirectoryFull;
    return PlanResult::Done;
}

} // namespace

bool segmentCanSplit(const DirectoryPlan& plan)
{
    return plan.highestInUse < plan.segmentsAllocated && plan.segmentCount < MaxSegments;
}

bool largestFreeArea(const DirectoryPlan& plan, std::uint32_t& largest)
{
    bool any = false;
    largest = 0;
    for (int k = 0; k < plan.segmentCount; ++k)
        for (int slot = 0; slot < plan.segments[k].count && plan.segments[k].emptyCount > 0; ++slot) {
            const PlannedEntry& entry = plan.segments[k].entries[slot];
            if (isFree(entry)) {
                any = true;
                largest = std::max<std::uint32_t>(largest, entry.length);
            }
        }
    return any;
}

PlanResult planWouldEnter(const DirectoryPlan& plan, std::uint16_t blocks)
{
    return entryFits(plan, areaFor(plan, blocks));
}

PlanResult planEnter(DirectoryPlan& plan, const PlannedEntry& file, EntryPlace& place)
{
    EntryPlace best = areaFor(plan, file.length);
    if (const PlanResult fits = entryFits(plan, best); fits != PlanResult::Done)
        return fits;
    // The file is entered as a new entry before the area, even when it uses the area up: the
    // segment needs room for one more entry, or splits first.
    if (plan.segments[best.chainIndex].count + 1 > mostEntries(plan)) {
        if (!splitSegment(plan, best.chainIndex))
            return PlanResult::DirectoryFull;
        const int stayed = plan.segments[best.chainIndex].count;
        if (best.slot >= stayed)
            best = EntryPlace{best.chainIndex + 1, best.slot - stayed};
    }
    PlannedSegment& segment = plan.segments[best.chainIndex];
    PlannedEntry& area = segment.entries[best.slot];
    place = best;
    if (area.length == file.length) {
        // An area used up exactly leaves no empty entry behind.
        area = file;
        segment.emptyCount -= isFree(file) ? 0 : 1;
        return PlanResult::Done;
    }
    // The rest of the area stays right after the file, an empty area with the words it had: a
    // tentative entry's rest keeps its name, date and job word.
    area.status = Empty;
    area.length = static_cast<std::uint16_t>(area.length - file.length);
    insertEntry(segment, best.slot, file);
    segment.emptyCount += isFree(file) ? 1 : 0;
    return PlanResult::Done;
}

void planRemove(DirectoryPlan& plan, EntryPlace place)
{
    PlannedSegment& segment = plan.segments[place.chainIndex];
    PlannedEntry& entry = segment.entries[place.slot];
    entry.status = Empty;
    int slot = place.slot;
    if (slot + 1 < segment.count && isEmpty(segment.entries[slot + 1])) {
        entry.length = static_cast<std::uint16_t>(entry.length + segment.entries[slot + 1].length);
        eraseEntry(segment, slot + 1);
    }
    if (slot > 0 && isEmpty(segment.entries[slot - 1])) {
        segment.entries[slot - 1].length =
            static_cast<std::uint16_t>(segment.entries[slot - 1].length + segment.entries[slot].length);
        eraseEntry(segment, slot);
        --slot;
    }
    // An empty area of no blocks goes, but for the first entry of a segment.
    if (slot > 0 && segment.entries[slot].length == 0)
        eraseEntry(segment, slot);
    recountEmpties(segment);
}

void planRemoveAll(DirectoryPlan& plan, std::vector<EntryPlace> places)
{
    std::sort(places.begin(), places.end(), [](const EntryPlace& a, const EntryPlace& b) {
        return a.chainIndex != b.chainIndex ? a.chainIndex > b.chainIndex : a.slot > b.slot;
    });
    for (const EntryPlace& place : places)
        planRemove(plan, place);
}

void planRestore(DirectoryPlan& plan, EntryPlace place)
{
    entryAt(plan, place).status = Permanent;
    recountEmpties(plan.segments[place.chainIndex]);
}

void planSqueeze(DirectoryPlan& plan, std::vector<BlockMove>& moves)
{
    // Every file in directory order with where it starts now; the free areas go.
    struct Placed {
        PlannedEntry entry;
        std::uint32_t from;
        std::uint32_t to;
    };
    std::vector<Placed> files;
    const std::uint32_t first = plan.segments[0].header.begin;
    std::uint32_t end = first;
    for (int k = 0; k < plan.segmentCount; ++k) {
        std::uint32_t at = plan.segments[k].header.begin;
        for (int slot = 0; slot < plan.segments[k].count; ++slot) {
            const PlannedEntry& entry = plan.segments[k].entries[slot];
            if (!isFree(entry))
                files.push_back(Placed{entry, at, at});
            at += entry.length;
        }
        end = at;
    }
    std::vector<Placed> out;
    std::uint32_t at = first;
    auto emptyArea = [&](std::uint32_t blocks) {
        const PlannedEntry area = newEntry(DirectoryEntry{
            Empty, {EmptyName0, EmptyName1}, EmptyType, static_cast<std::uint16_t>(blocks), 0, SqueezedAreaDate});
        out.push_back(Placed{area, at, at});
        at += blocks;
    };
    // A BAD file covers bad blocks and stays where it is, renamed FILE.BAD, undated and
    // unprotected; what is left of the hole before it stays an empty area.
    auto keepBadFile = [&](Placed& file) {
        if (at < file.from)
            emptyArea(file.from - at);
        file.entry.status = Permanent;
        file.entry.name[0] = BadFileName0;
        file.entry.name[1] = BadFileName1;
        file.entry.date = 0;
        out.push_back(file);
        at = file.from + file.entry.length;
    };
    // The files move down strictly in directory order, into the hole before the next BAD file
    // too while they fit: the first that does not goes after it, and so do all that follow.
    std::size_t bad = 0;  // the next BAD file not kept yet
    auto findBadFileFrom = [&](std::size_t from) {
        for (bad = from; bad < files.size() && !isBadFile(files[bad].entry);)
            ++bad;
    };
    auto keepNextBadFile = [&] {
        keepBadFile(files[bad]);
        findBadFileFrom(bad + 1);
    };
    findBadFileFrom(0);
    for (Placed& file : files) {
        if (isBadFile(file.entry))
            continue;
        while (bad < files.size() && at + file.entry.length > files[bad].from)
            keepNextBadFile();
        file.to = at;
        if (file.from != file.to)
            moves.push_back(BlockMove{file.from, file.to, file.entry.length});
        out.push_back(file);
        at += file.entry.length;
    }
    while (bad < files.size())
        keepNextBadFile();
    if (at < end)
        emptyArea(end - at);

    // The directory packed: as many entries to a segment as fit, segments 1, 2, ... in order.
    const int fit = fitOf(plan);
    const SegmentHeader header = plan.segments[0].header;
    plan.segmentCount = 0;
    for (std::size_t i = 0; i < out.size() || plan.segmentCount == 0; ++i) {
        if (i % std::size_t(fit) == 0) {
            PlannedSegment& segment = plan.segments[plan.segmentCount++];
            segment.number = plan.segmentCount;
            segment.header = header;
            segment.keepsHighWord = segment.number != 1;
            segment.header.begin = static_cast<std::uint16_t>(i < out.size() ? out[i].to : at);
            segment.count = 0;
        }
        if (i < out.size()) {
            PlannedSegment& segment = plan.segments[plan.segmentCount - 1];
            segment.entries[segment.count++] = out[i].entry;
        }
    }
    for (int k = 0; k < plan.segmentCount; ++k)
        recountEmpties(plan.segments[k]);
    plan.highestInUse = static_cast<std::uint16_t>(plan.segmentCount);
}

const char* planProblem(const DirectoryPlan& plan)
{
    if (plan.segmentCount < 1 || plan.segmentCount > plan.segmentsAllocated)
        return "more segments than are allocated";
    if (plan.highestInUse > plan.segmentsAllocated)
        return "a highest segment in use beyond those allocated";
    bool seen[MaxSegments + 1] = {};
    std::uint32_t expected = plan.segments[0].header.begin;
    if (expected < std::uint32_t(FirstSegmentBlock + SegmentBlocks * plan.segmentsAllocated))
        return "data that start inside the directory";
    for (int k = 0; k < plan.segmentCount; ++k) {
        const PlannedSegment& segment = plan.segments[k];
        if (segment.number < 1 || segment.number > plan.segmentsAllocated || seen[segment.number])
            return "a segment number that is out of range or twice in the chain";
        if (segment.number > plan.highestInUse)
            return "a segment beyond the highest in use";
        seen[segment.number] = true;
        if (segment.count > fitOf(plan))
            return "a segment with more entries than fit";
        // Every segment's data follow the last one's, so no two entries share a block.
        if (segment.header.begin != expected)
            return "a segment whose data do not follow the last one's";
        int empties = 0;
        for (int slot = 0; slot < segment.count; ++slot) {
            if (kindOf(segment.entries[slot].status) == EntryKind::Unknown)
                return "an entry of unknown class";
            empties += isFree(segment.entries[slot]) ? 1 : 0;
        }
        if (empties != segment.emptyCount)
            return "a segment whose count of empty areas is wrong";
        expected = segmentEnd(segment);
    }
    if (expected > plan.volumeBlocks)
        return "entries beyond the end of the volume";
    return nullptr;
}

void encodeSegment(const DirectoryPlan& plan, int index, const SegmentBytesRead& read,
                   std::uint8_t (&bytes)[2 * BlockSize])
{
    const PlannedSegment& segment = plan.segments[index];
    SegmentHeader header = segment.header;
    header.segs = plan.segmentsAllocated;
    header.next = index + 1 < plan.segmentCount ? static_cast<std::uint16_t>(plan.segments[index + 1].number) : 0;
    if (segment.number == 1)
        header.high = plan.highestInUse;
    else if (segment.keepsHighWord)
        header.high = wordAt(bytes + HighestInUseAt);
    header.filler = plan.extraBytes;
    encodeSegmentHeader(header, bytes);
    const int entryBytes = entryBytesOf(plan);
    for (int slot = 0; slot < segment.count; ++slot) {
        const PlannedEntry& entry = segment.entries[slot];
        std::uint8_t* at = bytes + FirstEntryAt + slot * entryBytes;
        encodeEntry(entry, at);
        std::uint8_t* extra = at + EntryBytes;
        if (entry.fromSegment >= 1 && entry.fromSegment <= MaxSegments)
            std::memcpy(extra, read[entry.fromSegment - 1] + FirstEntryAt + entry.fromSlot * entryBytes + EntryBytes,
                        plan.extraBytes);
        else
            std::memset(extra, 0, plan.extraBytes);
    }
    putWord(bytes + FirstEntryAt + segment.count * entryBytes + StatusAt, EndOfSegment);
}

} // namespace rt11vol

// SPDX-License-Identifier: MIT
// recovery.cpp - the scan of a damaged volume: every segment place read and judged, the chain
// followed as far as it counts, the segments off it that fit beyond it taken in the order of
// their data, each segment's entries settled where they lie and taken up to what can be
// trusted, and the blocks that no entry describes split into lost files.
#include "detail/layout.h"
#include "detail/lost_data.h"

#include <rt11vol/check.h>
#include <rt11vol/host_names.h>
#include <rt11vol/recovery.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace rt11vol {

namespace {

bool allZeros(const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

bool extraBytesFit(std::uint16_t extra) { return extra % 2 == 0 && entriesThatFit(EntryBytes + extra) >= 1; }

bool isUnknown(std::uint16_t status) { return kindOf(status) == EntryKind::Unknown; }

// A segment's words as read: its header and its entries up to the end-of-segment mark, or up
// to an entry of zeros, which no entry is: what follows such damage cannot be trusted.
struct SegmentWords {
    SegmentHeader header;
    std::vector<DirectoryEntry> entries;
    bool endMark;
};

void readSegmentWords(const std::uint8_t* bytes, std::uint16_t extra, SegmentWords& words)
{
    words.header = decodeSegmentHeader(bytes);
    words.entries.clear();
    words.endMark = false;
    const int entryBytes = EntryBytes + (extraBytesFit(extra) ? extra : 0);
    const int fit = entriesThatFit(entryBytes);
    for (int slot = 0; slot <= fit; ++slot) {
        // Behind the last entry that fits there is room for the end mark alone.
        const std::uint8_t* at = bytes + FirstEntryAt + slot * entryBytes;
        if ((wordAt(at + StatusAt) & EndOfSegment) != 0) {
            words.endMark = true;
            return;
        }
        if (slot == fit || allZeros(at, EntryBytes))
            return;
        words.entries.push_back(decodeEntry(at));
    }
}

PlaceState judgeWords(const SegmentWords& words)
{
    const SegmentHeader& header = words.header;
    const bool segsCan = header.segs >= 1 && header.segs <= MaxSegments;
    const bool nextCan = header.next <= MaxSegments;
    if (!segsCan && !nextCan)
        return PlaceState::Garbled;
    for (const DirectoryEntry& entry : words.entries)
        if (!isUnknown(entry.status))
            return PlaceState::Segment;
    // A segment without entries, under a header whose every word can be.
    if (words.entries.empty() && words.endMark && segsCan && nextCan && extraBytesFit(header.filler))
        return PlaceState::Segment;
    return PlaceState::Garbled;
}

// Whether the name words make a name that RT-11 can hold and a host can write.
bool makesName(const DirectoryEntry& entry)
{
    if (!isRt11Rad50Word(entry.name[0]) || !isRt11Rad50Word(entry.name[1]) || !isRt11Rad50Word(entry.type))
        return false;
    FileName name;
    hostNameOf(entry, false, name);
    Rad50Word words[2];
    Rad50Word type;
    return parseFileName(name, words, type);
}

// The most common of the values that can be, segment 1's on a tie; false when none can be.
template <typename Can>
bool vote(const std::uint16_t* values, const bool* counted, int count, Can can, std::uint16_t& winner)
{
    int best = 0;
    for (int i = 0; i < count; ++i) {
        if (!counted[i] || !can(values[i]))
            continue;
        int times = 0;
        for (int j = 0; j < count; ++j)
            times += counted[j] && values[j] == values[i] ? 1 : 0;
        if (times > best) {
            best = times;
            winner = values[i];
        }
    }
    return best > 0;
}

class Scanner {
public:
    Scanner(const Medium& medium, VolumeScan& scan) : medium_(medium), scan_(scan) {}
    void run();

private:
    // A segment that may count, with its words.
    struct Candidate {
        int number;
        bool inChain;
    };

    void readPlaces();
    bool settleVolumeWords();
    void walkChain();
    void takeFound(std::vector<Candidate>& found);
    void settle(const std::vector<Candidate>& list, const std::vector<Candidate>* bounding);
    void takeSegment(const Candidate& candidate, std::uint32_t begin, std::uint32_t room, bool bounded);
    void fitEntries(ScannedSegment& segment, std::uint32_t room, bool bounded);
    void addRun(std::uint32_t start, std::uint32_t end, int after, int before);
    void judgeEntries();
    void renameTwins();
    void numberFiles();
    std::uint32_t limit() const { return std::uint32_t(std::min<std::uint64_t>(scan_.mostBlocks, 0xffffffffu)); }
    std::uint32_t volumeEnd() const
    {
        return std::uint32_t(std::min<std::uint64_t>(std::max(medium_.volumeBlocks, scan_.imageBlocks), scan_.mostBlocks));
    }

    const Medium& medium_;
    VolumeScan& scan_;
    std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(std::size_t(MaxSegments) * SegmentBytes);
    SegmentWords words_[MaxSegments];
    const std::uint8_t* placeBytes(int number) const { return bytes_.data() + std::size_t(number - 1) * SegmentBytes; }
};

void Scanner::readPlaces()
{
    for (int number = 1; number <= MaxSegments; ++number) {
        SegmentPlace& place = scan_.places[number - 1];
        place = SegmentPlace{PlaceState::Missing, SegmentHeader{}, false, false, false};
        const auto block = std::uint32_t(segmentBlock(number));
        if (std::uint64_t(block) + SegmentBlocks > scan_.imageBlocks)
            continue;
        auto* bytes = bytes_.data() + std::size_t(number - 1) * SegmentBytes;
        const Transfer read = readBlocks(medium_.volume, block, SegmentBlocks, bytes);
        if (read.bytes != std::size_t(SegmentBytes)) {
            place.state = read.error != 0 ? PlaceState::Unreadable : PlaceState::Missing;
            continue;
        }
        if (allZeros(bytes, SegmentBytes)) {
            place.state = PlaceState::Zeros;
            continue;
        }
        readSegmentWords(bytes, decodeSegmentHeader(bytes).filler, words_[number - 1]);
        place.header = words_[number - 1].header;
        place.state = judgeWords(words_[number - 1]);
    }
}

// The segments allocated and the extra bytes, by segment 1 and the others; the first data
// block. False when nothing tells them: there is no directory to go by.
bool Scanner::settleVolumeWords()
{
    std::uint16_t segs[MaxSegments];
    std::uint16_t extras[MaxSegments];
    bool counted[MaxSegments];
    for (int i = 0; i < MaxSegments; ++i) {
        counted[i] = scan_.places[i].state == PlaceState::Segment;
        segs[i] = scan_.places[i].header.segs;
        extras[i] = scan_.places[i].header.filler;
    }
    const SegmentPlace& first = scan_.places[0];
    const SegmentHeader& one = first.header;
    const bool firstRead = first.state == PlaceState::Segment || first.state == PlaceState::Garbled;
    const bool firstHeaderCan = firstRead && one.segs >= 1 && one.segs <= MaxSegments && extraBytesFit(one.filler) &&
                                one.begin >= segmentBlock(one.segs + 1);
    bool any = false;
    for (bool c : counted)
        any = any || c;
    if (!any && !firstHeaderCan)
        return false;
    // What segment 1 claims, unless its own first data block or segments beyond the claim
    // gainsay it; then what most segments say; then as far as segments are.
    const bool firstCounts = first.state == PlaceState::Segment;
    const auto segsCan = [](std::uint16_t value) { return value >= 1 && value <= MaxSegments; };
    const auto consistent = [&](std::uint16_t value) {
        if (!segsCan(value) || (firstCounts && one.begin < segmentBlock(value + 1)))
            return false;
        for (int number = value + 1; number <= MaxSegments; ++number)
            if (counted[number - 1] && (!firstCounts || segmentBlock(number) + SegmentBlocks <= one.begin))
                return false;
        return true;
    };
    std::uint16_t allocated = 0;
    std::uint16_t voted = 0;
    if ((firstCounts || firstHeaderCan) && consistent(one.segs)) {
        allocated = one.segs;
    } else if (vote(segs, counted, MaxSegments, consistent, voted)) {
        allocated = voted;
    } else {
        allocated = 1;
        for (int i = 0; i < MaxSegments; ++i)
            if (counted[i])
                allocated = std::uint16_t(i + 1);
        if (firstCounts && one.begin >= segmentBlock(2))
            allocated = std::uint16_t(std::min<long>(MaxSegments, (one.begin - FirstSegmentBlock) / SegmentBlocks));
    }
    std::uint16_t extra = 0;
    if ((firstHeaderCan && !any) || (firstCounts && extraBytesFit(one.filler)))
        extra = one.filler;
    else
        vote(extras, counted, MaxSegments, extraBytesFit, extra);
    scan_.segmentsAllocated = allocated;
    scan_.extraBytes = extra;
    const std::uint32_t directoryEnd = std::uint32_t(segmentBlock(allocated + 1));
    scan_.dataStart =
        (firstCounts || firstHeaderCan) && one.begin >= directoryEnd && one.begin < limit() ? one.begin : directoryEnd;
    return true;
}

void Scanner::walkChain()
{
    scan_.chainEnd = ChainEnd::NoFirst;
    if (scan_.places[0].state != PlaceState::Segment)
        return;
    bool visited[MaxSegments + 1] = {};
    for (int number = 1;;) {
        visited[number] = true;
        SegmentPlace& place = scan_.places[number - 1];
        place.inChain = true;
        scan_.chainLast = number;
        const int next = place.header.next;
        scan_.chainNext = next;
        if (next == 0) {
            scan_.chainEnd = ChainEnd::Whole;
            return;
        }
        if (next > scan_.segmentsAllocated) {
            scan_.chainEnd = ChainEnd::OutOfRange;
            return;
        }
        if (visited[next]) {
            scan_.chainEnd = ChainEnd::Loops;
            return;
        }
        switch (scan_.places[next - 1].state) {
        case PlaceState::Segment:
            number = next;
            continue;
        case PlaceState::Data:
            scan_.chainEnd = ChainEnd::OutOfRange;
            return;
        case PlaceState::Missing:
            scan_.chainEnd = ChainEnd::Missing;
            return;
        case PlaceState::Unreadable:
            scan_.chainEnd = ChainEnd::Unreadable;
            return;
        case PlaceState::Zeros:
            scan_.chainEnd = ChainEnd::Zeros;
            return;
        case PlaceState::Garbled:
            scan_.chainEnd = ChainEnd::Garbled;
            return;
        }
    }
}

// The segments off the chain that may count, in the order of their data: none beyond the
// highest in use that segment 1 says, when what it says can be; of two that begin on one block,
// the one with more entries.
void Scanner::takeFound(std::vector<Candidate>& found)
{
    const SegmentPlace& first = scan_.places[0];
    int chainHighest = 0;
    for (int i = 0; i < MaxSegments; ++i)
        if (scan_.places[i].inChain)
            chainHighest = i + 1;
    int highest = scan_.segmentsAllocated;
    if (first.state == PlaceState::Segment && first.header.high >= chainHighest &&
        first.header.high <= scan_.segmentsAllocated)
        highest = first.header.high;
    scan_.highestInUse = std::uint16_t(highest);
    for (int number = 1; number <= scan_.segmentsAllocated; ++number) {
        SegmentPlace& place = scan_.places[number - 1];
        if (place.state != PlaceState::Segment || place.inChain)
            continue;
        if (number > highest) {
            place.stale = true;
            continue;
        }
        found.push_back(Candidate{number, false});
    }
    std::stable_sort(found.begin(), found.end(), [&](const Candidate& a, const Candidate& b) {
        return scan_.places[a.number - 1].header.begin < scan_.places[b.number - 1].header.begin;
    });
    for (std::size_t i = 1; i < found.size();) {
        const Candidate& a = found[i - 1];
        const Candidate& b = found[i];
        if (scan_.places[a.number - 1].header.begin != scan_.places[b.number - 1].header.begin) {
            ++i;
            continue;
        }
        const bool keepA = words_[a.number - 1].entries.size() >= words_[b.number - 1].entries.size();
        scan_.places[(keepA ? b : a).number - 1].stale = true;
        found.erase(found.begin() + std::ptrdiff_t(keepA ? i : i - 1));
    }
}

void Scanner::addRun(std::uint32_t start, std::uint32_t end, int after, int before)
{
    if (end <= start)
        return;
    LostRun run{start, end - start, after, before, 0, PlaceState::Segment, 0, 0};
    // Which place held the entries of these blocks, as far as the chain tells.
    if (after == 0 && scan_.places[0].state != PlaceState::Segment) {
        run.heldBy = 1;
    } else if (after != 0 && !scan_.segments.empty() && scan_.segments.back().number == after &&
               scan_.segments.back().cutShort) {
        run.heldBy = after;
    } else if (after != 0 && after == scan_.chainLast && scan_.chainNext >= 1 && scan_.chainNext <= MaxSegments &&
               !scan_.places[scan_.chainNext - 1].inChain && !scan_.places[scan_.chainNext - 1].found) {
        run.heldBy = scan_.chainNext;
    }
    if (run.heldBy != 0)
        run.heldState = scan_.places[run.heldBy - 1].state;
    scan_.runs.push_back(run);
}

// Settles the segments of the list in turn from where the last one settled ended: a segment
// whose first data block is not where the one before ends is set right when its entries then
// fit exactly before the next one; else the blocks between are lost, or it is moved to follow.
// The last ends before the first of the bounding segments (in the order of their data) that
// begins after it settles, if one does.
void Scanner::settle(const std::vector<Candidate>& list, const std::vector<Candidate>* bounding)
{
    const auto firstBeyond = [&](std::uint32_t block) {
        if (bounding != nullptr)
            for (const Candidate& candidate : *bounding)
                if (scan_.places[candidate.number - 1].header.begin > block)
                    return std::uint32_t(scan_.places[candidate.number - 1].header.begin);
        return std::uint32_t(0);
    };
    // Each segment's first data block as read, and the blocks its entries add up to. A first
    // block that agrees with neither neighbour, where the one that follows from the segment
    // before agrees with the next, is a word gone wrong: it is set right before any segment
    // is bounded by it.
    std::vector<std::uint32_t> begins(list.size());
    std::vector<std::uint32_t> totals(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        begins[i] = words_[list[i].number - 1].header.begin;
        totals[i] = 0;
        for (const DirectoryEntry& entry : words_[list[i].number - 1].entries)
            totals[i] += entry.length;
    }
    for (std::size_t i = 1; i + 1 < list.size(); ++i) {
        const std::uint32_t follows = begins[i - 1] + totals[i - 1];
        if (begins[i] != follows && begins[i] + totals[i] != begins[i + 1] && follows + totals[i] == begins[i + 1])
            begins[i] = follows;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Candidate& candidate = list[i];
        const std::uint32_t expected = scan_.segments.empty() ? scan_.dataStart : scan_.segments.back().end;
        const int before = scan_.segments.empty() ? 0 : scan_.segments.back().number;
        const bool last = i + 1 == list.size();
        std::uint32_t next = last ? firstBeyond(expected) : begins[i + 1];
        const std::uint32_t total = totals[i];
        std::uint32_t begin = begins[i];
        // Segment 1's own first data block stands wherever after the directory it is.
        const bool firstStands = scan_.segments.empty() && candidate.number == 1 && begin == scan_.dataStart;
        if (!firstStands && begin != expected) {
            if (next > expected && std::uint64_t(expected) + total == next) {
                begin = expected;
            } else if (begin > expected && begin < limit()) {
                addRun(expected, begin, before, candidate.number);
                if (last)
                    next = firstBeyond(begin);
            } else {
                begin = expected;
            }
        }
        const bool bounded = next > begin;
        const std::uint32_t room = bounded ? next - begin : (begin < limit() ? limit() - begin : 0);
        takeSegment(candidate, begin, room, bounded);
    }
}

void Scanner::takeSegment(const Candidate& candidate, std::uint32_t begin, std::uint32_t room, bool bounded)
{
    const SegmentWords& words = words_[candidate.number - 1];
    ScannedSegment segment{candidate.number, candidate.inChain, begin, begin, int(scan_.entries.size()),
                           int(words.entries.size()), !words.endMark};
    for (std::size_t slot = 0; slot < words.entries.size(); ++slot) {
        const DirectoryEntry& read = words.entries[slot];
        ScannedEntry entry{read, read, candidate.number, int(slot), 0, EntryUse::File,
                           EntryDamage::None, false, false, 0, 0};
        scan_.entries.push_back(entry);
    }
    if (!candidate.inChain) {
        scan_.places[candidate.number - 1].found = true;
        ++scan_.foundCount;
    }
    fitEntries(segment, room, bounded);
    scan_.segments.push_back(segment);
}

// The entries laid out from the segment's first block within its room. Entries that run past
// it are taken so that they fit: when one entry's size alone could account for all that is too
// much, it is cut by that much, and those after it stand where they are; else the entry that
// crosses the end of the room is cut there, and those after it are left out.
void Scanner::fitEntries(ScannedSegment& segment, std::uint32_t room, bool bounded)
{
    ScannedEntry* first = scan_.entries.data() + segment.firstEntry;
    ScannedEntry* last = first + segment.entryCount;
    std::uint64_t total = 0;
    for (ScannedEntry* entry = first; entry != last; ++entry)
        total += entry->words.length;
    if (total > room) {
        const std::uint64_t excess = total - room;
        ScannedEntry* culprit = nullptr;
        int candidates = 0;
        for (ScannedEntry* entry = first; entry != last && bounded; ++entry)
            if (entry->words.length >= excess) {
                culprit = entry;
                ++candidates;
            }
        if (candidates == 1) {
            culprit->words.length = std::uint16_t(culprit->words.length - excess);
            culprit->damage = EntryDamage::SizeFromNeighbours;
        } else {
            // Without a next segment the room ends at the last block a volume can have; what is
            // cut is cut where the image ends, past which nothing can be told.
            const std::uint64_t cutAt = bounded ? std::uint64_t(segment.begin) + room
                                                : std::min<std::uint64_t>(std::uint64_t(segment.begin) + room,
                                                                          std::max<std::uint64_t>(scan_.imageBlocks, segment.begin));
            std::uint64_t at = segment.begin;
            for (ScannedEntry* entry = first; entry != last; ++entry) {
                if (at >= cutAt) {
                    entry->use = EntryUse::Dropped;
                    entry->damage = EntryDamage::BeyondNext;
                } else if (at + entry->words.length > cutAt) {
                    entry->words.length = std::uint16_t(cutAt - at);
                    entry->damage = bounded ? EntryDamage::CutAtNext : EntryDamage::CutAtLastBlock;
                }
                at += entry->use == EntryUse::Dropped ? 0 : entry->words.length;
            }
        }
    }
    std::uint32_t at = segment.begin;
    for (ScannedEntry* entry = first; entry != last; ++entry) {
        entry->start = at;
        if (entry->use != EntryUse::Dropped)
            at += entry->words.length;
    }
    segment.end = at;
}

// What each entry is taken as: its class, a name that can be trusted, the image's end.
void Scanner::judgeEntries()
{
    for (ScannedEntry& entry : scan_.entries) {
        if (entry.use == EntryUse::Dropped)
            continue;
        switch (kindOf(entry.read.status)) {
        case EntryKind::Empty:
            entry.use = EntryUse::Empty;
            continue;
        case EntryKind::Tentative:
            entry.use = EntryUse::Tentative;
            continue;
        case EntryKind::Unknown:
            if (makesName(entry.words)) {
                entry.damage = EntryDamage::BadStatus;
                entry.words.status = Permanent;
            } else {
                entry.damage = EntryDamage::NoName;
                entry.use = EntryUse::LostData;
            }
            break;
        case EntryKind::Permanent:
            if (!isRt11Rad50Word(entry.words.name[0]) || !isRt11Rad50Word(entry.words.name[1]) ||
                !isRt11Rad50Word(entry.words.type)) {
                entry.damage = EntryDamage::BadName;
                entry.use = EntryUse::LostData;
            }
            break;
        }
        if (entry.words.length > 0 && entry.start + std::uint64_t(entry.words.length) > scan_.imageBlocks) {
            if (entry.start >= scan_.imageBlocks) {
                entry.use = EntryUse::Missing;
                entry.damage = EntryDamage::PastImageEnd;
            } else {
                entry.cutBlocks = std::uint16_t(entry.start + entry.words.length - scan_.imageBlocks);
                entry.words.length = std::uint16_t(scan_.imageBlocks - entry.start);
                if (entry.damage == EntryDamage::None)
                    entry.damage = EntryDamage::CutAtImageEnd;
            }
        }
        if (entry.use == EntryUse::File)
            entry.impossibleDate = decodeVolumeDate(entry.words.date).state == DateState::Impossible;
    }
}

// A file of a host name that a file before it has takes a numbered name of its own, as add
// --shorten makes one, so that no file hides another.
void Scanner::renameTwins()
{
    auto names = std::make_unique<NameTable>();
    names->clear();
    for (std::size_t i = 0; i < scan_.entries.size(); ++i) {
        ScannedEntry& entry = scan_.entries[i];
        if (entry.use != EntryUse::File && entry.use != EntryUse::Missing)
            continue;
        FileName name;
        hostNameOf(entry.words, false, name);
        if (names->take(name, int(i)) < 0)
            continue;
        const ShortName shortName = shortNameOf(name);
        for (unsigned number = 1; number < 100000; ++number) {
            FileName numbered;
            numberedName(shortName, number, numbered);
            Rad50Word words[2];
            Rad50Word type;
            if (!parseFileName(numbered, words, type) || names->find(numbered) >= 0)
                continue;
            names->take(numbered, int(i));
            entry.words.name[0] = words[0];
            entry.words.name[1] = words[1];
            entry.words.type = type;
            entry.renamed = true;
            break;
        }
    }
}

// The lost files numbered and every file listed, in the order of their blocks.
void Scanner::numberFiles()
{
    std::size_t run = 0;
    int number = 0;
    auto takeRunsBefore = [&](std::uint64_t block) {
        for (; run < scan_.runs.size() && scan_.runs[run].start < block; ++run) {
            const LostRun& lost = scan_.runs[run];
            for (int p = lost.firstPiece; p < lost.firstPiece + lost.pieceCount; ++p) {
                LostPiece& piece = scan_.pieces[std::size_t(p)];
                if (piece.number == 0)
                    continue;
                piece.number = ++number;
                scan_.files.push_back(RecoveredFile{FileOrigin::Lost, -1, p, piece.start, piece.blocks, number});
            }
        }
    };
    for (const ScannedSegment& segment : scan_.segments) {
        takeRunsBefore(segment.begin + std::uint64_t(1));
        for (int i = segment.firstEntry; i < segment.firstEntry + segment.entryCount; ++i) {
            ScannedEntry& entry = scan_.entries[std::size_t(i)];
            const FileOrigin origin = segment.inChain ? FileOrigin::Chain : FileOrigin::Found;
            switch (entry.use) {
            case EntryUse::File:
                scan_.files.push_back(RecoveredFile{origin, i, -1, entry.start, entry.words.length, 0});
                break;
            case EntryUse::LostData:
                entry.lostNumber = ++number;
                scan_.files.push_back(RecoveredFile{FileOrigin::Lost, i, -1, entry.start, entry.words.length, number});
                break;
            case EntryUse::Missing:
                scan_.files.push_back(RecoveredFile{origin, i, -1, entry.start, 0, 0});
                break;
            case EntryUse::Dropped:
                if (kindOf(entry.read.status) == EntryKind::Permanent)
                    scan_.files.push_back(RecoveredFile{origin, i, -1, entry.start, 0, 0});
                break;
            case EntryUse::Empty:
            case EntryUse::Tentative:
                break;
            }
        }
    }
    takeRunsBefore(~std::uint64_t(0));
    scan_.lostFiles = number;
}

void Scanner::run()
{
    scan_.holdsDirectory = false;
    scan_.segmentsAllocated = scan_.extraBytes = scan_.highestInUse = 0;
    scan_.dataStart = scan_.end = 0;
    scan_.imageBlocks = medium_.volume.size / std::uint64_t(BlockSize);
    scan_.mostBlocks = mostVolumeBlocks(medium_);
    scan_.chainEnd = ChainEnd::NoFirst;
    scan_.chainLast = scan_.chainNext = scan_.foundCount = scan_.lostFiles = 0;
    scan_.segments.clear();
    scan_.entries.clear();
    scan_.runs.clear();
    scan_.pieces.clear();
    scan_.files.clear();

    readPlaces();
    if (!settleVolumeWords()) {
        for (SegmentPlace& place : scan_.places)
            if (place.state == PlaceState::Segment)
                place.state = PlaceState::Garbled;
        return;
    }
    scan_.holdsDirectory = true;
    // Each place judged again by the volume's extra bytes; those past the segments allocated are data.
    for (int number = 1; number <= MaxSegments; ++number) {
        SegmentPlace& place = scan_.places[number - 1];
        if (number > scan_.segmentsAllocated) {
            if (place.state != PlaceState::Missing)
                place.state = PlaceState::Data;
            continue;
        }
        if (place.state != PlaceState::Segment && place.state != PlaceState::Garbled)
            continue;
        readSegmentWords(placeBytes(number), scan_.extraBytes, words_[number - 1]);
        place.state = judgeWords(words_[number - 1]);
    }
    walkChain();
    std::vector<Candidate> chain;
    for (int number = 1; scan_.chainEnd != ChainEnd::NoFirst;) {
        chain.push_back(Candidate{number, true});
        if (number == scan_.chainLast)
            break;
        number = scan_.places[number - 1].header.next;
    }
    std::vector<Candidate> found;
    takeFound(found);
    settle(chain, &found);
    // A segment found counts when it begins where the chain's files end, or beyond. One that
    // begins where the chain's last segment does (which then holds no blocks) and holds none
    // that the image has either adds nothing: it is an old copy, as the one of two found on one
    // block that is left out, which a repair leaves where it was.
    const std::uint32_t chainEnd = scan_.segments.empty() ? scan_.dataStart : scan_.segments.back().end;
    std::vector<Candidate> beyond;
    for (const Candidate& candidate : found) {
        const std::uint32_t begin = scan_.places[candidate.number - 1].header.begin;
        std::uint64_t blocks = 0;
        for (const DirectoryEntry& entry : words_[candidate.number - 1].entries)
            blocks += entry.length;
        const bool copiesLast = !scan_.segments.empty() && begin == scan_.segments.back().begin &&
                                (blocks == 0 || begin >= scan_.imageBlocks);
        if (begin >= chainEnd && begin < limit() && !copiesLast)
            beyond.push_back(candidate);
        else
            scan_.places[candidate.number - 1].stale = true;
    }
    settle(beyond, nullptr);
    if (scan_.chainEnd == ChainEnd::Whole && !beyond.empty())
        scan_.chainEnd = ChainEnd::EndsEarly;
    // The blocks after the last segment's files are lost when it does not end the volume: its
    // next word names another, or damage cut its entries short.
    const std::uint32_t end = scan_.segments.empty() ? scan_.dataStart : scan_.segments.back().end;
    const bool lastEnds = !scan_.segments.empty() && !scan_.segments.back().cutShort &&
                          scan_.places[scan_.segments.back().number - 1].header.next == 0;
    if (!lastEnds)
        addRun(end, std::max(end, volumeEnd()), scan_.segments.empty() ? 0 : scan_.segments.back().number, 0);
    scan_.end = scan_.runs.empty() || scan_.runs.back().start < end ? end : scan_.runs.back().start + scan_.runs.back().blocks;
    for (std::size_t i = 0; i < scan_.runs.size(); ++i)
        splitLostRun(medium_.volume, scan_.imageBlocks, int(i), scan_.runs[i], scan_.pieces);
    judgeEntries();
    renameTwins();
    numberFiles();
}

} // namespace

PlaceState judgeSegment(const std::uint8_t* bytes, std::uint16_t extraBytes)
{
    if (allZeros(bytes, SegmentBytes))
        return PlaceState::Zeros;
    SegmentWords words;
    readSegmentWords(bytes, extraBytes, words);
    return judgeWords(words);
}

void scanVolume(const Medium& medium, VolumeScan& scan)
{
    auto scanner = std::make_unique<Scanner>(medium, scan);
    scanner->run();
}

void lostFileName(int number, char (&name)[16])
{
    std::snprintf(name, sizeof name, "LOST%04u.DAT", number > 0 ? unsigned(number) % 100000u : 0u);
}

} // namespace rt11vol

// SPDX-License-Identifier: MIT
// repair.cpp - the repair planned on a scan: the directory laid out anew from the segments that
// count, each at its own place, and the lost runs, in the order of their blocks; each change
// said as a fix; the segments encoded over their places as read; and the volume as the writes
// leave it checked as check checks it.
#include "detail/layout.h"

#include <rt11vol/check.h>
#include <rt11vol/home_block.h>
#include <rt11vol/host_names.h>
#include "detail/checking.h"
#include "detail/plan.h"
#include <rt11vol/repair.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace rt11vol {

namespace {

// A segment of the repaired directory.
struct NewSegment {
    int number;      // its place
    int scanned;     // its segment in the scan, or -1 for one written anew
    // Links and the highest number are known only after all segments are laid, yet their fixes
    // belong ahead of the segment's own. This index into plan_.fixes marks that spot.
    std::size_t fixAt;  // where its fixes begin, for those known once the chain is laid
    std::vector<PlannedEntry> entries;
};

// The length is narrowed to 16 bits, so a caller must pass no more than 65535 blocks.
PlannedEntry emptyArea(std::uint32_t blocks)
{
    return newEntry(DirectoryEntry{Empty, {EmptyName0, EmptyName1}, EmptyType, std::uint16_t(blocks), 0, 0});
}

std::string hostName(const DirectoryEntry& entry)
{
    FileName name;
    hostNameOf(entry, false, name);
    return name;
}

// Accepts only 0x20 to 0x7e. A byte above 0x7f fails whether char is signed (it is then negative,
// below 0x20) or unsigned. An empty text passes.
bool printable(const char* text)
{
    for (const char* c = text; *c != '\0'; ++c)
        if (*c < 0x20 || *c > 0x7e)
            return false;
    return true;
}

// The image as the writes leave it: the volume read, and the blocks written laid over it.
struct Overlay {
    const Image* volume;
    const std::vector<BlockWrite>* writes;
};

// Serves a read from the volume with the planned writes on top. Example: offset 512, count 1024,
// where the volume gives only 256 bytes, and a write of block 2 covers bytes 1024 to 1535. The
// buffer is zeroed from its byte 256, the write is copied to its byte 512, and end becomes 1536.
// So all 1024 bytes count as read, with no error, and the gap between reads as zeros.
Transfer readOverlay(void* context, std::uint64_t offset, void* buffer, std::size_t count)
{
    const Overlay& overlay = *static_cast<const Overlay*>(context);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    Transfer read = readImageBytes(*overlay.volume, offset, bytes, count);
    if (read.bytes < count)
        std::memset(bytes + read.bytes, 0, count - read.bytes);
    // The furthest byte supplied so far, by the volume or by a write.
    std::uint64_t end = offset + read.bytes;
    for (const BlockWrite& write : *overlay.writes) {
        const std::uint64_t from = std::uint64_t(write.block) * BlockSize;
        const std::uint64_t to = from + write.bytes.size();
        const std::uint64_t first = std::max(from, offset);
        const std::uint64_t last = std::min(to, offset + count);
        // The offsets are unsigned, so a write that misses the window must be skipped before last
        // - first is taken.
        if (first >= last)
            continue;
        std::memcpy(bytes + (first - offset), write.bytes.data() + (first - from), std::size_t(last - first));
        end = std::max(end, last);
    }
    // The image is as long as its last block written, where that lies past its end.
    const std::uint64_t whole = std::min<std::uint64_t>(end, offset + count);
    // The volume's own error is passed on only if the writes did not make up the full count.
    return Transfer{std::size_t(whole - offset), whole - offset < count ? read.error : 0};
}

// Builds one plan: run() clears the plan but not chain_, used_ or nextLost_, so a Planner serves
// for a single run. Segments and loose entries are gathered in chain_ first, and only encode()
// turns them into bytes.
class Planner {
public:
    // The medium, the scan and the plan are held by reference and must outlive the planner.
    Planner(const Medium& medium, const VolumeScan& scan, bool freeLost, RepairPlan& plan)
        : medium_(medium), scan_(scan), freeLost_(freeLost), plan_(plan)
    {
    }
    Status run();

private:
    // Appends a fix and returns it so that the caller can fill in names and text. The reference
    // holds only until the next fix is added, since the vector may then move its elements. What a,
    // b and c mean depends on the problem.
    RepairFix& fix(RepairProblem problem, int segment, int slot, std::uint64_t a = 0, std::uint64_t b = 0,
                   std::uint64_t c = 0)
    {
        plan_.fixes.push_back(RepairFix{problem, segment, slot, {a, b, c}, std::string(), std::string(), std::string(), false});
        return plan_.fixes.back();
    }
    std::string lostName();
    void fixHomeBlock();
    void takeSegment(std::size_t index);
    void takeEntry(const ScannedEntry& entry, std::vector<PlannedEntry>& entries);
    bool takeRun(const LostRun& run);
    bool placeLoose(std::vector<PlannedEntry>& entries, int preferred, RepairFix* about);
    int freePlace(int preferred) const;
    void fixLinks();
    Status encode();
    void verify();

    const Medium& medium_;
    const VolumeScan& scan_;
    bool freeLost_;
    RepairPlan& plan_;
    // The repaired directory in chain order, which is also the order of the data blocks: encode()
    // derives each segment's first block from the lengths before it.
    std::vector<NewSegment> chain_;
    // Indexed by segment number, so element 0 goes unused. True for a place that a counting
    // segment holds or that a new one has been given.
    bool used_[MaxSegments + 1] = {};
    // Host names in use: those of the files kept, then each lost name as it is handed out.
    std::unique_ptr<NameTable> names_ = std::make_unique<NameTable>();
    int nextLost_ = 1;
    // The entries a segment can hold; run() works it out from the scan's extra bytes per entry.
    int fit_ = EntrySlots;
    // The fill up to which loose entries may be added to a segment already laid, kept below fit_.
    int appendLimit_ = EntrySlots - 2;
    int highest_ = 1;
    std::vector<BlockWrite> blocks_;  // each block written, in block order
};

// The next lost file's name that no file on the volume has.
std::string Planner::lostName()
{
    // A return skips the loop's own increment, so nextLost_ is stepped by hand before it. The name
    // is also entered in names_ at once, so two calls never give the same one.
    for (;; ++nextLost_) {
        char name[16];
        repairLostName(nextLost_, name);
        FileName host;
        std::snprintf(host, sizeof host, "%s", name);
        if (names_->find(host) >= 0)
            continue;
        names_->take(host, 0);
        ++nextLost_;
        return name;
    }
}

// Writes a fresh home block only if the one read is not all zeros and points at a directory start
// other than the standard one. The write goes into blocks_, which encode() sorts and joins with
// those of the segments, so this has to run before encode().
void Planner::fixHomeBlock()
{
    std::uint8_t block[BlockSize];
    // A block that cannot be read in full is left as it is.
    if (readBlocks(medium_.volume, 1, 1, block).bytes != sizeof block)
        return;
    const HomeBlock home = decodeHomeBlock(block);
    if (home.zeros || home.directoryBlock == FirstSegmentBlock)
        return;
    fix(RepairProblem::HomeBlock, 0, -1, home.directoryBlock);
    std::uint8_t fresh[BlockSize];
    // The volume's own id and owner are carried over where they are printable; otherwise a default
    // id and an empty owner take their place.
    encodeHomeBlock(printable(home.volumeId) ? home.volumeId : "RT11A", printable(home.owner) ? home.owner : "", fresh);
    blocks_.push_back(BlockWrite{1, std::vector<std::uint8_t>(fresh, fresh + BlockSize)});
}

// A place that the repaired chain may write a new segment to: one that holds no segment that
// counts, that the image holds and can read; the one asked for first.
int Planner::freePlace(int preferred) const
{
    auto can = [&](int number) {
        // The range is tested first because number - 1 indexes the scan's places. It also makes a
        // preferred number of 0 mean no preference.
        if (number < 1 || number > scan_.segmentsAllocated || used_[number])
            return false;
        const PlaceState state = scan_.places[number - 1].state;
        // A place in state Segment can still be free: used_ has already ruled out those that
        // count.
        return state == PlaceState::Zeros || state == PlaceState::Garbled || state == PlaceState::Segment;
    };
    if (can(preferred))
        return preferred;
    // Starts at 2 because segment 1 is the head of the chain and cannot be linked in further
    // along.
    for (int number = 2; number <= scan_.segmentsAllocated; ++number)
        if (can(number))
            return number;
    return 0;
}

// Entries that belong to no segment that counts go after the last segment laid, if they fit
// with room to spare, else into a segment of their own at a free place; without one, a run's
// files are entered as one.
bool Planner::placeLoose(std::vector<PlannedEntry>& entries, int preferred, RepairFix* about)
{
    if (entries.empty())
        return true;
    if (!chain_.empty() && chain_.back().entries.size() + entries.size() <= std::size_t(appendLimit_)) {
        chain_.back().entries.insert(chain_.back().entries.end(), entries.begin(), entries.end());
        return true;
    }
    // With no segment laid yet only place 1 will do, as the chain starts there; if a counting
    // segment holds it, there is no place.
    const int number = chain_.empty() ? (used_[1] ? 0 : 1) : freePlace(preferred);
    if (number != 0 && entries.size() <= std::size_t(fit_)) {
        used_[number] = true;
        // The fix about these entries is already in the list, so fixAt points just past it.
        chain_.push_back(NewSegment{number, -1, plan_.fixes.size(), entries});
        if (about != nullptr)
            about->other += ", in segment " + std::to_string(number) + " written anew";
        return true;
    }
    return false;
}

// Turns a run of blocks that no entry describes into entries: a file under a new name for each
// numbered piece, an empty area for each stretch of zeros. With freeLost_ every piece becomes free
// space and they all merge into one area. If the entries find no place, a second try describes the
// run with three entries at most. False means that even this did not fit.
bool Planner::takeRun(const LostRun& run)
{
    std::vector<PlannedEntry> entries;
    std::string first;
    std::string last;
    int files = 0;
    std::uint32_t dataStart = 0;
    std::uint32_t dataEnd = 0;
    for (int p = run.firstPiece; p < run.firstPiece + run.pieceCount; ++p) {
        const LostPiece& piece = scan_.pieces[std::size_t(p)];
        if (piece.number == 0 || freeLost_) {
            // Empty areas next to each other are one.
            if (!entries.empty() && kindOf(entries.back().status) == EntryKind::Empty)
                entries.back().length = std::uint16_t(entries.back().length + piece.blocks);
            else
                entries.push_back(emptyArea(piece.blocks));
        }
        if (piece.number == 0) {
            fix(RepairProblem::ZeroRun, 0, -1, piece.start, piece.start + piece.blocks - 1);
            continue;
        }
        // dataStart and dataEnd span the first to the last file piece, zeros between them
        // included. Files at 100 (10 blocks) and 115 (3 blocks) with zeros at 110 to 114 give 100
        // and 118, and the fix names blocks 100 to 117.
        if (files == 0)
            dataStart = piece.start;
        dataEnd = piece.start + piece.blocks;
        ++files;
        // The piece still counts in files and in the span, so the fix is reported, but it needs no
        // name.
        if (freeLost_)
            continue;
        const std::string name = lostName();
        Rad50Word words[2] = {0, 0};
        Rad50Word type = 0;
        parseFileName(name.c_str(), words, type);
        entries.push_back(newEntry(DirectoryEntry{Permanent, {words[0], words[1]}, type, std::uint16_t(piece.blocks), 0, 0}));
        (first.empty() ? first : last) = name;
    }
    // The fix of the files goes before those of the zeros after them.
    RepairFix* about = nullptr;
    if (files > 0) {
        // Counts the zero-run fixes at the end of the list that start at or past dataEnd. Zeros
        // before or between the files stay ahead of the files' fix.
        std::size_t zerosAfter = 0;
        while (zerosAfter < plan_.fixes.size() && plan_.fixes[plan_.fixes.size() - 1 - zerosAfter].problem == RepairProblem::ZeroRun &&
               plan_.fixes[plan_.fixes.size() - 1 - zerosAfter].numbers[0] >= dataEnd)
            ++zerosAfter;
        // The names given are told as one name, as two joined by "and", or as the first "to" the
        // last. With freeLost_ no name was made and the text stays empty.
        RepairFix lost{RepairProblem::LostRun, 0, -1, {dataStart, dataEnd - 1, 0}, std::string(), std::string(),
                       last.empty() ? first : first + (files == 2 ? " and " : " to ") + last, freeLost_};
        // heldBy is 0 if no segment is known to have held the entries.
        if (run.heldBy != 0) {
            const char* what = run.heldState == PlaceState::Zeros        ? "is all zeros"
                               : run.heldState == PlaceState::Unreadable ? "cannot be read"
                               : run.heldState == PlaceState::Missing    ? "lies past the end of the image"
                               : run.heldState == PlaceState::Segment    ? "is damaged after its last entry taken"
                                                                         : "makes no sense as a directory segment";
            lost.text = ": their entries were in segment " + std::to_string(run.heldBy) + ", which " + what;
        }
        plan_.fixes.insert(plan_.fixes.end() - std::ptrdiff_t(zerosAfter), lost);
        // Taken after the insert, as that may move the fixes. It stays good to the end of the
        // method, because neither placeLoose() nor lostName() adds a fix.
        about = &plan_.fixes[plan_.fixes.size() - 1 - zerosAfter];
    }
    // The segment that held the entries is the preferred place, so a rewritten segment goes where
    // the lost one was if that is free.
    if (placeLoose(entries, run.heldBy, about))
        return true;
    // No room: the run as one file, and the rest as before.
    std::vector<PlannedEntry> one;
    if (freeLost_ || files == 0) {
        one.push_back(emptyArea(run.blocks));
    } else {
        // Zeros before the first and after the last file piece stay free space; those in between
        // become part of the one file. For a run of 95 to 119 with data from 100 to 117 this gives
        // an empty area of 5, a file of 18 and an empty area of 2.
        if (dataStart > run.start)
            one.push_back(emptyArea(dataStart - run.start));
        // Names handed out in the first try stay taken, so this one is numbered after them. The
        // fix's text is replaced, and the earlier names are no longer told.
        const std::string name = lostName();
        Rad50Word words[2] = {0, 0};
        Rad50Word type = 0;
        parseFileName(name.c_str(), words, type);
        one.push_back(newEntry(DirectoryEntry{Permanent, {words[0], words[1]}, type, std::uint16_t(dataEnd - dataStart), 0, 0}));
        if (run.start + run.blocks > dataEnd)
            one.push_back(emptyArea(run.start + run.blocks - dataEnd));
        if (about != nullptr)
            about->other = "one file, " + name + ", for want of room in the directory";
    }
    return placeLoose(one, run.heldBy, about);
}

// Adds to entries what the repaired directory says of one scanned entry, and reports each change
// as a fix. The lengths added must cover the same blocks as the scan gave the entry, because later
// entries and segments find their blocks by summing the lengths before them.
void Planner::takeEntry(const ScannedEntry& entry, std::vector<PlannedEntry>& entries)
{
    // The segment and slot of origin go with the entry, so that its extra bytes can still be found
    // if it ends up in another segment.
    PlannedEntry planned{entry.words, false, entry.segment, entry.slot};
    const int segment = entry.segment;
    const int slot = entry.slot;
    const std::string name = hostName(entry.read);
    const std::uint32_t last = entry.start + entry.words.length - 1;
    switch (entry.use) {
    case EntryUse::File:
        // Only a damaged status is replaced; otherwise the status read is kept.
        planned.status = entry.damage == EntryDamage::BadStatus ? std::uint16_t(Permanent) : entry.read.status;
        switch (entry.damage) {
        case EntryDamage::BadStatus:
            fix(RepairProblem::BadStatus, segment, slot, entry.read.status).name = name;
            break;
        case EntryDamage::SizeFromNeighbours:
            fix(RepairProblem::SizeFromNeighbours, segment, slot, entry.read.length, entry.words.length).name = name;
            break;
        case EntryDamage::CutAtNext:
            // The first number is the block where the file now stops, which is where the next one
            // starts: a file at 200 cut to 12 blocks gives 212 and 12.
            fix(RepairProblem::CutAtNext, segment, slot, entry.start + std::uint64_t(entry.words.length), entry.words.length)
                .name = name;
            break;
        case EntryDamage::CutAtLastBlock:
            fix(RepairProblem::CutAtLastBlock, segment, slot, 0, entry.words.length).name = name;
            break;
        case EntryDamage::CutAtImageEnd:
            fix(RepairProblem::CutAtImageEnd, segment, slot, scan_.imageBlocks, entry.words.length).name = name;
            break;
        default:
            break;
        }
        // A second fix for the same entry: a file can be both damaged and renamed. The name as
        // read and the new one are both told.
        if (entry.renamed) {
            RepairFix& renamed = fix(RepairProblem::SameName, segment, slot);
            renamed.name = name;
            renamed.other = hostName(entry.words);
        }
        entries.push_back(planned);
        break;
    case EntryUse::Empty:
        entries.push_back(planned);
        return;
    case EntryUse::Tentative: {
        RepairFix& tentative = fix(RepairProblem::Tentative, segment, slot, entry.words.length);
        // The name is told only if its first word is valid Radix-50 and its first two words are
        // not both zero.
        if (isRt11Rad50Word(entry.read.name[0]) && (entry.read.name[0] | entry.read.name[1]) != 0)
            tentative.name = " " + name;
        // The blocks stay described, as free space of the same length, so the files after it keep
        // their places.
        planned.status = Empty;
        entries.push_back(planned);
        return;
    }
    // The name is unusable but the blocks may hold data: they become a file under a new lost name
    // or, with freeLost_, an empty area. The reference lost stays valid across lostName(), which
    // adds no fix.
    case EntryUse::LostData: {
        RepairFix& lost = fix(entry.damage == EntryDamage::NoName ? RepairProblem::NoName : RepairProblem::BadName, segment,
                              slot, entry.read.status, entry.start, last);
        lost.frees = freeLost_;
        if (freeLost_) {
            planned.status = Empty;
        } else {
            lost.other = lostName();
            Rad50Word words[2] = {0, 0};
            Rad50Word type = 0;
            parseFileName(lost.other.c_str(), words, type);
            planned = newEntry(DirectoryEntry{Permanent, {words[0], words[1]}, type, entry.words.length, 0, 0});
        }
        entries.push_back(planned);
        break;
    }
    case EntryUse::Missing:
        fix(RepairProblem::PastImageEnd, segment, slot).name = name;
        // The file's data is not in the image, so its entry turns into an empty area of the same
        // length.
        planned.status = Empty;
        entries.push_back(planned);
        return;
    case EntryUse::Dropped:
        fix(RepairProblem::BeyondNext, segment, slot).name =
            kindOf(entry.read.status) == EntryKind::Permanent ? name
            : kindOf(entry.read.status) == EntryKind::Empty   ? "an empty area"
                                                              : "an entry";
        // No entry is added, so a dropped one takes up no blocks in the new layout.
        return;
    }
    // What is cut off a file at the image's end stays described, as an empty area.
    if (entry.cutBlocks > 0)
        entries.push_back(emptyArea(entry.cutBlocks));
}

// Lays one counting segment at its own place at the end of the chain, with its entries repaired.
// The scan's segments must come in block order, since nothing sorts the chain afterwards.
void Planner::takeSegment(std::size_t index)
{
    const ScannedSegment& segment = scan_.segments[index];
    const SegmentPlace& place = scan_.places[segment.number - 1];
    // The chain begins at segment 1: a new, empty one when it holds none that counts.
    if (chain_.empty() && segment.number != 1 && !used_[1]) {
        used_[1] = true;
        chain_.push_back(NewSegment{1, -1, plan_.fixes.size(), {}});
    }
    // fixAt is taken before any fix of this segment is added, so that a link fix can later go
    // ahead of them all.
    NewSegment taken{segment.number, int(index), plan_.fixes.size(), {}};
    if (!segment.inChain) {
        const int before = chain_.empty() ? 0 : chain_.back().number;
        // The second number is the last data block, one less than end: 100 and 150 are told as 100
        // to 149. A segment without blocks gives begin twice.
        RepairFix& found = fix(RepairProblem::SegmentFound, segment.number, -1, segment.begin,
                               segment.end > segment.begin ? segment.end - 1 : segment.begin, std::uint64_t(before));
        if (before != 0)
            found.text = ", after segment " + std::to_string(before) + "'s files";
    }
    if (segment.begin != place.header.begin)
        fix(RepairProblem::FirstDataBlock, segment.number, -1, place.header.begin, segment.begin);
    for (int i = segment.firstEntry; i < segment.firstEntry + segment.entryCount; ++i)
        takeEntry(scan_.entries[std::size_t(i)], taken.entries);
    // Entries that no longer fit their segment move into one of their own.
    std::vector<PlannedEntry> spill;
    // Repaired entries can outnumber the slots, as cut files add empty areas. With room for 72, a
    // list of 75 keeps 72 and passes on the last 3.
    if (taken.entries.size() > std::size_t(fit_)) {
        spill.assign(taken.entries.begin() + fit_, taken.entries.end());
        taken.entries.resize(std::size_t(fit_));
    }
    chain_.push_back(taken);
    if (!spill.empty()) {
        const int number = freePlace(0);
        if (number != 0) {
            fix(RepairProblem::SegmentSplit, segment.number, -1, spill.size(), std::uint64_t(number));
            used_[number] = true;
            // The new segment directly follows the one it was split from, so the moved entries
            // keep their blocks.
            chain_.push_back(NewSegment{number, -1, plan_.fixes.size(), spill});
        }
    }
}

// The next words of the segments laid, and each change of one said.
void Planner::fixLinks()
{
    // Goes from the last segment to the first: an insert at one segment's fixAt then leaves the
    // smaller or equal fixAt of those still to come correct.
    for (std::size_t k = chain_.size(); k-- > 0;) {
        const NewSegment& segment = chain_[k];
        // A segment written anew had no link before, so there is no change to tell.
        if (segment.scanned < 0)
            continue;
        const SegmentPlace& place = scan_.places[segment.number - 1];
        const int next = k + 1 < chain_.size() ? chain_[k + 1].number : 0;
        const int old = place.header.next;
        // If the header of segment 2 says 5 and the next one laid is 3, a fix from 5 to 3 is made;
        // an equal number needs none.
        if (old == next)
            continue;
        RepairFix broken{RepairProblem::ChainBroken, segment.number, -1, {std::uint64_t(old), std::uint64_t(next), 0},
                         std::string(), std::string(), next == 0 ? "0, the end of the chain" : std::to_string(next), false};
        // The order of these tests matters: 0 and numbers past the allocated segments have to be
        // ruled out before old - 1 indexes the places. Here old is 0 while next is not, so
        // segments do follow.
        if (old == 0)
            broken.text = " (the end of the chain), but segments follow";
        else if (old > MaxSegments)
            broken.text = ", outside 1 to 31";
        else if (old > scan_.segmentsAllocated)
            broken.text = ", beyond the segments allocated";
        else if (scan_.places[old - 1].inChain && scan_.chainEnd == ChainEnd::Loops && segment.number == scan_.chainLast)
            broken.text = ", which the chain has reached already";
        else
            switch (scan_.places[old - 1].state) {
            case PlaceState::Zeros:
                broken.text = ", which is all zeros";
                break;
            case PlaceState::Garbled:
                broken.text = ", which makes no sense as a directory segment";
                break;
            case PlaceState::Unreadable:
                broken.text = ", which cannot be read";
                break;
            case PlaceState::Missing:
                broken.text = ", which lies past the end of the image";
                break;
            case PlaceState::Data:
            case PlaceState::Segment:
                broken.text = ", whose files do not follow its own";
                break;
            }
        plan_.fixes.insert(plan_.fixes.begin() + std::ptrdiff_t(segment.fixAt), broken);
    }
}

// Turns the chain into a directory plan, has it checked, encodes each segment and collects the
// blocks that differ from the volume. plan_.writes is filled only at the end, so a plan found
// unsound leaves it empty.
Status Planner::encode()
{
    auto plan = std::make_unique<DirectoryPlan>();
    plan->segmentsAllocated = scan_.segmentsAllocated;
    plan->extraBytes = scan_.extraBytes;
    plan->highestInUse = std::uint16_t(highest_);
    plan->volumeBlocks = scan_.mostBlocks;
    plan->segmentCount = int(chain_.size());
    // Runs through all segments as the first block of the next entry. With data from block 14 and
    // a first segment whose lengths add up to 36, the second begins at 50.
    std::uint32_t at = scan_.dataStart;
    for (std::size_t k = 0; k < chain_.size(); ++k) {
        const NewSegment& from = chain_[k];
        PlannedSegment& segment = plan->segments[k];
        segment.number = from.number;
        segment.header = SegmentHeader{scan_.segmentsAllocated, 0, std::uint16_t(highest_), scan_.extraBytes,
                                       std::uint16_t(at)};
        segment.keepsHighWord = from.number != 1 && from.scanned >= 0;
        segment.count = int(from.entries.size());
        segment.emptyCount = 0;
        for (std::size_t i = 0; i < from.entries.size(); ++i) {
            segment.entries[i] = from.entries[i];
            segment.emptyCount += kindOf(from.entries[i].status) == EntryKind::Empty ? 1 : 0;
            at += from.entries[i].length;
        }
    }
    // Checked before any encoding, so that no bytes are made from a layout that breaks the
    // directory's rules.
    if (const char* problem = planProblem(*plan)) {
        Status status = statusOf(StatusCode::Unsound);
        status.text = problem;
        return status;
    }
    // The places as read: the extra bytes of the entries kept come from there.
    struct Places {
        SegmentBytesRead bytes;
    };
    auto places = std::make_unique<Places>();
    SegmentBytesRead& read = places->bytes;
    // Places that lie past the image's end are not read and count as zeros.
    std::memset(read, 0, sizeof read);
    for (int number = 1; number <= MaxSegments; ++number)
        if (scan_.places[number - 1].state != PlaceState::Missing)
            readBlocks(medium_.volume, std::uint32_t(segmentBlock(number)), SegmentBlocks, read[number - 1]);
    for (int k = 0; k < plan->segmentCount; ++k) {
        const int number = plan->segments[k].number;
        std::uint8_t bytes[SegmentBytes];
        // A segment written anew starts from zeros; one that counts keeps what lies behind it.
        if (chain_[std::size_t(k)].scanned >= 0)
            std::memcpy(bytes, read[number - 1], sizeof bytes);
        else
            std::memset(bytes, 0, sizeof bytes);
        // All the places read are passed, not just this one: an entry split off into a new segment
        // still has its extra bytes in the old one.
        encodeSegment(*plan, k, read, bytes);
        for (int half = 0; half < SegmentBlocks; ++half) {
            const std::uint8_t* fresh = bytes + half * BlockSize;
            // Only a half that differs is written, so a segment that needs no change causes no
            // write.
            if (std::memcmp(fresh, read[number - 1] + half * BlockSize, BlockSize) != 0)
                blocks_.push_back(BlockWrite{std::uint32_t(segmentBlock(number) + half),
                                             std::vector<std::uint8_t>(fresh, fresh + BlockSize)});
        }
    }
    // The chain follows the data, not the segment numbers, so the blocks can arrive out of order.
    // Joining neighbours below needs them sorted: blocks 6, 7 and 10 become one write of two
    // blocks at 6 and one of a single block at 10.
    std::sort(blocks_.begin(), blocks_.end(), [](const BlockWrite& a, const BlockWrite& b) { return a.block < b.block; });
    for (BlockWrite& block : blocks_) {
        if (!plan_.writes.empty()) {
            BlockWrite& run = plan_.writes.back();
            if (run.block + run.bytes.size() / BlockSize == block.block) {
                run.bytes.insert(run.bytes.end(), block.bytes.begin(), block.bytes.end());
                continue;
            }
        }
        plan_.writes.push_back(std::move(block));
    }
    return Status{};
}

// Runs the ordinary volume check on the overlay, without writing to the volume, and stores its
// count in problemsLeft. It needs the finished plan_.writes, so it comes after encode().
void Planner::verify()
{
    Overlay overlay{&medium_.volume, &plan_.writes};
    std::uint64_t size = medium_.volume.size;
    // A write may lie past the present end of the image; the size then grows to the end of that
    // write.
    for (const BlockWrite& write : plan_.writes)
        size = std::max<std::uint64_t>(size, std::uint64_t(write.block) * BlockSize + write.bytes.size());
    auto checked = std::make_unique<Medium>();
    checked->order = medium_.order;
    checked->reason = OrderReason::ChecksOut;
    checked->volumeBlocks = medium_.volumeBlocks;
    checked->contentBytes = medium_.contentBytes;
    // The image reads through a pointer to the local overlay, so it must not be used after this
    // method returns.
    checked->volume = imageOfReader(readOverlay, &overlay, size);
    auto directory = std::make_unique<VolumeDirectory>();
    readVolumeDirectory(checked->volume, *directory);
    plan_.problemsLeft = checkVolume(*checked, *directory, nullptr, nullptr);
}

// The order of the steps carries the result: names and places in use are marked first, runs and
// segments are laid in block order, then links and the highest number are settled, and only then
// is the directory encoded and checked. After a failure the plan may hold fixes but no writes.
Status Planner::run()
{
    plan_.fixes.clear();
    plan_.writes.clear();
    plan_.problemsLeft = 0;
    if (!scan_.holdsDirectory)
        return statusOf(StatusCode::NoDirectoryFound);
    fit_ = entriesThatFit(EntryBytes + scan_.extraBytes);
    // Two slots are held back, so 72 entries give a limit of 70; the limit never goes below 1.
    appendLimit_ = std::max(1, fit_ - 2);
    names_->clear();
    // All names kept are entered before any lost name is made, so that a new name cannot match a
    // file laid later. The repaired words are used, since a renamed file counts under its new
    // name.
    for (const ScannedEntry& entry : scan_.entries)
        if (entry.use == EntryUse::File) {
            FileName name;
            hostNameOf(entry.words, false, name);
            names_->take(name, 0);
        }
    // Marked before anything is laid, or a lost run could be given a place whose segment is still
    // to come.
    for (const ScannedSegment& segment : scan_.segments)
        used_[segment.number] = true;

    fixHomeBlock();
    const SegmentPlace& first = scan_.places[0];
    // The header of place 1 is compared only if the scan took it for a segment; otherwise its
    // fields mean nothing.
    const bool firstCounts = first.state == PlaceState::Segment;
    if (firstCounts && first.header.segs != scan_.segmentsAllocated)
        fix(RepairProblem::SegmentsAllocated, 1, -1, first.header.segs, scan_.segmentsAllocated);
    if (firstCounts && first.header.filler != scan_.extraBytes)
        fix(RepairProblem::ExtraBytes, 1, -1, first.header.filler, scan_.extraBytes);
    // The highest segment in use is known only once the chain is complete, but its fix belongs
    // with these header fixes, so the spot is kept.
    const std::size_t highFixAt = plan_.fixes.size();

    std::size_t run = 0;
    for (std::size_t k = 0; k < scan_.segments.size(); ++k) {
        // A run that starts at or before the segment's first block goes in ahead of it. The + 1 is
        // done in 64 bits so that it cannot wrap. The index run only moves forward, which relies
        // on the runs being in block order.
        for (; run < scan_.runs.size() && scan_.runs[run].start < scan_.segments[k].begin + std::uint64_t(1); ++run)
            if (!takeRun(scan_.runs[run]))
                return statusOf(StatusCode::NoRoomForLost);
        takeSegment(k);
    }
    // The runs left over start after the last segment's first block and go to the end of the
    // chain.
    for (; run < scan_.runs.size(); ++run)
        if (!takeRun(scan_.runs[run]))
            return statusOf(StatusCode::NoRoomForLost);
    if (chain_.empty()) {
        // Nothing counts, and nothing lies after the directory: an empty segment 1 is written,
        // and said.
        const PlaceState state = scan_.places[0].state;
        fix(RepairProblem::FirstSegmentAnew, 1, -1).text = state == PlaceState::Zeros        ? "is all zeros"
                                                           : state == PlaceState::Unreadable ? "cannot be read"
                                                           : state == PlaceState::Missing    ? "lies past the end of the image"
                                                                                             : "makes no sense as a directory segment";
        chain_.push_back(NewSegment{1, -1, plan_.fixes.size(), {}});
    }
    for (const NewSegment& segment : chain_)
        highest_ = std::max(highest_, segment.number);
    // Has to come before the insert at highFixAt, which would shift the fixAt positions that this
    // step uses.
    fixLinks();
    if (firstCounts && first.header.high != highest_)
        plan_.fixes.insert(plan_.fixes.begin() + std::ptrdiff_t(highFixAt),
                           RepairFix{RepairProblem::HighestInUse, 1, -1, {first.header.high, std::uint64_t(highest_), 0},
                                     std::string(), std::string(), std::string(), false});
    if (Status status = encode(); !status.ok())
        return status;
    verify();
    return Status{};
}

} // namespace

Status planRepair(const Medium& medium, const VolumeScan& scan, bool freeLost, RepairPlan& plan)
{
    auto planner = std::make_unique<Planner>(medium, scan, freeLost, plan);
    return planner->run();
}

} // namespace rt11vol

// SPDX-License-Identifier: MIT
// check.cpp - every problem of a volume, in the order of the chain: what the walk found, and
// what only a look at all of it shows.
#include "detail/volume_directory.h"
#include "detail/checking.h"

#include <rt11vol/check.h>
#include <rt11vol/home_block.h>
#include <rt11vol/host_names.h>
#include <rt11vol/recovery.h>

#include <memory>

namespace rt11vol {

namespace {

class Checker {
public:
    Checker(const Medium& medium, const VolumeDirectory& directory, FindingVisitor visit, void* context)
        : medium_(medium), directory_(directory), visit_(visit), context_(context)
    {
    }

    int run();

private:
    void say(FindingKind kind, int segment, int entry, int other, std::uint64_t first, std::uint64_t last,
             const Problem* problem = nullptr)
    {
        // An impossible date is shown as no date, and changes nothing else; a tentative file
        // that a write left is free space; RT-11 names every BAD file FILE.BAD: notes, as
        // RT-11 itself lists and changes such a volume.
        const bool isNote = kind == FindingKind::ShortFloppy || kind == FindingKind::ShortImage ||
                            kind == FindingKind::OrderGuessed ||
                            kind == FindingKind::TentativeFile || kind == FindingKind::SameBadName ||
                            kind == FindingKind::SegmentsBeyond ||
                            (problem != nullptr && problem->kind == ProblemKind::ImpossibleDate);
        if (!isNote)
            ++problems_;
        if (visit_ != nullptr)
            visit_(context_, Finding{kind, isNote, segment, entry, other, problem, first, last});
    }
    void checkMedium();
    void walkProblems(bool (*belongs)(const Problem&, int segment, int slot), int segment, int slot);
    void checkEntry(int index);
    bool sayDamagedSegment(const VolumeSegment& segment);
    void sayChainBreak(bool broken, int lastSound);

    const Medium& medium_;
    const VolumeDirectory& directory_;
    FindingVisitor visit_;
    void* context_;
    int problems_ = 0;
    std::unique_ptr<NameTable> names_ = std::make_unique<NameTable>();
};

// What the image itself shows: a home block that points elsewhere, sectors that an ImageDisk
// file could not read, a floppy image that ends early.
void Checker::checkMedium()
{
    const Image& volume = medium_.volume;
    std::uint8_t block[BlockSize];
    if (readBlocks(volume, 1, 1, block).bytes == sizeof block) {
        const HomeBlock home = decodeHomeBlock(block);
        if (!home.zeros && home.directoryBlock != FirstSegmentBlock)
            say(FindingKind::HomeBlockDirectory, 0, -1, 0, home.directoryBlock, 0);
    }
    if (medium_.unreadableSectors > 0) {
        // Every block of the volume, a run of unreadable ones to a finding.
        long long first = -1;
        const std::uint64_t blocks = medium_.volumeBlocks;
        for (std::uint64_t at = 0; at <= blocks; ++at) {
            const bool unreadable =
                at < blocks && readBlocks(volume, std::uint32_t(at), 1, block).error == UnreadableSector;
            if (unreadable && first < 0)
                first = static_cast<long long>(at);
            if (!unreadable && first >= 0) {
                say(FindingKind::UnreadableBlocks, 0, -1, 0, std::uint64_t(first), at - 1);
                first = -1;
            }
        }
    }
    if (const std::uint64_t whole = physicalMediumBytes(medium_.order); whole > medium_.contentBytes)
        say(FindingKind::ShortFloppy, 0, -1, 0, medium_.contentBytes, whole);
    // An image in block order cut short where no file lies (a file past its end is a problem
    // of its own): the directory's free areas run past its end.
    const bool sound = directory_.summary.complete && medium_.reason != OrderReason::NoneFits;
    if (medium_.order == SectorOrder::Logical && directory_.segmentCount > 0 && sound) {
        const std::uint64_t held = medium_.volume.size / BlockSize;
        const std::uint64_t end = directory_.segments[directory_.segmentCount - 1].endBlock;
        bool filesPast = false;
        for (int i = 0; i < directory_.entryCount; ++i) {
            const VolumeEntry& entry = directory_.entries[i];
            filesPast = filesPast || (entry.kind != EntryKind::Empty && entry.kind != EntryKind::Tentative &&
                                      entry.length > 0 && entry.startBlock + std::uint64_t(entry.length) > held);
        }
        if (end > held && held > 0 && !filesPast)
            say(FindingKind::ShortImage, 0, -1, 0, held, end);
    }
}

void Checker::walkProblems(bool (*belongs)(const Problem&, int segment, int slot), int segment, int slot)
{
    for (int i = 0; i < directory_.problemCount; ++i) {
        const Problem& problem = directory_.problems[i];
        if (belongs(problem, segment, slot))
            say(FindingKind::WalkProblem, problem.segment, -1, 0, 0, 0, &problem);
    }
}

bool isHeaderProblem(const Problem& problem, int, int)
{
    return problem.kind == ProblemKind::BadSegmentCount || problem.kind == ProblemKind::BadExtraBytes;
}

bool isEntryProblem(const Problem& problem, int segment, int slot)
{
    return problem.slot >= 0 && problem.segment == segment && problem.slot == slot;
}

bool isSegmentProblem(const Problem& problem, int segment, int)
{
    return problem.slot < 0 && problem.segment == segment && !isHeaderProblem(problem, 0, 0) &&
           problem.kind != ProblemKind::SegmentMissing && problem.kind != ProblemKind::SegmentUnreadable;
}

bool isMissingSegment(const Problem& problem, int, int)
{
    return problem.kind == ProblemKind::SegmentMissing || problem.kind == ProblemKind::SegmentUnreadable;
}

bool holdsUnusedRad50(const VolumeEntry& entry)
{
    return !isRt11Rad50Word(entry.name[0]) || !isRt11Rad50Word(entry.name[1]) || !isRt11Rad50Word(entry.type);
}

void Checker::checkEntry(int index)
{
    const VolumeEntry& entry = directory_.entries[index];
    walkProblems(isEntryProblem, entry.segment, entry.slot);
    // No block of an entry can lie past the volume's last; a file past the image's end is
    // said so below.
    const std::uint64_t most = mostVolumeBlocks(medium_);
    const std::uint64_t entryEnd = entry.startBlock + std::uint64_t(entry.length);
    const bool pastImage = entry.kind == EntryKind::Permanent && entry.length > 0 && entryEnd > medium_.volume.size / BlockSize;
    if (entryEnd > most && !pastImage)
        say(FindingKind::PastLastBlock, entry.segment, index, 0, most, 0);
    // A tentative entry is free space, its name no file's.
    if (entry.kind == EntryKind::Tentative)
        say(FindingKind::TentativeFile, entry.segment, index, 0, 0, 0);
    if (entry.kind != EntryKind::Permanent)
        return;
    if (holdsUnusedRad50(entry))
        say(FindingKind::UnusedRad50, entry.segment, index, 0, 0, 0);

    const std::uint64_t imageBlocks = medium_.volume.size / BlockSize;
    const std::uint64_t end = entry.startBlock + std::uint64_t(entry.length);
    if (entry.length > 0 && end > imageBlocks)
        say(FindingKind::PastImageEnd, entry.segment, index, 0, imageBlocks, 0);
    // Names are compared as the host sees them: "AB " and "A B" are both AB there.
    FileName name;
    hostNameOf(entry, false, name);
    const int earlier = names_->take(name, index);
    if (earlier >= 0)
        say(entry.type == BadType ? FindingKind::SameBadName : FindingKind::SameName, entry.segment, index, earlier,
            0, 0);
}

// A segment of the chain that is all zeros, or whose words make none, is one finding, not one
// for each of its entries.
bool Checker::sayDamagedSegment(const VolumeSegment& segment)
{
    if (segment.entryCount == 0)
        return false;
    std::uint8_t bytes[2 * BlockSize];
    if (readBlocks(medium_.volume, std::uint32_t(FirstSegmentBlock + 2 * (segment.number - 1)), 2, bytes).bytes != sizeof bytes)
        return false;
    switch (judgeSegment(bytes, directory_.summary.extraBytes)) {
    case PlaceState::Zeros:
        say(FindingKind::SegmentZeros, segment.number, -1, 0, std::uint64_t(segment.entryCount), 0);
        return true;
    case PlaceState::Garbled:
        say(FindingKind::SegmentGarbled, segment.number, -1, 0, std::uint64_t(segment.entryCount), 0);
        return true;
    default:
        return false;
    }
}

// How many segments that the chain does not reach look intact, as a recovery finds them, when
// it breaks or ends before them after lastSound, its last sound segment; said when there are.
void Checker::sayChainBreak(bool broken, int lastSound)
{
    // A whole chain that reaches the highest segment in use leaves none out.
    const VolumeSummary& summary = directory_.summary;
    if (!broken && (!summary.complete || summary.highestInUse == summary.highestRead))
        return;
    auto scan = std::make_unique<VolumeScan>();
    scanVolume(medium_, *scan);
    std::uint64_t beyond = 0;
    for (const ScannedSegment& segment : scan->segments) {
        bool walked = false;
        for (int k = 0; k < directory_.segmentCount; ++k)
            walked = walked || directory_.segments[k].number == segment.number;
        beyond += walked ? 0 : 1;
    }
    if (beyond > 0 && lastSound > 0)
        say(FindingKind::SegmentsBeyond, lastSound, -1, broken ? 0 : 1, beyond, 0);
}

int Checker::run()
{
    names_->clear();
    checkMedium();
    walkProblems(isHeaderProblem, 0, 0);
    bool broken = false;
    int lastSound = 0;
    for (int k = 0; k < directory_.segmentCount; ++k) {
        const VolumeSegment& segment = directory_.segments[k];
        const VolumeSegment* before = k > 0 ? &directory_.segments[k - 1] : nullptr;
        if (sayDamagedSegment(segment)) {
            broken = true;
            continue;
        }
        if (!broken)
            lastSound = segment.number;
        if (before != nullptr && segment.header.begin != before->endBlock)
            say(FindingKind::DataNotFollowing, segment.number, -1, before->number, segment.header.begin,
                before->endBlock);
        for (int entry = segment.firstEntry; entry < segment.firstEntry + segment.entryCount; ++entry)
            checkEntry(entry);
        walkProblems(isSegmentProblem, segment.number, -1);
    }
    walkProblems(isMissingSegment, 0, 0);
    for (int i = 0; i < directory_.problemCount; ++i)
        broken = broken || (endsWalk(directory_.problems[i].kind) && directory_.problems[i].kind != ProblemKind::BadExtraBytes &&
                            directory_.problems[i].kind != ProblemKind::BadSegmentCount);
    sayChainBreak(broken, lastSound);
    const VolumeSummary& summary = directory_.summary;
    if (summary.complete && summary.highestInUse != summary.highestRead)
        say(FindingKind::HighestInUse, 1, -1, 0, summary.highestInUse, std::uint64_t(summary.highestRead));
    // Said last, as it is about all that was found before.
    if (medium_.reason == OrderReason::NoneFits && medium_.ordersTried > 1)
        say(FindingKind::OrderGuessed, 0, -1, 0, 0, 0);
    return problems_;
}

} // namespace

std::uint64_t mostVolumeBlocks(const Medium& medium)
{
    if (medium.order != SectorOrder::Logical)
        return medium.volumeBlocks;
    return medium.volumeBlocks > 65535 ? medium.volumeBlocks : 65535;
}

int checkVolume(const Medium& medium, const VolumeDirectory& directory, FindingVisitor visit, void* context)
{
    return Checker(medium, directory, visit, context).run();
}

} // namespace rt11vol

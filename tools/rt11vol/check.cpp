// SPDX-License-Identifier: MIT
// check.cpp - rt11vol check: every problem of the whole directory, one line each, in the order
// of the chain: what the walk found, and what only a look at all of it shows.
#include "commands.h"
#include "file_names.h"

#include <cstdarg>
#include <cstdio>

using namespace rt11vol;

namespace {

class Checker {
public:
    Checker(Run& run, bool silent) : run_(run), directory_(run.directory), silent_(silent) {}

    int findings() const { return findings_; }
    void run();

private:
    void finding(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void note(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void checkMedium();
    void checkOrder();
    void walkProblems(bool (*belongs)(const Problem&, int segment, int slot), int segment, int slot);
    void checkEntry(int index);

    Run& run_;
    const rt11vol::VolumeDirectory& directory_;
    bool silent_;
    int findings_ = 0;
};

void Checker::finding(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    ++findings_;
    if (silent_)
        return;
    run_.out.text(text);
    run_.out.character('\n');
}

void Checker::note(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (silent_)
        return;
    run_.out.text("note: ");
    run_.out.text(text);
    run_.out.character('\n');
}

// What the image itself shows: an order that had to be guessed, a home block that points
// elsewhere, sectors that an ImageDisk file could not read, a floppy image that ends early.
void Checker::checkMedium()
{
    const Medium& medium = run_.medium;
    std::uint8_t block[BlockSize];
    if (readBlocks(run_.image, 1, 1, block).bytes == sizeof block) {
        const HomeBlock home = decodeHomeBlock(block);
        if (!home.zeros && home.directoryBlock != FirstSegmentBlock)
            finding("home block: its first directory block is %u, not %ld", unsigned(home.directoryBlock),
                    FirstSegmentBlock);
    }
    if (medium.unreadableSectors > 0) {
        // Every block of the volume, a run of unreadable ones to a line.
        long long first = -1;
        const std::uint64_t blocks = medium.volumeBlocks;
        for (std::uint64_t at = 0; at <= blocks; ++at) {
            const bool unreadable =
                at < blocks && readBlocks(run_.image, std::uint32_t(at), 1, block).error == UnreadableSector;
            if (unreadable && first < 0)
                first = static_cast<long long>(at);
            if (!unreadable && first >= 0) {
                finding("blocks %lld to %llu: the image marks sectors of them unreadable", first,
                        static_cast<unsigned long long>(at - 1));
                first = -1;
            }
        }
    }
    if (const std::uint64_t whole = mediumBytes(medium); whole > medium.contentBytes)
        note("the image ends at byte %llu of the %s floppy's %llu; the rest reads as zeros, as an emulator "
             "reads it",
             static_cast<unsigned long long>(medium.contentBytes), orderName(medium.order),
             static_cast<unsigned long long>(whole));
}

// Said last, as it is about all that was found before.
void Checker::checkOrder()
{
    const Medium& medium = run_.medium;
    if (medium.reason == OrderReason::NoneFits && medium.ordersTried > 1)
        note("the sector order is a guess: the image could be a floppy in physical order, but no order makes "
             "sense of its directory; it is read in logical order");
}

void Checker::walkProblems(bool (*belongs)(const Problem&, int segment, int slot), int segment, int slot)
{
    for (int i = 0; i < directory_.problemCount; ++i) {
        const Problem& problem = directory_.problems[i];
        if (!belongs(problem, segment, slot))
            continue;
        char text[160];
        describeProblem(run_, problem, text, sizeof text);
        finding("%s", text);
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
    if (entry.kind != EntryKind::Permanent && entry.kind != EntryKind::Tentative)
        return;

    char place[48];
    describePlace(entry, place, sizeof place);
    FileName name;
    hostNameOf(entry, false, name);
    if (entry.kind == EntryKind::Tentative)
        finding("%s: a tentative file%s%s of %u blocks, left by a write that did not finish", place,
                name[0] != '\0' ? " " : "", name, unsigned(entry.length));
    if (holdsUnusedRad50(entry))
        finding("%s: the name words %u, %u and %u hold RADIX-50 codes that RT-11 never writes", place,
                unsigned(entry.name[0]), unsigned(entry.name[1]), unsigned(entry.type));
    if (entry.kind != EntryKind::Permanent)
        return;

    const unsigned long long imageBlocks = static_cast<unsigned long long>(run_.image.size) / BlockSize;
    const unsigned long long end = entry.startBlock + static_cast<unsigned long long>(entry.length);
    if (entry.length > 0 && end > imageBlocks)
        finding("%s: %s runs past the end of the image: it takes blocks %u to %llu, the image has %llu",
                place, name, unsigned(entry.startBlock), end - 1, imageBlocks);
    // Names are compared as the host sees them: "AB " and "A B" are both AB there.
    const int earlier = run_.names.take(name, index);
    if (earlier >= 0) {
        char earlierPlace[48];
        describePlace(directory_.entries[earlier], earlierPlace, sizeof earlierPlace);
        finding("%s: %s has the same name as the file at %s", place, name, earlierPlace);
    }
}

void Checker::run()
{
    checkMedium();
    walkProblems(isHeaderProblem, 0, 0);
    for (int k = 0; k < directory_.segmentCount; ++k) {
        const VolumeSegment& segment = directory_.segments[k];
        const VolumeSegment* before = k > 0 ? &directory_.segments[k - 1] : nullptr;
        if (before != nullptr && segment.header.begin != before->endBlock)
            finding("segment %d: its data start at block %u, but segment %d's end at block %u", segment.number,
                    unsigned(segment.header.begin), before->number, unsigned(before->endBlock));
        for (int entry = segment.firstEntry; entry < segment.firstEntry + segment.entryCount; ++entry)
            checkEntry(entry);
        walkProblems(isSegmentProblem, segment.number, -1);
    }
    walkProblems(isMissingSegment, 0, 0);
    const VolumeSummary& summary = directory_.summary;
    if (summary.complete && summary.highestInUse != summary.highestRead)
        finding("segment 1: the highest segment in use is %u, but the chain reaches segment %d",
                unsigned(summary.highestInUse), summary.highestRead);
    checkOrder();
}

} // namespace

int countFindings(Run& run)
{
    Checker checker(run, true);
    checker.run();
    run.names.clear();
    return checker.findings();
}

int checkVolume(Run& run)
{
    Checker checker(run, false);
    checker.run();
    if (!run.out.flush())
        run.report.trouble("cannot write to standard output");
    if (checker.findings() > 0)
        run.report.raise(ExitTrouble);
    return run.report.exitStatus();
}

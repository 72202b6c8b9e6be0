// SPDX-License-Identifier: MIT
// run.cpp - opens the image, reads its directory, and says what is wrong with it.
#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace rt11vol;

// Ties a command's Run to the session layer and turns what the library finds into text. Opening
// fills run.session through openSession, and volume() and medium() dereference the pointer it
// sets, so they may be used only after a successful opening and before closeVolume. Planned
// changes reach the image in commitPlan; a finishing call then flushes the output and returns the
// status the reporter has gathered. Overloads taking a Run forward to ones that need only a
// Reporter and the library's objects.
const char* readErrorText(int error) { return errorWords(error); }

void noteImageEnd(const Run& run) { noteImageEnd(run.report, run.medium()); }

void noteImageEnd(const Reporter& report, const Medium& medium)
{
    const auto ull = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    // A size above zero means that the order belongs to a floppy of fixed size, which is then the
    // end to compare with; otherwise the end of the volume serves.
    if (const std::uint64_t whole = physicalMediumBytes(medium.order); whole > 0) {
        report.note("the image ends at byte %llu of the %s floppy's %llu; the rest reads as zeros",
                    ull(medium.contentBytes), orderName(medium.order), ull(whole));
        return;
    }
    // The sum is in blocks and counts from the start of the medium, not of the partition: a start
    // of 100 and 50 volume blocks give 150 * BlockSize bytes.
    const std::uint64_t end = (medium.partitions[std::size_t(medium.partition)].start + medium.volumeBlocks) *
                              std::uint64_t(BlockSize);
    report.note("the image ends at byte %llu of the volume's %llu; the rest reads as zeros", ull(medium.contentBytes),
                ull(end));
}

void describeContainers(const Medium& medium, char* text, std::size_t size)
{
    // This also terminates the buffer, which the strlen below relies on, so size must be at least
    // 1.
    std::snprintf(text, size, "%s", medium.containerCount == 0 ? "none" : "");
    for (int i = 0; i < medium.containerCount; ++i) {
        // Each round appends at the present end: after "zip" used is 3, and "+imd" follows. A full
        // buffer cuts the list short, and size - used stays at least 1.
        const std::size_t used = std::strlen(text);
        std::snprintf(text + used, size - used, "%s%s", i > 0 ? "+" : "", containerName(medium.containers[i]));
    }
}

int openVolume(Run& run, const VolumeOptions& options, bool needsDirectory)
{
    return openSession(run.report, run.report.imagePath(), options, Access::Read, needsDirectory, run.session);
}

// The directory is required here. As the access is not Read, openSession does not raise the status
// for problems in it.
int openVolumeForChange(Run& run, const VolumeOptions& options, bool dryRun)
{
    // A dry run plans as a reader: nothing is written, nothing rolled back, nothing removed.
    return openSession(run.report, run.report.imagePath(), options, dryRun ? Access::Plan : Access::Change, true,
                       run.session);
}

void closeVolume(Run& run)
{
    // The volume was opened on the host's stores, so it goes first; the other order would leave a
    // live session over closed stores.
    run.session.volume.reset();
    closeHostVolume(run.session.host);
}

int commitPlan(Run& run)
{
    long long before = 0;
    long long after = 0;
    std::time_t modified = 0;
    // The size has to be taken before the commit. If it cannot be had, the commit goes ahead and
    // only the note about growth is lost.
    const bool known = lookAtHostImage(run.host(), before, modified) == 0;
    const Status status = run.volume().commit();
    // A short image grows where the change writes past its end: that is said.
    if (status.ok() && known && lookAtHostImage(run.host(), after, modified) == 0 && after > before)
        run.report.note("the image grew from %lld to %lld bytes: the change wrote blocks past its end", before, after);
    // This returns the reporter's worst status, so earlier trouble shows here even when the commit
    // itself succeeds.
    return reportStatus(run.report, status);
}

void noteGuessedOrder(Run& run)
{
    const Medium& medium = run.medium();
    // With a single order tried there was no choice to guess at, so nothing is said.
    if (medium.reason == OrderReason::NoneFits && medium.ordersTried > 1)
        run.report.note("the sector order is a guess: no order makes sense of the directory, so it is read in "
                        "logical order; a floppy in physical order needs --format");
}

int finishAfterChange(Run& run)
{
    if (!run.out.flush())
        run.report.note("cannot write to standard output; the change is made");
    return run.report.exitStatus();
}

int finishSession(Run& run)
{
    if (!run.out.flush())
        run.report.trouble("cannot write to standard output");
    // Read after the flush, so that a failed write counts in the result.
    return run.report.exitStatus();
}

void describePlace(const VolumeEntry& entry, char* text, std::size_t size)
{
    std::snprintf(text, size, "segment %d, slot %d", entry.segment, entry.slot + 1);
}

void describeProblem(const Volume& volume, const Problem& problem, char* text, std::size_t size)
{
    const VolumeSummary& summary = volume.summary();
    const int segment = problem.segment;
    const int slot = problem.slot + 1;
    const long value = problem.value;
    switch (problem.kind) {
    // A value above MaxSegments can be no segment of any directory; a smaller one is only past
    // what this directory has allocated.
    case ProblemKind::NextOutOfRange:
        if (value > MaxSegments)
            std::snprintf(text, size, "segment %d: its next segment, %ld, is outside 1 to %d", segment, value,
                          MaxSegments);
        else
            std::snprintf(text, size, "segment %d: its next segment, %ld, is beyond the segments allocated",
                          segment, value);
        return;
    case ProblemKind::SegmentRevisited:
        std::snprintf(text, size, "segment %d: its next segment, %ld, was read already: the chain loops", segment,
                      value);
        return;
    case ProblemKind::SegmentMissing:
        std::snprintf(text, size, "segment %d: the image ends before the whole segment", segment);
        return;
    case ProblemKind::SegmentUnreadable:
        std::snprintf(text, size, "segment %d: cannot be read: the image gave a read error", segment);
        return;
    // An odd value such as 3 is called odd even if it is also too large; the second wording is
    // left for even values.
    case ProblemKind::BadExtraBytes:
        std::snprintf(text, size, "segment 1: the extra bytes per entry, %ld, %s", value,
                      value % 2 != 0 ? "are an odd number" : "leave no room for an entry");
        return;
    case ProblemKind::BadSegmentCount:
        std::snprintf(text, size, "segment 1: %ld segments allocated is outside 1 to %d", value, MaxSegments);
        return;
    case ProblemKind::NoEndOfSegment:
        std::snprintf(text, size, "segment %d: no end-of-segment mark behind its last entry", segment);
        return;
    // A segment takes two blocks, so 4 allocated segments from block 6 end at 6 + 2 * 4 - 1 = 13.
    // The message spells out the 6, which has to agree with FirstSegmentBlock.
    case ProblemKind::DataOverDirectory:
        std::snprintf(text, size, "segment %d: its data start at block %ld, inside the directory (blocks 6 to %d)",
                      segment, value, int(FirstSegmentBlock) + 2 * summary.segmentsAllocated - 1);
        return;
    case ProblemKind::UnknownStatus:
        std::snprintf(text, size, "segment %d, slot %d: unknown status 0x%04lx", segment, slot, value);
        return;
    // The entry is sought with problem.slot, which counts from 0 as entry.slot does; the local
    // slot is already one higher and would find the neighbour.
    case ProblemKind::ImpossibleDate: {
        FileName name = "";
        for (const VolumeEntry& entry : volume.entries())
            if (entry.segment == segment && entry.slot == problem.slot)
                hostNameOf(entry, false, name);
        std::snprintf(text, size, "%s (segment %d, slot %d): impossible date word 0x%04lx, shown as no date", name,
                      segment, slot, value);
        return;
    }
    }
    // Each case above returns, so this serves a kind that has no case yet and keeps text from
    // being left unset.
    std::snprintf(text, size, "segment %d: a problem", segment);
}

void reportProblems(const Run& run, bool dates) { reportProblems(run.report, run.volume(), dates); }

void reportProblems(const Reporter& report, const Volume& volume, bool dates)
{
    // Problems are said as notes and leave the status alone; for a reader that needs the
    // directory, openSession has already raised it.
    int count = 0;
    const Problem* problems = volume.problems(count);
    for (int i = 0; i < count; ++i) {
        if (problems[i].kind == ProblemKind::ImpossibleDate && !dates)
            continue;
        char text[160];
        describeProblem(volume, problems[i], text, sizeof text);
        // The text is passed as an argument, so that a percent sign in it is printed and not taken
        // as a format.
        report.note("%s", text);
    }
}

void reportUnmatchedNames(Run& run, const rt11vol::FileChoice& choice, char* const* names, int count)
{
    reportUnmatchedNames(run.report, choice, names, count);
}

void reportUnmatchedNames(Reporter& report, const rt11vol::FileChoice& choice, char* const* names, int count)
{
    // Patterns are matched to their counts by position, so names must be in the order that choice
    // was given them, and the files must have been chosen already.
    for (int n = 0; n < count; ++n)
        if (choice.matchesOf(n) == 0)
            report.trouble("no file matches \"%s\"", names[n]);
}

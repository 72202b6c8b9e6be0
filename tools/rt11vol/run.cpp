// SPDX-License-Identifier: MIT
// run.cpp - opens the image, reads its directory, and says what is wrong with it.
#include "run.h"

#include <cstdio>

using namespace rt11vol;

int openVolume(Run& run)
{
    Reporter& report = run.report;
    int error = 0;
    switch (openHostImage(report.imagePath(), run.host, error)) {
    case ImageOpening::Opened:
        break;
    case ImageOpening::Failed:
        report.failure("cannot open: %s", errorText(error));
        return report.exitStatus();
    case ImageOpening::NotAFile:
        report.failure("not a disk image: it is neither a regular file nor a block device");
        return report.exitStatus();
    }
    // Whatever the command writes to standard output would go into the image.
    if (isSameFile(identityOfStandardOutput(), run.host.identity)) {
        report.failure("input file is output file");
        return report.exitStatus();
    }
    run.image = imageOfHostFile(run.host);
    readVolumeDirectory(run.image, run.directory);

    const VolumeSummary& summary = run.directory.summary;
    if (!summary.firstSegmentRead) {
        if (summary.readFailed)
            report.failure("cannot read the first directory segment (blocks 6 and 7)");
        else
            report.failure("no RT-11 directory: the image does not hold its first segment (blocks 6 and 7) whole");
        return report.exitStatus();
    }
    if (summary.segmentsAllocated < 1 || summary.segmentsAllocated > MaxSegments) {
        report.failure("no RT-11 directory: segment 1 claims %u segments allocated, outside 1 to %d",
                       unsigned(summary.segmentsAllocated), MaxSegments);
        return report.exitStatus();
    }
    // An impossible date is only shown as no date; anything else wrong is trouble.
    for (int i = 0; i < run.directory.problemCount; ++i)
        if (run.directory.problems[i].kind != ProblemKind::ImpossibleDate)
            report.raise(ExitTrouble);
    run.names.clear();
    return ExitSuccess;
}

void closeVolume(Run& run) { closeHostImage(run.host); }

void describePlace(const VolumeEntry& entry, char* text, std::size_t size)
{
    std::snprintf(text, size, "segment %d, slot %d", entry.segment, entry.slot + 1);
}

void describeProblem(const Run& run, const Problem& problem, char* text, std::size_t size)
{
    const int segment = problem.segment;
    const int slot = problem.slot + 1;
    const long value = problem.value;
    switch (problem.kind) {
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
    case ProblemKind::DataOverDirectory:
        std::snprintf(text, size, "segment %d: its data start at block %ld, inside the directory (blocks 6 to %d)",
                      segment, value, int(FirstSegmentBlock) + 2 * run.directory.summary.segmentsAllocated - 1);
        return;
    case ProblemKind::UnknownStatus:
        std::snprintf(text, size, "segment %d, slot %d: unknown status 0x%04lx", segment, slot, value);
        return;
    case ProblemKind::ImpossibleDate:
        std::snprintf(text, size, "segment %d, slot %d: impossible date word 0x%04lx, shown as no date", segment,
                      slot, value);
        return;
    }
    std::snprintf(text, size, "segment %d: a problem", segment);
}

void reportProblems(const Run& run)
{
    for (int i = 0; i < run.directory.problemCount; ++i) {
        char text[160];
        describeProblem(run, run.directory.problems[i], text, sizeof text);
        run.report.note("%s", text);
    }
}

// SPDX-License-Identifier: MIT
// volume.cpp - opens the image, walks its directory into fixed tables, and reports about it.
#include "volume.h"

#include <cstdarg>
#include <cstdio>

using namespace rt11vol;

namespace {

// Opens an image, has the library walk its directory through three callbacks, and turns what they
// gathered into tables, messages and an exit status. The callbacks append to file-wide tables,
// while their counters live in a Tables on openVolume's stack, reached through the visitor's
// context pointer. Because the tables are shared, opening another volume overwrites the entries,
// problems and segments that an earlier Volume points to. Messages go through report, and the
// status in the Volume gathers the outcome as the command goes on.
VolumeEntry entryTable[MaxVolumeEntries];
// Each entry can bring two problems (status and date), each segment one, the walk's end one.
Problem problemTable[2 * MaxVolumeEntries + MaxSegments + 4];
SegmentSpan segmentTable[MaxSegments];

struct Tables {
    int entries;
    int problems;
    int segments;
};

void keepEntry(void* context, const VolumeEntry& entry)
{
    Tables& tables = *static_cast<Tables*>(context);
    // A full table drops further entries silently, so the count stays a valid bound for loops over
    // the table.
    if (tables.entries < MaxVolumeEntries)
        entryTable[tables.entries++] = entry;
}

void keepProblem(void* context, const Problem& problem)
{
    Tables& tables = *static_cast<Tables*>(context);
    if (tables.problems < int(sizeof problemTable / sizeof problemTable[0]))
        problemTable[tables.problems++] = problem;
}

void keepSegment(void* context, int segment, std::uint32_t firstBlock, std::uint32_t endBlock)
{
    Tables& tables = *static_cast<Tables*>(context);
    if (tables.segments < MaxSegments)
        segmentTable[tables.segments++] = SegmentSpan{segment, firstBlock, endBlock};
}

} // namespace

int openVolume(const char* path, Volume& volume)
{
    // Zeroes the status, counts and table pointers, so after a failed open reportWalkProblems
    // finds nothing to print.
    volume = Volume{};
    volume.path = path;
    const int error = openImage(path, volume.image);
    if (error != 0) {
        std::fprintf(stderr, "rt11vol: %s: cannot open: %s\n", path, errorText(error));
        return volume.exitStatus = ExitFailure;
    }
    // Counting restarts at zero for each open, which is what reuses the tables from their first
    // element.
    Tables tables{0, 0, 0};
    const VolumeVisitor visitor{keepSegment, keepEntry, keepProblem, &tables};
    volume.summary = walkVolumeDirectory(volumeImageOf(volume.image.stream), visitor);
    if (!volume.summary.firstSegmentRead) {
        if (volume.summary.readFailed)
            std::fprintf(stderr, "rt11vol: %s: cannot read the first directory segment (blocks 6 and 7)\n", path);
        else
            std::fprintf(stderr,
                         "rt11vol: %s: no RT-11 directory: the image does not hold its first segment "
                         "(blocks 6 and 7) whole\n",
                         path);
        return volume.exitStatus = ExitFailure;
    }
    // The tables are attached only once the first segment was read; on the failure returns above,
    // the counts stay 0 even if callbacks stored something.
    volume.entries = entryTable;
    volume.entryCount = tables.entries;
    volume.problems = problemTable;
    volume.problemCount = tables.problems;
    volume.segments = segmentTable;
    volume.segmentCount = tables.segments;
    // An incomplete walk still returns ExitSuccess, because what was read is usable. Only
    // exitStatus records the trouble, so a caller must look there for the final status.
    if (!volume.summary.complete)
        volume.exitStatus = ExitTrouble;
    return ExitSuccess;
}

// Only the image is closed; the tables are static storage and need no release.
void closeVolume(Volume& volume) { closeImage(volume.image); }

namespace {

// Adds the line end itself, so formats come without one. vfprintf uses up the argument list, so
// each call needs its own va_start.
void report(const Volume& volume, const char* format, va_list arguments)
{
    std::fprintf(stderr, "rt11vol: %s: ", volume.path);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
}

} // namespace

void reportTrouble(Volume& volume, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    report(volume, format, arguments);
    va_end(arguments);
    // The status only rises: 0 becomes 1, while an ExitFailure of 2 stays.
    if (volume.exitStatus < ExitTrouble)
        volume.exitStatus = ExitTrouble;
}

void reportNote(const Volume& volume, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    report(volume, format, arguments);
    va_end(arguments);
}

void describePlace(const VolumeEntry& entry, char* text, std::size_t size)
{
    std::snprintf(text, size, "segment %d, slot %d", entry.segment, entry.slot + 1);
}

void describeProblem(const Problem& problem, char* text, std::size_t size)
{
    const int segment = problem.segment;
    const int slot = problem.slot + 1;
    const long value = problem.value;
    // Every case returns, so the general text after the switch serves only a kind that has no case
    // here.
    switch (problem.kind) {
    case ProblemKind::NextOutOfRange:
        // One kind covers two faults: a number no directory can have, and one that is too high for
        // this volume, such as 6 when 4 segments are allocated.
        if (value > MaxSegments)
            std::snprintf(text, size, "segment %d: its next segment, %ld, is outside 1 to %d", segment,
                          value, MaxSegments);
        else
            std::snprintf(text, size, "segment %d: its next segment, %ld, is beyond the segments allocated",
                          segment, value);
        return;
    case ProblemKind::SegmentRevisited:
        std::snprintf(text, size, "segment %d: its next segment, %ld, was read already: the chain loops",
                      segment, value);
        return;
    case ProblemKind::SegmentMissing:
        std::snprintf(text, size, "segment %d: the image ends before the whole segment", segment);
        return;
    case ProblemKind::SegmentUnreadable:
        std::snprintf(text, size, "segment %d: cannot be read: the image gave a read error", segment);
        return;
    case ProblemKind::BadExtraBytes:
        // The value alone picks the reason: 3 leaves a remainder and is called odd, while an even
        // value can only have been too large.
        std::snprintf(text, size, "segment 1: the extra bytes per entry, %ld, %s", value,
                      value % 2 != 0 ? "are an odd number" : "leave no room for an entry");
        return;
    case ProblemKind::BadSegmentCount:
        std::snprintf(text, size, "segment 1: %ld segments allocated is outside 1 to %d", value, MaxSegments);
        return;
    case ProblemKind::NoEndOfSegment:
        std::snprintf(text, size, "segment %d: no end-of-segment mark behind its last entry", segment);
        return;
    case ProblemKind::UnknownStatus:
        std::snprintf(text, size, "segment %d, slot %d: unknown status 0x%04lx", segment, slot, value);
        return;
    case ProblemKind::ImpossibleDate:
        std::snprintf(text, size, "segment %d, slot %d: impossible date word 0x%04lx, shown as no date",
                      segment, slot, value);
        return;
    }
    std::snprintf(text, size, "segment %d: a problem", segment);
}

void reportWalkProblems(const Volume& volume)
{
    for (int i = 0; i < volume.problemCount; ++i) {
        char text[160];
        describeProblem(volume.problems[i], text, sizeof text);
        // The text goes in as an argument, not as the format, so a percent sign in it would print
        // as it stands. As notes, these leave the exit status alone.
        reportNote(volume, "%s", text);
    }
}
